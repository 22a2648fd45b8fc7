/*
 * Drives the simulator's port as a host would: the port is opened raw at a chosen rate and read
 * byte by byte up to an end marker or a deadline. Command and Value build on that for shell lines,
 * Frame and BuildFrame do the same for loader frames, and Attach moves from the shell into the
 * loader. The free functions build a test image and run the erase, program and vector steps, each
 * stopping at the first reply other than "+\r".
 */
#include "sim_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {
// Any rate other than these five throws, before tcsetattr applies anything.
speed_t SpeedCode(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      throw std::invalid_argument("unsupported rate");
  }
}
}  // namespace

SimClient::SimClient(const std::string& port, int baud) {
  fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY);
  if (fd_ < 0) throw std::runtime_error("cannot open " + port);
  SetSpeed(baud);
}

SimClient::~SimClient() {
  if (fd_ >= 0) ::close(fd_);
}

void SimClient::SetSpeed(int baud) {
  termios settings{};
  ::tcgetattr(fd_, &settings);
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, SpeedCode(baud));
  ::cfsetospeed(&settings, SpeedCode(baud));
  ::tcsetattr(fd_, TCSANOW, &settings);
}

void SimClient::Write(const std::string& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (put <= 0) throw std::runtime_error("write failed");
    done += static_cast<size_t>(put);
  }
}

// Reading one byte per poll means no byte past end is taken, so whatever follows the marker stays
// queued for the next read. The remaining time is recomputed each round, so the whole call is
// bounded by timeoutMs. On timeout or a poll failure it returns what it has, possibly empty. With
// an empty end it collects until the deadline.
std::string SimClient::ReadUntil(const std::string& end, int timeoutMs) const {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!end.empty() && got.size() >= end.size() &&
        got.compare(got.size() - end.size(), end.size(), end) == 0) {
      return got;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return got;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
    char byte;
    if (::read(fd_, &byte, 1) == 1) got.push_back(byte);
  }
}

std::string SimClient::ReadFor(int ms) const { return ReadUntil("", ms); }

std::string SimClient::Command(const std::string& text, int timeoutMs) const {
  Write(text + "\r");
  return ReadUntil(">", timeoutMs);
}

// Returns the text between the first and second CR: "\rLB60 1.50\r>" gives "LB60 1.50", and
// "\r\r>" gives "". With no CR at all, as when a read times out empty, it returns kNoAnswer. With
// only one CR, it returns everything after that CR.
std::string SimClient::Value(const std::string& text) const {
  std::string answer = Command(text);
  size_t first = answer.find('\r');
  if (first == std::string::npos) return kNoAnswer;
  size_t second = answer.find('\r', first + 1);
  return answer.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// The checksum adds '.', the letter and every payload character, then writes the sum modulo 0xFFFF
// as four hex digits. For 'g' with an empty payload, 46 + 103 = 149, which gives "g.0095\r".
std::string SimClient::BuildFrame(char letter, const std::string& payload) {
  int sum = '.' + letter;
  for (char c : payload) sum += c;
  char tail[16];
  std::snprintf(tail, sizeof tail, ".%04X\r", sum % 0xFFFF);
  return letter + payload + tail;
}

std::string SimClient::Frame(char letter, const std::string& payload) const {
  Write(BuildFrame(letter, payload));
  return ReadUntil("\r", replyTimeoutMs_);
}

// The port switches to a rate other than 9600 only after the shell's OK, since the loader answers
// at the new rate. A lone CR must then get exactly "$" and "P" exactly "#". Both of those waits
// are fixed at 500 ms, whatever SetReplyTimeout set.
bool SimClient::Attach(int loaderBaud) {
  Write("boot ZFGV\r");
  if (ReadUntil("OK\r", replyTimeoutMs_).find("OK") == std::string::npos) return false;
  if (loaderBaud != 9600) SetSpeed(loaderBaud);
  Write("\r");
  if (ReadUntil("$", 500) != "$") return false;
  Write("P");
  return ReadUntil("#", 500) == "#";
}

std::string Hex4(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// Builds a 24-byte descriptor followed by codeBytes of filler. Bytes 0-7 hold the signature, 8-15
// the model (cut to eight bytes and zero-padded), 16-17 the version, 18-19 the low 16 bits of the
// code sum, and 20-23 the total length, all little-endian. Filler byte i is (i*7+3)&0xFF, so byte
// 24 is 0xAB.
TestImage MakeTestImage(const std::string& model, int version, uint32_t start, size_t codeBytes) {
  TestImage image;
  image.start = start;
  image.bytes.assign(24 + codeBytes, 0);
  std::memcpy(image.bytes.data(), "MORVFWID", 8);
  std::memcpy(image.bytes.data() + 8, model.data(), std::min<size_t>(model.size(), 8));
  uint32_t sum = 0;
  for (size_t i = 24; i < image.bytes.size(); ++i) {
    image.bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    uint32_t address = start + static_cast<uint32_t>(i);
    if (address < 0xFA00 || address > 0xFFFF) sum += image.bytes[i];
  }
  auto put16 = [&](size_t at, uint32_t value) {
    image.bytes[at] = static_cast<uint8_t>(value & 0xFF);
    image.bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  };
  put16(16, static_cast<uint32_t>(version));
  put16(18, sum & 0xFFFF);
  put16(20, static_cast<uint32_t>(image.bytes.size()) & 0xFFFF);
  put16(22, static_cast<uint32_t>(image.bytes.size()) >> 16);
  return image;
}

// Each word takes byte i as its low half, so bytes 0x34 0x12 become "1234". A block is flushed at
// 512 characters, which is 128 words.
std::vector<std::string> WordPayloads(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::vector<std::string> payloads;
  std::string block;
  for (size_t i = from; i < to; i += 2) {
    uint32_t high = i + 1 < to ? bytes[i + 1] : 0xFFu;  // an odd last byte pads with 0xFF
    uint32_t word = bytes[i] | high << 8;
    block += Hex4(word);
    if (block.size() == 512) {
      payloads.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) payloads.push_back(block);
  return payloads;
}

// Addresses in 0xFA00-0xFFFF jump to 0x10000, the window the image sum also leaves out. From
// 0xF800 with step 0x200, the frames sent are "F800" and then "10000". If first is not below end,
// nothing is sent and "+\r" is returned.
std::string EraseSegments(const SimClient& client, uint32_t first, uint32_t end, uint32_t step) {
  std::string reply = "+\r";
  for (uint32_t address = first; address < end && reply == "+\r"; address += step) {
    if (address >= 0xFA00 && address <= 0xFFFF) address = 0x10000;
    char text[8];
    std::snprintf(text, sizeof text, address > 0xFFFF ? "%05X" : "%04X", address);
    reply = client.Frame('X', text);
  }
  return reply;
}

std::string ProgramImage(const SimClient& client, const TestImage& image) {
  char address[8];
  std::snprintf(address, sizeof address, "%05X", image.start);
  std::string reply = client.Frame('@', address);
  for (const std::string& block : WordPayloads(image.bytes, 0, image.bytes.size())) {
    if (reply != "+\r") break;
    reply = client.Frame('W', block);
  }
  return reply;
}

// Sends fifteen copies of resetVector+2, then resetVector itself last; for 0x1118 that is fifteen
// "111A" words and one "1118".
std::string SendVectors(const SimClient& client, uint16_t resetVector) {
  std::string payload;
  for (int i = 0; i < 15; ++i) payload += Hex4(resetVector + 2u);
  payload += Hex4(resetVector);
  return client.Frame('V', payload);
}
