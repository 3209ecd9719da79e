/*
 * Tells a removed working folder by its link count; a failed stat counts as not removed.
 */
#include "common/working_folder.h"

#include <sys/stat.h>

namespace desilence {

bool working_folder_removed() {
  struct stat folder = {};
  return ::stat(".", &folder) == 0 && folder.st_nlink == 0;
}

}  // namespace desilence
