// POSIX back end of the serial port: termios, poll, flock.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "morv_serial.h"

namespace {

constexpr int kReadTimeoutMs = 100;
constexpr uint32_t kIdleReadsBeforeSleep = 5;
constexpr uint32_t kSleepingWaitMs = 400;
constexpr uint32_t kIdleSleepMs = 200;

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

std::string DevicePath(const char* name) {
  if (name[0] == '/') return name;
  return std::string("/dev/") + name;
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

// Sets or clears DTR and RTS. Pseudo-terminals have no modem lines and refuse
// the request, which is harmless.
void SetModemLines(int fd, bool raise) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &lines);
}

// One read with the port's time-out: returns at once with what is queued, or
// waits up to 100 ms for a first byte. Returns the byte count or -errno.
ssize_t ReadWithTimeout(int fd, char* into, size_t max) {
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, kReadTimeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -errno;
  if (ready == 0 || max == 0) {
    if (max == 0 && ready > 0) ::poll(nullptr, 0, kReadTimeoutMs);  // a full buffer waits like a silent line
    return 0;
  }
  if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -EIO : 0;
  ssize_t got = ::read(fd, into, max);
  if (got < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -errno;
  if (got == 0) return -EIO;  // hang-up: the device went away
  return got;
}

}  // namespace

MorvSerial::~MorvSerial() { DSClose(this); }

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

bool DSIsStandardBaud(uint32_t baud) {
  speed_t code{};
  return SpeedCode(baud, &code);
}

int32_t DSOpen(MorvSerial* port, const char* name, uint32_t baud) {
  if (port->handle != kClosedHandle) {
    ErrorLogPrint(port->log, LOG_TRACE, "MorvSerial", "DSOpen found port \"%d\" already open",
                  port->handle);
    DSClose(port);
    DSDelay(100);
  }
  std::snprintf(port->name, sizeof port->name, "%s", name != nullptr ? name : "");
  const std::string path = DevicePath(port->name);

  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  // TIOCEXCL keeps other openers out; flock also holds against another
  // process of the same user, which TIOCEXCL does not stop when it is root.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno;
  if (fd >= 0 && error == 0 && ::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) error = errno;
  if (fd >= 0 && error == 0 && ::fcntl(fd, F_SETFL, 0) != 0) error = errno;
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    int32_t status = SerialErrorStatus(error);
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSOpen failed to open comm port (error %d)",
                  -status);
    return status;
  }
  port->handle = fd;

  port->baud = baud == 0 ? 9600 : baud;
  if (int failed = ApplyLineSettings(fd, port->baud); failed != 0) {
    int32_t status = SerialErrorStatus(failed);
    ErrorLogPrint(port->log, LOG_ERROR, port->name,
                  "DSOpen failed to apply DCB on comm port (error %d)", -status);
    return status;
  }
  SetModemLines(fd, true);
  tcflush(fd, TCIOFLUSH);

  if (port->gReadBuffer == nullptr) {
    port->gReadBuffer = new (std::nothrow) char[kReadAheadSize];
    if (port->gReadBuffer == nullptr) return kOutOfMemory;
    port->ownsBuffer = true;
  } else {
    port->ownsBuffer = false;
  }
  std::memset(port->gReadBuffer, 0, kReadAheadSize);
  port->complete = false;
  ErrorLogPrint(port->log, LOG_VERBOSE, port->name,
                "DSOpen successfully opened and configured comm port at %d baud",
                static_cast<int>(port->baud));
  return 1;
}

int32_t DSClose(MorvSerial* port) {
  if (port->handle == kClosedHandle) return 0;
  SetModemLines(port->handle, false);
  // The exclusive flag belongs to the tty, not to this descriptor: it would
  // outlive the close wherever the device stays open elsewhere (a
  // pseudo-terminal's other side) and lock out the next opener.
  (void)ioctl(port->handle, TIOCNXCL);
  int result = ::close(port->handle);
  int error = errno;
  port->handle = kClosedHandle;
  if (port->ownsBuffer) {
    delete[] port->gReadBuffer;
    port->gReadBuffer = nullptr;
    port->ownsBuffer = false;
  }
  if (result != 0 && error != EINTR) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSClose failed to close comm port (error %d)",
                  error);
    return SystemErrorStatus(error);
  }
  ErrorLogPrint(port->log, LOG_VERBOSE, port->name, "DSClose closed comm port");
  return 1;
}

