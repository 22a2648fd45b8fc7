// POSIX back end of the serial line: termios, poll, flock.
#include "serial_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "morv_serial.h"
#include "run_lock.h"

namespace {

struct BaudEntry {
  uint32_t rate;
  speed_t code;
};
constexpr BaudEntry kBaudRates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800},
};

bool SpeedCode(uint32_t rate, speed_t* code) {
  for (const auto& entry : kBaudRates) {
    if (entry.rate == rate) {
      *code = entry.code;
      return true;
    }
  }
  return false;
}

// Applies the baud rate to the line; returns 0 or an errno value.
int ApplyBaud(int fd, uint32_t rate) {
  speed_t code{};
  if (!SpeedCode(rate, &code)) return EINVAL;
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return errno;
  if (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0) return errno;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
  return 0;
}

// Raw 8N1, receiver on, no flow control, no modem hang-up on close.
int ApplyLineSettings(int fd, uint32_t rate) {
  speed_t code{};
  if (!SpeedCode(rate, &code)) return EINVAL;
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return errno;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0) return errno;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
  return 0;
}

}  // namespace

std::string PosixDevicePath(const char* name) {
  if (name[0] == '/') return name;
  return std::string("/dev/") + name;
}

std::unique_ptr<SerialLine> MakePlatformLine() { return std::make_unique<PosixSerialLine>(); }

bool IsStandardRate(uint32_t rate) {
  speed_t code{};
  return SpeedCode(rate, &code);
}

int32_t SerialErrorStatus(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return kPortMissing;
    case EBUSY:
    case EWOULDBLOCK:
      return kPortBusy;
    case EACCES:
    case EPERM:
      return kPermissionDenied;
    default:
      return SystemErrorStatus(error);
  }
}

PosixSerialLine::~PosixSerialLine() { Close(); }

int32_t PosixSerialLine::Open(const char* name) {
  Close();
  // Within a run that holds the port, its hold is the open: another open
  // would meet the run's own lock.
  int fd = static_cast<int>(DuplicateHeldPort(name));
  if (fd < 0) fd = ::open(PosixDevicePath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  // TIOCEXCL keeps other openers out; flock also holds against another
  // process of the same user, which TIOCEXCL does not stop when it is root.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno;
  if (fd >= 0 && error == 0 && ::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) error = errno;
  if (fd >= 0 && error == 0 && ::fcntl(fd, F_SETFL, 0) != 0) error = errno;
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    return SerialErrorStatus(error);
  }
  fd_ = fd;
  return 1;
}

int32_t PosixSerialLine::Configure(uint32_t rate) {
  const int failed = fd_ < 0 ? EBADF : ApplyLineSettings(fd_, rate);
  if (failed != 0) return SerialErrorStatus(failed);
  SetModemLines(true);
  tcflush(fd_, TCIOFLUSH);
  return 1;
}

int PosixSerialLine::Close() {
  if (fd_ < 0) return 0;
  SetModemLines(false);
  // The exclusive flag belongs to the tty, not to this descriptor: it would
  // outlive the close wherever the device stays open elsewhere (a
  // pseudo-terminal's other side) and lock out the next opener.
  (void)ioctl(fd_, TIOCNXCL);
  const int result = ::close(fd_);
  const int error = errno;
  fd_ = -1;
  return result != 0 && error != EINTR ? error : 0;
}

int32_t PosixSerialLine::Write(const void* bytes, uint32_t length) {
  if (fd_ < 0) return -EBADF;
  const auto* from = static_cast<const char*>(bytes);
  uint32_t done = 0;
  while (done < length) {
    ssize_t put = ::write(fd_, from + done, length - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    done += static_cast<uint32_t>(put);
  }
  return static_cast<int32_t>(done);
}

int32_t PosixSerialLine::Read(char* into, uint32_t max) {
  if (fd_ < 0) return -EBADF;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(kLineReadTimeoutMs));
  if (ready < 0) return errno == EINTR ? 0 : -errno;
  if (ready == 0 || max == 0) {
    // a full buffer waits like a silent line
    if (max == 0 && ready > 0) ::poll(nullptr, 0, static_cast<int>(kLineReadTimeoutMs));
    return 0;
  }
  if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -EIO : 0;
  ssize_t got = ::read(fd_, into, max);
  if (got < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -errno;
  if (got == 0) return -EIO;  // hang-up: the device went away
  return static_cast<int32_t>(got);
}

int32_t PosixSerialLine::SetRate(uint32_t rate) {
  const int failed = fd_ < 0 ? EBADF : ApplyBaud(fd_, rate);
  return failed != 0 ? SerialErrorStatus(failed) : 1;
}

void PosixSerialLine::Purge() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

// Pseudo-terminals have no modem lines and refuse the request, which is harmless.
void PosixSerialLine::SetModemLines(bool raised) {
  if (fd_ < 0) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &lines);
}
