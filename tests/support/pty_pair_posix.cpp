/*
 * Gives tests a real terminal device in place of a serial port. The constructor opens and unlocks
 * a master, holds the slave open and makes the line raw, and the test then plays the far end on
 * the master. Receive gathers chunks until the line goes quiet, while ReceiveChunk returns after
 * one read.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("cannot create a pseudo-terminal");
  }
  slavePath_ = ptsname(master_);
  // Holding the slave open keeps the master from reporting hang-ups while the
  // code under test closes and reopens the port.
  keeper_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  tcgetattr(master_, &tio);
  // Raw mode makes bytes pass both ways unchanged, with no echo or line editing.
  cfmakeraw(&tio);
  tcsetattr(master_, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
  if (keeper_ >= 0) ::close(keeper_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::Send(const std::string& text) const {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(master_, text.data() + done, text.size() - done);
    if (put <= 0) throw std::runtime_error("pseudo-terminal write failed");
    done += static_cast<size_t>(put);
  }
}

std::string PtyPair::ReceiveChunk(int timeoutMs) const {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLIN) == 0) return {};
  char chunk[1024];
  ssize_t n = ::read(master_, chunk, sizeof chunk);
  return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : std::string();
}

std::string PtyPair::Receive(int timeoutMs) const {
  std::string got;
  pollfd p{master_, POLLIN, 0};
  while (::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0) {
    char chunk[512];
    ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
    // Example: Receive(500) waits up to 500 ms for the first chunk, then stops once 20 ms pass
    // with nothing new.
    timeoutMs = 20;  // drain what follows closely
  }
  return got;
}
