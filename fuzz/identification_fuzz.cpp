// Feeds arbitrary firmware answers to the identification: the firmware string
// of an instrument (IdentifyFirmware), the version line of a logger's
// "get -ver" and the answer of an old logger's "show", the last two read with
// the same readers and into fields of the same size as the logger commands
// (which need a line) use.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "answer_text.h"
#include "fuzz_checks.h"
#include "identification.h"
#include "logger_settings.h"
#include "morv_status.h"

namespace {

// The bytes the logger commands keep of an answer of "show".
constexpr size_t kShowAnswerCapacity = 179;
constexpr uint32_t kHighestVersion = 9999999u * 100 + 99;

bool SameUpperCase(const char* word, const char* prefix) {
  for (; *word != '\0' && *prefix != '\0'; ++word, ++prefix) {
    if (std::toupper(static_cast<unsigned char>(*word)) != *prefix) return false;
  }
  return *word == *prefix;
}

void CheckInstrument(const char* text) {
  InstrumentIdentity identity;
  identity.typeCode = -1;  // marks an identity left untouched
  const int32_t status = IdentifyFirmware(text, &identity);
  Require(status == 1 || status == kNotUnderstood);
  if (identity.typeCode == -1) {
    Require(status == kNotUnderstood);
    return;
  }
  Require(identity.typeCode >= 0 && identity.typeCode < kInstrumentTypeCount);
  const InstrumentModel& row = InstrumentModelOf(identity.typeCode);
  Require(std::strcmp(identity.displayName, row.displayName) == 0);
  // The firmware string is the answer, cut to its field.
  const size_t length = strnlen(identity.firmwareString, sizeof identity.firmwareString);
  Require(length < sizeof identity.firmwareString);
  Require(length == std::min(std::strlen(text), kFirmwareStringCapacity));
  Require(std::strncmp(identity.firmwareString, text, length) == 0);
  Require(identity.version <= kHighestVersion);
  Require(!identity.supported || (identity.typeCode != 0 && identity.version >= row.minVersion));
  if (identity.typeCode == 0) {
    Require(identity.version == 0 || status == kNotUnderstood);
    Require(status == kNotUnderstood || std::strchr(text, '.') == nullptr);
    return;
  }
  Require(status == 1);
  char word[kVersionWordCapacity + 1];
  Require(ScanWord(text, word, kVersionWordCapacity) && SameUpperCase(word, row.prefix));
}

// The version line of "get -ver": the logger keeps kLoggerFirmwareLength
// characters of it and reads its class from the word.
void CheckLoggerVersionLine(const char* text) {
  char line[kLoggerFirmwareLength + 1];
  CopyLine(text, line, kLoggerFirmwareLength);
  FirmwareVersion parsed{};
  if (!ScanFirmwareVersion(line, &parsed)) return;
  Require(parsed.version <= kHighestVersion);
  const uint8_t loggerClass = LoggerClassForWord(parsed.word);
  Require(loggerClass < kLoggerClassCount);
  Require(std::strlen(LoggerClassName(loggerClass)) < kClassNameSize);
}

// "ID: FIELD7 Version: 1.21 Radio: 1 Wake: 60 Resets: 4": the name and the
// version word go into the logger's fields, allocated here at their exact
// size so that a write past them is caught; the version must fit the signed
// version of the logger record.
void CheckShowAnswer(const char* answer) {
  auto name = std::make_unique<char[]>(kDeviceNameLength + 1);
  auto firmware = std::make_unique<char[]>(kLoggerFirmwareLength + 1);
  for (const char* key : {"ID:", "Version:"}) {
    const char* found = std::strstr(answer, key);
    if (found == nullptr) continue;
    const char* value = found + std::strlen(key);
    if (ScanWord(value, name.get(), kDeviceNameLength)) {
      Require(std::strlen(name.get()) <= kDeviceNameLength);
    }
    if (!ScanWord(value, firmware.get(), kLoggerFirmwareLength)) continue;
    Require(std::strlen(firmware.get()) <= kLoggerFirmwareLength);
    uint32_t number = 0;
    if (ScanVersionNumber(firmware.get(), &number)) {
      Require(number <= kHighestVersion && static_cast<int32_t>(number) >= 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto buffer = TerminatedCopy(data, size);
  const char* text = buffer.get();

  CheckInstrument(text);
  CheckLoggerVersionLine(text);
  if (size > kShowAnswerCapacity) buffer[kShowAnswerCapacity] = '\0';
  CheckShowAnswer(text);
  return 0;
}
