#pragma once

namespace desilence {

// Whether the folder the run works in is gone: another program removed it
// while the run was in it (the current folder then has no links left).
bool working_folder_removed();

}  // namespace desilence
