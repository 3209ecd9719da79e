// Preloaded into desilence by a test: just before the rename that puts the
// output in place, puts a link to "decoy.txt" in the joined file's place,
// as another program working in the folder might after the last check.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool swapped = false;

// The first rename away from a hidden name finds a link there instead.
bool swap(const char* from) {
  if (swapped || from[0] != '.') return true;
  swapped = true;
  return ::unlink(from) == 0 && ::symlink("decoy.txt", from) == 0;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return swap(from) ? real(from, to) : -1;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  using Rename = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
  return swap(from) ? real(from_dir, from, to_dir, to, flags) : -1;
}
