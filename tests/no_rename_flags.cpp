// Preloaded into desilence by a test: the folder behaves as one on FAT, NFS
// or SMB, whose renames take no flags (no exchange, no refusal to
// replace). With NO_HARD_LINKS set, it makes no hard links either, as FAT;
// with LINK_FAILS_WITH=N, a hard link fails with errno N (28: a full disk).
// With KILL_AFTER_RENAME=N (or KILL_AFTER_LINK=N), the program is killed
// outright just after its Nth plain rename (or hard link) succeeds: a run
// that a power cut or SIGKILL stops in the middle of putting its result in
// place.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Kills the program when `setting` names this, the `count`th, call.
void kill_after(const char* setting, int& count) {
  ++count;
  const char* value = std::getenv(setting);
  if (value != nullptr && std::stoi(value) == count) ::kill(::getpid(), SIGKILL);
}

int renames = 0;
int links = 0;

}  // namespace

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

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const int result = real(from, to);
  if (result == 0) kill_after("KILL_AFTER_RENAME", renames);
  return result;
}

extern "C" int link(const char* from, const char* to) {
  using Link = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
  if (std::getenv("NO_HARD_LINKS") != nullptr) {
    errno = EPERM;
    return -1;
  }
  if (const char* error = std::getenv("LINK_FAILS_WITH")) {
    errno = std::stoi(error);
    return -1;
  }
  const int result = real(from, to);
  if (result == 0) kill_after("KILL_AFTER_LINK", links);
  return result;
}
