/*
 * Turns a file name into an argument: "a:b.mp4" becomes "file:a:b.mp4", "talk.mp4" stays as it is.
 */
#include "ffmpeg/file_argument.h"

namespace desilence {

std::string file_argument(const std::string& name) {
  const bool needs_prefix = name.starts_with('-') || name.find(':') != std::string::npos;
  return needs_prefix ? "file:" + name : name;
}

}  // namespace desilence
