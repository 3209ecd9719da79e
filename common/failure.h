#pragma once

#include <stdexcept>
#include <string>

namespace desilence {

// The one way a run fails: the message tells the user what went wrong and what
// to do. Only main catches it; it prints "desilence: <message>" and exits with
// exit_status: 1, or after an interruption 128 + the signal number, which
// main uses only when it cannot end by that signal itself.
struct Failure : std::runtime_error {
  explicit Failure(const std::string& message, int status = 1)
      : std::runtime_error(message), exit_status(status) {}
  int exit_status;
};

}  // namespace desilence
