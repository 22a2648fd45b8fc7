#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "morv_serial.h"
#include "run_lock.h"

int32_t RunLock::Take(const std::string& lockFile) {
  Release();
  // Readable by everyone, so that another user's run can take the same lock.
  int handle = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (handle < 0) return kSystemErrorBase - errno;
  struct stat info;
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(handle);
    return kSystemErrorBase - EINVAL;
  }
  while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(handle);
    return error == EWOULDBLOCK ? kRunLockHeld : kSystemErrorBase - error;
  }
  handle_ = handle;
  return 1;
}

void RunLock::Release() {
  if (handle_ < 0) return;
  ::close(handle_);  // closing drops the lock
  handle_ = -1;
}

std::string PortLockFile(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  const std::string path = name[0] == '/' ? std::string(name) : std::string("/dev/") + name;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
  return std::string("/tmp/morvbsl-tty-") + std::to_string(major(info.st_rdev)) + "-" +
         std::to_string(minor(info.st_rdev)) + ".lock";
}
