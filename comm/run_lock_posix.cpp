// POSIX run locks: flock on a file of the user's own, or on the port's device
// node itself. A lock on the device can't be faked by a file elsewhere, and
// only a user the device's permissions let use the port can hold it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "morv_serial.h"
#include "run_lock.h"
#include "serial_posix.h"

namespace {

// The ports this process holds for its runs, by device node. A child forked
// from it has the descriptors too, but it is not the run.
struct HeldPort {
  pid_t holder;
  dev_t device;
  ino_t node;
  int handle;
};
std::mutex gHeldPortsMutex;
std::vector<HeldPort> gHeldPorts;

// 0, or the errno of a lock that could not be had at once.
int LockNow(int handle) {
  int locked = 0;
  while ((locked = ::flock(handle, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return locked == 0 ? 0 : errno;
}

// A lock file is removed when its run ends; a taker that locked a file just
// removed by its holder must not count it as taken.
bool StillAtPath(int handle, const std::string& path) {
  struct stat held;
  struct stat named;
  return ::fstat(handle, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Whether what was opened may serve as this user's lock file; else the errno
// that says why not.
int LockFileRefusal(int handle) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  // A file someone else made could be held, or removed, by that user.
  if (info.st_uid != ::geteuid()) return EPERM;
  return 0;
}

}  // namespace

int32_t RunLock::Take(const std::string& lockFile) {
  Release();
  for (;;) {
    // Nobody else has any business with it; a link is never followed.
    const int handle = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (handle < 0) return SystemErrorStatus(errno);
    int error = LockFileRefusal(handle);
    if (error == 0) error = LockNow(handle);
    if (error != 0) {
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

int32_t RunLock::TakePort(const char* name) {
  Release();
  if (name == nullptr || *name == '\0') return 0;
  // Opened as the serial port opens it, so who may not use the port can't
  // hold it either; without O_NONBLOCK a modem line could keep it waiting.
  const int handle = ::open(PosixDevicePath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENXIO || error == ENODEV) return 0;
    if (error == EBUSY) return kRunLockHeld;  // open, and exclusive, in another program
    if (error == EACCES || error == EPERM) return kPermissionDenied;
    return SystemErrorStatus(error);
  }
  struct stat info;
  if (::fstat(handle, &info) != 0 || !S_ISCHR(info.st_mode)) {
    // No device: nothing another run could share.
    ::close(handle);
    return 0;
  }
  if (const int error = LockNow(handle); error != 0) {
    ::close(handle);
    return error == EWOULDBLOCK ? kRunLockHeld : SystemErrorStatus(error);
  }
  std::lock_guard<std::mutex> guard(gHeldPortsMutex);
  gHeldPorts.push_back({::getpid(), info.st_dev, info.st_ino, handle});
  handle_ = handle;
  path_.clear();
  return 1;
}

void RunLock::Release() {
  if (handle_ == kNoLock) return;
  const int handle = static_cast<int>(handle_);
  if (!path_.empty()) {
    ::unlink(path_.c_str());  // while still held, so no other run holds it meanwhile
  } else {
    std::lock_guard<std::mutex> guard(gHeldPortsMutex);
    std::erase_if(gHeldPorts, [handle](const HeldPort& port) { return port.handle == handle; });
  }
  ::close(handle);  // closing drops the lock (a port the run still has open keeps it until closed)
  handle_ = kNoLock;
  path_.clear();
}

std::string RunLockFailureText(int32_t status) {
  switch (SystemErrorNumber(status)) {
    case ELOOP: return "a symbolic link stands there, and a lock never follows one";
    case EISDIR: return "a folder stands there";
    case EINVAL: return "something other than a regular file stands there";
    case EPERM: return "the file there belongs to another user";
    case 0: return "error " + std::to_string(status);
    default: return std::strerror(SystemErrorNumber(status));
  }
}

intptr_t DuplicateHeldPort(const char* name) {
  struct stat info;
  if (name == nullptr || ::stat(PosixDevicePath(name).c_str(), &info) != 0) return -1;
  std::lock_guard<std::mutex> guard(gHeldPortsMutex);
  for (const HeldPort& port : gHeldPorts) {
    if (port.holder == ::getpid() && port.device == info.st_dev && port.node == info.st_ino) {
      return ::fcntl(port.handle, F_DUPFD_CLOEXEC, 0);
    }
  }
  return -1;
}
