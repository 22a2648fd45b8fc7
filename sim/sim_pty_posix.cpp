/*
 * Backs SimPty with a POSIX pseudo-terminal. Open makes a raw, non-blocking master, a kept slave
 * handle and a wake pipe. Wait polls the master and the pipe together, and Deliver sleeps until
 * the due time before it writes. The host's rate is read from the slave's termios through the
 * master and mapped back to a baud number.
 */
#include "sim_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {
struct SpeedCode {
  speed_t code;
  int baud;
};
// Only these rates are recognised; any other speed code maps to 0, which means unknown.
constexpr SpeedCode kSpeeds[] = {{B1200, 1200},     {B2400, 2400},    {B4800, 4800},   {B9600, 9600},
                                 {B19200, 19200},   {B38400, 38400},  {B57600, 57600}, {B115200, 115200},
                                 {B230400, 230400}, {B460800, 460800}};

int BaudOf(speed_t code) {
  for (const SpeedCode& speed : kSpeeds) {
    if (speed.code == code) return speed.baud;
  }
  return 0;
}
}  // namespace

SimPty::~SimPty() {
  for (int fd : {keeper_, master_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

int SimPty::Open() {
  // Open returns at once when any step fails. Descriptors already opened stay in the members, and
  // the destructor closes them.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return -errno;
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return -errno;
  char path[128];
  if (::ptsname_r(master_, path, sizeof path) != 0) return -errno;
  slavePath_ = path;
  keeper_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keeper_ < 0) return -errno;
  // The slave starts raw at 9600, as a serial port the host has not touched yet.
  termios settings{};
  if (::tcgetattr(master_, &settings) != 0) return -errno;
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  if (::tcsetattr(master_, TCSANOW, &settings) != 0) return -errno;
  int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return -errno;
  return 1;
}

int SimPty::HostSpeed() const {
  termios settings{};
  // On a pseudo-terminal the master reads the slave's settings: what the host set.
  if (::tcgetattr(master_, &settings) != 0) return 0;
  return BaudOf(::cfgetospeed(&settings));
}

std::string SimPty::ReadAll() {
  std::string bytes;
  char chunk[512];
  for (;;) {
    ssize_t count = ::read(master_, chunk, sizeof chunk);
    if (count <= 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(count));
  }
}

std::string SimPty::Wait(SimTime deadline) {
  // Takes the milliseconds left until the deadline, plus one, so that a fraction of a millisecond
  // is not truncated into an early return. The poll then waits between 0 and 1000 ms, so Wait
  // returns at least once a second.
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SimTime::clock::now()).count() + 1;
  pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  int ready = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
  if (ready <= 0) return {};
  if ((fds[1].revents & POLLIN) != 0) {
    char drain[16];
    // Empties the wake pipe so that earlier Wake calls do not cut later waits short. The pipe is
    // non-blocking, so the loop ends once it is empty.
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  return (fds[0].revents & POLLIN) != 0 ? ReadAll() : std::string();
}

void SimPty::Drain() { ReadAll(); }

void SimPty::Wake() {
  char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
}

void SimPty::Deliver(std::string_view bytes, SimTime due) {
  std::this_thread::sleep_until(due);
  WriteOut(bytes.data(), bytes.size());
}

void SimPty::WriteOut(const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = ::write(master_, bytes + done, count - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return;
    // Nobody reads the line: after a while the bytes are lost, as on a real one.
    pollfd out{master_, POLLOUT, 0};
    // Waits up to 200 ms for room; if the host still does not read, the rest of the bytes are
    // dropped.
    if (::poll(&out, 1, 200) <= 0) return;
  }
}
