// Preloaded into desilence by a test: the folder behaves as one on FAT, NFS
// or SMB, whose renames take no flags (no exchange, no refusal to
// replace). With NO_HARD_LINKS set, it makes no hard links either, as FAT.
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  using Rename = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return real(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) {
  using Link = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
  if (std::getenv("NO_HARD_LINKS") != nullptr) {
    errno = EPERM;
    return -1;
  }
  return real(from, to);
}