int32_t DSWrite(MorvSerial* port, const void* bytes, uint32_t length, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (port->handle == kClosedHandle) {
    ErrorLogPrint(port->log, LOG_ERROR, "MorvSerial", "DSWrite tried to write to a closed port");
    return kNoAnswer;
  }
  const auto* from = static_cast<const char*>(bytes);
  uint32_t done = 0;
  while (done < length) {
    ssize_t put = ::write(port->handle, from + done, length - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSWrite WriteFile failed (error %d)", errno);
      return kNoAnswer;
    }
    done += static_cast<uint32_t>(put);
  }
  if (written != nullptr) *written = done;
  ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSWrite wrote %d bytes", static_cast<int>(done));
  return static_cast<int32_t>(done);
}

int32_t DSWait(MorvSerial* port, uint32_t timeoutMs, char c) {
  if (port->handle == kClosedHandle) {
    ErrorLogPrint(port->log, LOG_ERROR, "MorvSerial", "DSWait tried to operate on a closed port");
    return kNoAnswer;
  }
  if (port->gReadBuffer == nullptr) return kOutOfMemory;

  const uint32_t start = DSMilliseconds();
  uint32_t filled = 0;
  uint32_t idleReads = 0;
  uint32_t elapsed = 0;
  port->gReadBuffer[0] = '\0';
  for (;;) {
    ssize_t got = ReadWithTimeout(port->handle, port->gReadBuffer + filled,
                                  kReadAheadSize - 1 - filled);
    if (got < 0) {
      ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSWait ReadFile failed (error %d)",
                    static_cast<int>(-got));
      return kNoAnswer;
    }
    if (got > 0) {
      filled += static_cast<uint32_t>(got);
      port->gReadBuffer[filled] = '\0';
      // Search the bytes received, not the string: a NUL on the line must not hide c.
      if (std::memchr(port->gReadBuffer, c, filled) != nullptr) {
        port->complete = true;
        ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSWait found '%c' in %d ms", c,
                      static_cast<int>(elapsed));
        return static_cast<unsigned char>(c);
      }
      continue;
    }
    elapsed = DSMilliseconds() - start;
    if (elapsed > timeoutMs) {
      ErrorLogPrint(port->log, LOG_TRACE, port->name,
                    "DSWait read %d bytes, but never found '%c' in %d ms", static_cast<int>(filled),
                    c, static_cast<int>(elapsed));
      return 0;
    }
    ++idleReads;
    if (idleReads > kIdleReadsBeforeSleep && timeoutMs > kSleepingWaitMs) DSDelay(kIdleSleepMs);
  }
}

int32_t DSRead(MorvSerial* port, char* buffer, uint32_t max, uint32_t* count) {
  uint32_t taken = 0;
  if (count != nullptr) *count = 0;
  if (port->gReadBuffer == nullptr) return kOutOfMemory;
  if (port->gReadBuffer[0] != '\0') {
    uint32_t n = static_cast<uint32_t>(std::strlen(port->gReadBuffer));
    if (n > max) {
      n = max;
      port->complete = true;
    }
    std::memcpy(buffer, port->gReadBuffer, n);
    taken = n;
    port->gReadBuffer[0] = '\0';
    ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSRead read %d bytes from gReadBuffer",
                  static_cast<int>(n));
  }
  if (count != nullptr) *count = taken;
  if (port->complete) {
    port->complete = false;
    return static_cast<int32_t>(taken);
  }
  if (port->handle == kClosedHandle) {
    ErrorLogPrint(port->log, LOG_ERROR, "MorvSerial", "DSRead tried to read from a closed port");
    return kNoAnswer;
  }
  ssize_t got = ReadWithTimeout(port->handle, buffer + taken, max - taken);
  if (got < 0) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSRead ReadFile failed (error %d)",
                  static_cast<int>(-got));
    return kNoAnswer;
  }
  taken += static_cast<uint32_t>(got);
  if (count != nullptr) *count = taken;
  ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSRead read %d btyes", static_cast<int>(got));
  return static_cast<int32_t>(taken);
}

int32_t DSHostBaud(MorvSerial* port, uint32_t baud) {
  if (baud == port->baud) return 0;
  if (port->name[0] == '\0') return kPortNameMissing;
  int failed = port->handle == kClosedHandle ? EBADF : ApplyBaud(port->handle, baud);
  if (failed != 0) {
    int32_t status = SerialErrorStatus(failed);
    ErrorLogPrint(port->log, LOG_ERROR, port->name,
                  "DSHostBaud failed to apply new baud rate \"%d\" (error %d)",
                  static_cast<int>(baud), -status);
    return status;
  }
  port->baud = baud;
  return 1;
}

int32_t DSPurge(MorvSerial* port) {
  if (port->handle != kClosedHandle) tcflush(port->handle, TCIFLUSH);
  if (port->gReadBuffer != nullptr) port->gReadBuffer[0] = '\0';
  return 0;
}
