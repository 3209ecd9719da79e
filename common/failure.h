#pragma once

#include <sys/stat.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The failure of a system call: "cannot WHAT (REASON)", the reason being
// `error`'s text, and "; ADVICE" when there is advice.
inline Failure system_failure(std::string_view what, int error, std::string_view advice = {}) {
  std::string message = "cannot ";
  message.append(what).append(" (").append(std::strerror(error)).append(")");
  if (!advice.empty()) message.append("; ").append(advice);
  return Failure(message);
}

// The end of a message about a failure after which `output` is as it was
// before the run: "; talk_r.mp4 was left as it was", or, when there is
// none, "; no talk_r.mp4 was written".
inline std::string left_as_it_was(std::string_view output) {
  const std::string name(output);
  struct stat entry = {};
  if (::lstat(name.c_str(), &entry) != 0) return "; no " + name + " was written";
  return "; " + name + " was left as it was";
}

}  // namespace desilence
