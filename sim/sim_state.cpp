/*
 * Saves and loads the simulator state as line-based text: a header, one "key value" line per
 * scalar, one "setting key=value" line per setting, then "memory", a hex dump of the flash, and
 * "end". SaveState writes the whole text to path.tmp and renames it over path. LoadState parses
 * into a fresh SimState built from the caller's flash model and replaces *state only after the
 * memory block and its "end" have been read, so a rejected file leaves the caller's state as it
 * was. Both return 1 on success and a negative errno on failure, and LoadState returns 0 when the
 * file does not exist.
 */
#include "sim_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {
constexpr char kHeader[] = "MORVSIM STATE 1";
// Each line holds 32 bytes, which is 64 hex digits.
constexpr uint32_t kLineBytes = 32;

// Only lines holding something are written; erased flash is implied.
void WriteMemory(std::string& out, const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  // An "@address" line is written at the start and after skipped lines: with data at bytes 0-31
  // and 64-95 and 32-63 erased, the output is "@00000", a line, "@00040", a line.
  bool contiguous = false;
  for (size_t line = 0; line < bytes.size(); line += kLineBytes) {
    size_t end = std::min(bytes.size(), line + kLineBytes);
    bool erased = true;
    // A line counts as erased only if every byte is 0xFF; one other byte causes the whole line to
    // be written.
    for (size_t i = line; i < end && erased; ++i) erased = bytes[i] == 0xFF;
    if (erased) {
      contiguous = false;
      continue;
    }
    if (!contiguous) {
      char address[24];
      std::snprintf(address, sizeof address, "@%05zX\n", line);
      out += address;
    }
    for (size_t i = line; i < end; ++i) {
      out.push_back(kHex[bytes[i] >> 4]);
      out.push_back(kHex[bytes[i] & 0xF]);
    }
    out.push_back('\n');
    contiguous = true;
  }
}

// Only uppercase digits are accepted, matching what WriteMemory writes.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadMemory(std::istream& in, std::vector<uint8_t>* bytes) {
  std::string line;
  // Starting at the end means hex data before any "@" line is out of range and rejected.
  size_t at = bytes->size();
  while (std::getline(in, line)) {
    if (line == "end") return true;
    if (!line.empty() && line[0] == '@') {
      at = std::strtoul(line.c_str() + 1, nullptr, 16);
      continue;
    }
    if (line.size() % 2 != 0) return false;
    for (size_t i = 0; i < line.size(); i += 2, ++at) {
      int high = HexValue(line[i]), low = HexValue(line[i + 1]);
      // Each byte is bounds-checked, so a wild address fails the load instead of writing past the
      // flash. Bytes never named keep what the fresh SimState holds.
      if (high < 0 || low < 0 || at >= bytes->size()) return false;
      (*bytes)[at] = static_cast<uint8_t>(high << 4 | low);
    }
  }
  return false;  // no "end": the file was cut short
}
}  // namespace

int SaveState(const std::string& path, const SimState& state) {
  std::string out = std::string(kHeader) + "\n";
  // Two hex digits per flash byte, plus room for the fields and settings.
  out.reserve(state.flash.Bytes().size() * 2 + 4096);
  auto field = [&out](const char* key, long long value) {
    out += key;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
  };
  field("type", state.flash.Model().type);
  field("clock-offset", state.clockOffset);
  field("data-records", state.dataRecords);
  field("resets", state.resets);
  field("radio-channel", state.radioChannel);
  field("radio-sub-channel", state.radioSubChannel);
  // Keys such as "cal 3" survive, because the loader splits only at the first blank and then at
  // the first '='.
  for (const auto& [key, value] : state.settings) out += "setting " + key + "=" + value + "\n";
  out += "memory\n";
  WriteMemory(out, state.flash.Bytes());
  out += "end\n";

  // Written aside and renamed over the old state, so that a kill leaves one whole file.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    // The errno fallback keeps the result negative even when errno is not set.
    if (!file) return -(errno != 0 ? errno : EIO);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    // Checking after close also catches a failed flush as -EIO.
    if (!file) return -EIO;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) return -error.value();
  return 1;
}

int LoadState(const std::string& path, SimState* state) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return errno == ENOENT ? 0 : -(errno != 0 ? errno : EIO);
  std::string line;
  if (!std::getline(file, line) || line != kHeader) return -EINVAL;
  // Built from the caller's model, so the flash is sized for it.
  SimState loaded(state->flash.Model());
  bool typeSeen = false;
  while (std::getline(file, line)) {
    if (line == "memory") {
      // Memory is accepted only after a matching type line.
      if (!typeSeen || !ReadMemory(file, &loaded.flash.MutableBytes())) return -EINVAL;
      *state = std::move(loaded);
      return 1;
    }
    size_t blank = line.find(' ');
    if (blank == std::string::npos) return -EINVAL;
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "setting") {
      size_t equals = value.find('=');
      if (equals == std::string::npos) return -EINVAL;
      loaded.settings[value.substr(0, equals)] = value.substr(equals + 1);
      continue;
    }
    // Unparsable numbers read as 0, and unknown keys are ignored.
    long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (key == "type") {
      if (number != state->flash.Model().type) return -EINVAL;
      typeSeen = true;
    } else if (key == "clock-offset") {
      loaded.clockOffset = number;
    } else if (key == "data-records") {
      loaded.dataRecords = static_cast<int>(number);
    } else if (key == "resets") {
      loaded.resets = static_cast<int>(number);
    } else if (key == "radio-channel") {
      loaded.radioChannel = static_cast<int>(number);
    } else if (key == "radio-sub-channel") {
      loaded.radioSubChannel = static_cast<int>(number);
    }
  }
  // Reaching the end of the file without a "memory" line is rejected.
  return -EINVAL;
}
