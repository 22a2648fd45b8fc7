// A small test client for the simulator: opens its port the way a host does
// and speaks the shell and loader protocols from their description, without
// any host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SimClient {
 public:
  explicit SimClient(const std::string& port, int baud = 9600);
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  void SetSpeed(int baud);
  // How long Frame(), Attach() and Command() wait for a reply (default 1000 ms).
  void SetReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
  void Write(const std::string& bytes) const;
  // Everything that arrives until `end` was seen or timeoutMs passed.
  std::string ReadUntil(const std::string& end, int timeoutMs = 1000) const;
  // Everything that arrives within ms.
  std::string ReadFor(int ms) const;

  // A shell line: sends text + CR, returns the whole answer up to the prompt.
  std::string Command(const std::string& text) const { return Command(text, replyTimeoutMs_); }
  std::string Command(const std::string& text, int timeoutMs) const;
  // The value line of an answer (between the first and second CR).
  std::string Value(const std::string& text) const;
  // What Value gives when nothing answered in time.
  static constexpr const char* kNoAnswer = "<no answer>";

  // A loader frame; returns the reply up to its CR.
  std::string Frame(char letter, const std::string& payload) const;
  static std::string BuildFrame(char letter, const std::string& payload);
  // Starts the loader from the shell and attaches at baud; true when "#" came.
  bool Attach(int loaderBaud = 9600);

 private:
  int fd_ = -1;
  int replyTimeoutMs_ = 1000;
};

// Image building for tests: the firmware descriptor as the common format
// defines it, written independently of the simulator.
struct TestImage {
  uint32_t start = 0x1100;
  std::vector<uint8_t> bytes;  // from start on, descriptor first
};
TestImage MakeTestImage(const std::string& model, int version, uint32_t start, size_t codeBytes);
// The words of bytes[from, to) as "W" payloads of at most 128 words each.
std::vector<std::string> WordPayloads(const std::vector<uint8_t>& bytes, size_t from, size_t to);
std::string Hex4(uint32_t value);

// Steps of an update as a host performs them, each returning the last reply
// ("+\r" when everything was acknowledged, "" when the instrument went silent).
std::string EraseSegments(const SimClient& client, uint32_t first, uint32_t end, uint32_t step);
std::string ProgramImage(const SimClient& client, const TestImage& image);
std::string SendVectors(const SimClient& client, uint16_t resetVector);
