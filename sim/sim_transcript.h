// The transcript of everything said on the line: one line per command, frame
// or reply, timestamped and marked with its direction, control bytes escaped.
//   [    1.234] -> get -ver\r
//   [    1.236] <- \rLB60 1.50\r>
//   [    1.300] ** line speed 57600
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

class SimTranscript {
 public:
  SimTranscript() = default;
  ~SimTranscript();
  SimTranscript(const SimTranscript&) = delete;
  SimTranscript& operator=(const SimTranscript&) = delete;

  // Appends to path (a restarted simulator continues the same file). 1 or -errno.
  int Open(const std::string& path);
  void Heard(char byte);             // from the host; a line ends at CR
  void Said(std::string_view text);  // one reply
  void Note(const std::string& text);
  void Flush();

 private:
  void WriteLine(std::chrono::steady_clock::time_point at, const char* mark, std::string_view text);
  static std::string Escape(std::string_view text);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
  std::string heard_;
  std::chrono::steady_clock::time_point heardAt_;
};
