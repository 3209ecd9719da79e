#pragma once

#include <string>

namespace desilence {

// `text` as one word for a POSIX shell, for commands a message suggests:
// in single quotes, each quote inside written '\''.
std::string shell_word(const std::string& text);

}  // namespace desilence
