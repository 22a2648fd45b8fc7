/*
 * Writes a timestamped transcript of the simulated line. Host bytes collect in heard_ until a CR,
 * a reply, a note or a flush. They then go out as one escaped "->" line, stamped with the time of
 * their first byte. Replies go out at once as "<-" lines and notes as "**" lines, so the file
 * keeps the order in which things happened. Every public method takes mutex_, and WriteLine relies
 * on its caller holding it.
 */
#include "sim_transcript.h"

#include <cerrno>
#include <ctime>

SimTranscript::~SimTranscript() {
  // Flush first so a host line left without its CR still reaches the file before it closes.
  Flush();
  if (file_ != nullptr) std::fclose(file_);
}

int SimTranscript::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = std::fopen(path.c_str(), "a");
  if (file_ == nullptr) return -errno;
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(file_, "** transcript opened %s\n", stamp);
  std::fflush(file_);
  // The time in every later line counts from here, the moment the file opened.
  origin_ = std::chrono::steady_clock::now();
  return 1;
}

std::string SimTranscript::Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void SimTranscript::WriteLine(std::chrono::steady_clock::time_point at, const char* mark,
                              std::string_view text) {
  double seconds = std::chrono::duration<double>(at - origin_).count();
  std::fprintf(file_, "[%9.3f] %s %s\n", seconds, mark, Escape(text).c_str());
  std::fflush(file_);
}

void SimTranscript::Heard(char byte) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) return;
  // heardAt_ is taken at a line's first byte only.
  if (heard_.empty()) heardAt_ = std::chrono::steady_clock::now();
  heard_.push_back(byte);
  if (byte == '\r') {
    WriteLine(heardAt_, "->", heard_);
    heard_.clear();
  }
}

void SimTranscript::Said(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr || text.empty()) return;
  if (!heard_.empty()) {  // what the host sent without a line end so far
    WriteLine(heardAt_, "->", heard_);
    heard_.clear();
  }
  WriteLine(std::chrono::steady_clock::now(), "<-", text);
}

void SimTranscript::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) return;
  if (!heard_.empty()) {
    WriteLine(heardAt_, "->", heard_);
    heard_.clear();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
  std::fprintf(file_, "[%9.3f] ** %s\n", seconds, text.c_str());
  std::fflush(file_);
}

void SimTranscript::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr || heard_.empty()) return;
  WriteLine(heardAt_, "->", heard_);
  heard_.clear();
}
