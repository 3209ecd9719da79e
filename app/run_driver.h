#pragma once

#include <string>

namespace desilence {

// The whole run in the working directory: the stages in their order, each
// result handed on to the next. Returns OUTPUT once it is written and every
// scratch file is removed.
std::string run();

}  // namespace desilence
