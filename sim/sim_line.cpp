#include "sim_line.h"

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
constexpr SpeedCode kSpeeds[] = {{B1200, 1200},     {B2400, 2400},    {B4800, 4800},   {B9600, 9600},
                                 {B19200, 19200},   {B38400, 38400},  {B57600, 57600}, {B115200, 115200},
                                 {B230400, 230400}, {B460800, 460800}};

int BaudOf(speed_t code) {
  for (const SpeedCode& speed : kSpeeds) {
    if (speed.code == code) return speed.baud;
  }
  return 0;
}

std::string HexByte(unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}
}  // namespace

SimLine::SimLine(const SimConfig& config, SimTranscript* transcript)
    : config_(config),
      transcript_(transcript),
      inFaults_(config.seed * 0x100000001B3ULL + 1),
      outFaults_(config.seed * 0x100000001B3ULL + 2),
      garble_(config.seed * 0x100000001B3ULL + 3) {}

SimLine::~SimLine() {
  for (int fd : {keeper_, master_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

int SimLine::Open() {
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

void SimLine::SetSpeed(int baud) {
  if (baud == speed_) return;
  speed_ = baud;
  transcript_->Note("line speed " + std::to_string(baud));
}

int SimLine::HostSpeed() const {
  termios settings{};
  // On a pseudo-terminal the master reads the slave's settings: what the host set.
  if (::tcgetattr(master_, &settings) != 0) return 0;
  return BaudOf(::cfgetospeed(&settings));
}

bool SimLine::Garbled() {
  bool garbled = config_.checkSpeed && HostSpeed() != speed_;
  if (garbled != garbling_) {
    garbling_ = garbled;
    transcript_->Note(garbled ? "host line speed " + std::to_string(HostSpeed()) + ", instrument at " +
                                    std::to_string(speed_) + ": garbled"
                              : "line speeds agree again");
  }
  return garbled;
}

SimLine::Clock::duration SimLine::ByteTime() const {
  if (!config_.lineSpeed) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / speed_));
}

void SimLine::TakeFromHost() {
  char chunk[512];
  for (;;) {
    ssize_t count = ::read(master_, chunk, sizeof chunk);
    if (count <= 0) return;
    heard_ += static_cast<uint64_t>(count);
    bool garbled = Garbled();
    Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < count; ++i) {
      char byte = chunk[i];
      transcript_->Heard(byte);
      if (garbled) byte = static_cast<char>(garble_.Byte());
      if (!mended_ && inFaults_.Chance(config_.faults.dropRate)) {
        transcript_->Note("dropped " + HexByte(static_cast<unsigned char>(byte)) + " from the host");
        continue;
      }
      if (!mended_ && inFaults_.Chance(config_.faults.corruptRate)) {
        byte = static_cast<char>(byte ^ (1 << (inFaults_.Next() % 8)));
        transcript_->Note("corrupted a byte from the host into " + HexByte(static_cast<unsigned char>(byte)));
      }
      Clock::time_point due = std::max(now, receiveFree_) + ByteTime();
      if (!mended_ && inFaults_.Chance(config_.faults.delayRate)) {
        due += std::chrono::milliseconds(config_.faults.delayMs);
        transcript_->Note("delayed a byte from the host");
      }
      receiveFree_ = due;
      received_.push_back({byte, due});
    }
  }
}

std::string SimLine::Receive(Clock::time_point deadline) {
  for (;;) {
    std::string due;
    Clock::time_point now = Clock::now();
    while (!received_.empty() && received_.front().due <= now) {
      due.push_back(received_.front().byte);
      received_.pop_front();
    }
    if (!due.empty() || now >= deadline) return due;
    Clock::time_point until = received_.empty() ? deadline : std::min(deadline, received_.front().due);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(wait, 1000)));
    if (ready < 0 && errno != EINTR) return due;
    if ((fds[1].revents & POLLIN) != 0) {
      char drain[16];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      return due;
    }
    if ((fds[0].revents & POLLIN) != 0) TakeFromHost();
  }
}

void SimLine::DiscardInput() {
  TakeFromHost();
  received_.clear();
}

void SimLine::Wake() {
  char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
}

void SimLine::WriteOut(const char* bytes, size_t count) {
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
    if (::poll(&out, 1, 200) <= 0) return;
  }
}

void SimLine::Send(std::string_view text) {
  if (text.empty()) return;
  transcript_->Said(text);
  said_ += text.size();
  bool garbled = Garbled();
  std::string out;
  for (char byte : text) {
    if (!mended_ && outFaults_.Chance(config_.faults.dropRate)) {
      transcript_->Note("dropped " + HexByte(static_cast<unsigned char>(byte)) + " to the host");
      continue;
    }
    if (!mended_ && outFaults_.Chance(config_.faults.corruptRate)) {
      byte = static_cast<char>(byte ^ (1 << (outFaults_.Next() % 8)));
      transcript_->Note("corrupted a byte to the host into " + HexByte(static_cast<unsigned char>(byte)));
    }
    if (garbled) byte = static_cast<char>(garble_.Byte());
    bool delayed = !mended_ && outFaults_.Chance(config_.faults.delayRate);
    if (delayed || config_.lineSpeed) {
      WriteOut(out.data(), out.size());
      out.clear();
    }
    if (delayed) {
      transcript_->Note("delayed a byte to the host");
      std::this_thread::sleep_for(std::chrono::milliseconds(config_.faults.delayMs));
    }
    if (config_.lineSpeed) {  // a byte has arrived once its ten bits are through
      sendFree_ = std::max(Clock::now(), sendFree_) + ByteTime();
      std::this_thread::sleep_until(sendFree_);
    }
    out.push_back(byte);
  }
  WriteOut(out.data(), out.size());
}
