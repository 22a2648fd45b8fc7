// Feeds arbitrary instrument answers to the bounded readers. Every word or
// line must stay within the capacity it was given, and the numbers must agree
// with the C library's reading of the same text or be refused exactly when
// they leave their range.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "answer_text.h"
#include "fuzz_checks.h"
#include "logger_settings.h"

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* SkipSpace(const char* text) {
  while (*text != '\0' && IsSpace(*text)) ++text;
  return text;
}

// The capacities the protocol reads answers into.
constexpr size_t kCapacities[] = {0, 1, kDeviceNameLength, kRadioVersionLength, kSerialNumberLength,
                                  kLoggerFirmwareLength, kVersionWordCapacity};

// Each field is allocated at exactly capacity + 1 bytes, so that a write past
// it is caught.
void CheckWord(const char* text, size_t capacity) {
  auto out = std::make_unique<char[]>(capacity + 1);
  const char* word = SkipSpace(text);
  if (!ScanWord(text, out.get(), capacity)) {
    Require(capacity == 0 || *word == '\0');
    return;
  }
  const size_t length = std::strlen(out.get());
  Require(length >= 1 && length <= capacity);
  Require(std::memcmp(out.get(), word, length) == 0);
  for (size_t i = 0; i < length; ++i) Require(!IsSpace(out[i]));
  Require(length == capacity || word[length] == '\0' || IsSpace(word[length]));
}

void CheckLine(const char* text, size_t capacity) {
  auto out = std::make_unique<char[]>(capacity + 1);
  const size_t length = CopyLine(text, out.get(), capacity);
  Require(length <= capacity && std::strlen(out.get()) == length);
  Require(std::memcmp(out.get(), text, length) == 0);
  Require(std::memchr(out.get(), '\r', length) == nullptr);
  Require(length == capacity || text[length] == '\0' || text[length] == '\r');
}

// ScanInt and ScanLong read "%d" as strtoll does in base 10; a number is
// refused exactly when strtoll finds none or it leaves the range.
void CheckDecimal(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long long reference = std::strtoll(text, &end, 10);
  const bool number = end != text && errno != ERANGE;

  const char* cursor = text;
  int32_t value = 0;
  const bool scanned = ScanInt(&cursor, &value);
  Require(scanned == (number && reference >= INT32_MIN && reference <= INT32_MAX));
  Require(scanned ? value == reference && cursor == end : cursor == text);

  cursor = text;
  int64_t wide = 0;
  const bool scannedLong = ScanLong(&cursor, &wide);
  Require(scannedLong == (number && reference >= INT64_MIN / 10 && reference <= INT64_MAX / 10));
  Require(scannedLong ? wide == reference && cursor == end : cursor == text);
}

// ScanHex reads "%x" as strtoull does in base 16, without a sign.
void CheckHex(const char* text) {
  const char* start = SkipSpace(text);
  errno = 0;
  char* end = nullptr;
  const unsigned long long reference = std::strtoull(start, &end, 16);
  const bool number = *start != '+' && *start != '-' && end != start && errno != ERANGE &&
                      reference <= UINT32_MAX;
  uint32_t value = 0;
  const bool scanned = ScanHex(text, &value);
  Require(scanned == number);
  if (scanned) Require(value == reference);
}

// A version is major*100 + minor*10 + patch with single digits after the
// point and a major number that keeps it from wrapping.
void CheckVersion(const FirmwareVersion& parsed) {
  Require(parsed.fields >= 3 && parsed.fields <= 4);
  Require(parsed.major >= 0 && parsed.minor >= 0 && parsed.minor <= 9);
  Require(parsed.patch >= 0 && parsed.patch <= 9 && (parsed.fields == 4 || parsed.patch == 0));
  const uint64_t version = static_cast<uint64_t>(parsed.major) * 100 +
                           static_cast<uint64_t>(parsed.minor) * 10 + static_cast<uint64_t>(parsed.patch);
  Require(version == parsed.version);
}

void CheckFirmwareVersion(const char* text) {
  FirmwareVersion parsed{};
  if (!ScanFirmwareVersion(text, &parsed)) return;
  CheckVersion(parsed);
  const size_t length = strnlen(parsed.word, sizeof parsed.word);
  Require(length >= 1 && length <= kVersionWordCapacity);
  char word[kVersionWordCapacity + 1];
  Require(ScanWord(text, word, kVersionWordCapacity) && std::strcmp(word, parsed.word) == 0);
}

// The version of "show" is the version line without its word.
void CheckVersionNumber(const char* text) {
  uint32_t version = UINT32_MAX;
  const bool scanned = ScanVersionNumber(text, &version);
  const std::string line = std::string("W ") + text;
  FirmwareVersion parsed{};
  Require(scanned == ScanFirmwareVersion(line.c_str(), &parsed));
  Require(scanned ? version == parsed.version : version == UINT32_MAX);
}

void CheckAfterFirstReturn(const char* text, size_t length) {
  const char* after = AfterFirstReturn(text);
  const char* cr = std::strchr(text, '\r');
  Require(after == (cr != nullptr ? cr + 1 : text));
  Require(after >= text && after <= text + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto buffer = TerminatedCopy(data, size);
  const char* text = buffer.get();
  const size_t length = std::strlen(text);

  for (size_t capacity : kCapacities) {
    CheckWord(text, capacity);
    CheckLine(text, capacity);
  }
  CheckDecimal(text);
  CheckHex(text);
  CheckFirmwareVersion(text);
  CheckVersionNumber(text);
  CheckAfterFirstReturn(text, length);
  return 0;
}
