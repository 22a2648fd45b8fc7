#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "morv_serial.h"
#include "run_lock.h"

namespace {

// The lock file is removed when its run ends; a taker that locked a file
// just removed by its holder must not count it as taken.
bool StillAtPath(int handle, const std::string& path) {
  struct stat held;
  struct stat named;
  return ::fstat(handle, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

int32_t RunLock::Take(const std::string& lockFile) {
  Release();
  for (;;) {
    // Readable by everyone, so that another user's run can take the same lock.
    int handle = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (handle < 0) return SystemErrorStatus(errno);
    struct stat info;
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(handle);
      return SystemErrorStatus(EINVAL);
    }
    int locked = 0;
    while ((locked = ::flock(handle, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int error = errno;
      ::close(handle);
      return error == EWOULDBLOCK ? kRunLockHeld : SystemErrorStatus(error);
    }
    if (StillAtPath(handle, lockFile)) {
      handle_ = handle;
      path_ = lockFile;
      return 1;
    }
    ::close(handle);
  }
}

void RunLock::Release() {
  if (handle_ == kNoLock) return;
  ::unlink(path_.c_str());                  // while still held, so no other run holds it meanwhile
  ::close(static_cast<int>(handle_));  // closing drops the lock
  handle_ = kNoLock;
}

std::string PortLockFile(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  const std::string path = name[0] == '/' ? std::string(name) : std::string("/dev/") + name;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
  // The device's number and the time its node was made: a number the system
  // hands out again (a pseudo-terminal) is another lock.
  return "/tmp/morvbsl-tty-" + std::to_string(major(info.st_rdev)) + "-" + std::to_string(minor(info.st_rdev)) +
         "-" + std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec) + ".lock";
}
