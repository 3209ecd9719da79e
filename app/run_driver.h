#pragma once

#include <string>

namespace desilence {

struct RunResult {
  std::string output;  // OUTPUT, written
  std::string note;    // for standard error after the completion line; "" for none
};

// The whole run in the working directory: the stages in their order, each
// result handed on to the next. Returns OUTPUT once it is written and every
// scratch file is removed, with what the user should hear of pauses that
// stayed (pauses_note).
RunResult run();

}  // namespace desilence
