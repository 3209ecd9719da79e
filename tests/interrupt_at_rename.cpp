// Preloaded into desilence by a test: raises SIGINT just before the rename
// that puts the output in place, the last moment of a run.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>

#include <cstdio>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  ::raise(SIGINT);
  return real(from, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  using Rename = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
  ::raise(SIGINT);
  return real(from_dir, from, to_dir, to, flags);
}
