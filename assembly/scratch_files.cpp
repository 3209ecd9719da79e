#include "assembly/scratch_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"

namespace desilence {

ScratchFiles::~ScratchFiles() {
  for (const auto& name : held_) ::unlink(name.c_str());
}

void ScratchFiles::require_free(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    struct stat entry {};
    if (::lstat(name.c_str(), &entry) == 0 || errno != ENOENT) {
      throw Failure(name +
                    " already exists here, and desilence needs that name for a scratch file; "
                    "move it to another folder (or rename it) and run desilence again");
    }
  }
}

void ScratchFiles::claim(const std::string& name) {
  held_.push_back(name);
}

void ScratchFiles::remove_all() {
  while (!held_.empty()) {
    const std::string& name = held_.front();
    if (::unlink(name.c_str()) != 0) {
      throw Failure("cannot remove the scratch file " + name + " (" + std::strerror(errno) +
                    "); check the folder's permissions and the output");
    }
    held_.erase(held_.begin());
  }
}

}  // namespace desilence
