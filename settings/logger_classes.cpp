/*
 * Maps a logger's class number to its display name, a firmware word to its class, and a class with
 * its firmware version to a capability mask. LoggerItemsOffered then turns that mask, the firmware
 * kind and the logger's trait bits into the set of setting items offered. The class number is the
 * index into the name table, so the table's order must match the class numbers.
 */
#include <cctype>
#include <cstring>

#include "logger_settings.h"

// The table has one more entry than kLoggerClassCount. LoggerClassName never returns that last
// entry.
const char* const kLoggerClassNames[kLoggerClassCount + 1] = {
    "Unknown",     "Unknown Logger", "Rk2",     "Rk20",           "RelayCenter",      "NetCollect",
    "Rk2b",        "Generic",        "VELDA Comm Dev", "VELDA Calibrator", "HandRead", "END of List",
};

namespace {

struct ClassWord {
  const char* word;
  uint8_t loggerClass;
};
constexpr ClassWord kClassWords[] = {
    {"RK2", kClassRk2},           {"RK20", kClassRk20},     {"RQ", kClassRelayCenter},
    {"NQ", kClassNetCollect},     {"RK2B", kClassRk2b},     {"VCD", kClassCommDevice},
    {"VELDA_CAL", kClassCalibrator}, {"HQ", kClassHandRead},
};
// This is the length of "VELDA_CAL", the longest word in kClassWords.
constexpr size_t kLongestWord = 9;

}  // namespace

uint8_t LoggerClassForWord(const char* word) {
  // A longer word can match no entry, and it would not fit in the upper-case buffer.
  if (word == nullptr || std::strlen(word) > kLongestWord) return kClassUnknown;
  // The buffer is zero-filled, which supplies the terminator after the copied characters.
  char upper[kLongestWord + 1] = {};
  // The comparison ignores case: "rk2b" becomes "RK2B" and maps to kClassRk2b.
  for (size_t i = 0; word[i] != '\0'; ++i) {
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  }
  for (const ClassWord& entry : kClassWords) {
    if (std::strcmp(upper, entry.word) == 0) return entry.loggerClass;
  }
  return kClassUnknown;
}

const char* LoggerClassName(uint8_t loggerClass) {
  // Any class number at or above kLoggerClassCount falls back to "Unknown".
  return loggerClass < kLoggerClassCount ? kLoggerClassNames[loggerClass] : kLoggerClassNames[0];
}

uint32_t CapabilityMask(uint8_t loggerClass, int32_t version, bool newFirmware) {
  switch (loggerClass) {
    case kClassRk2: return newFirmware ? kRk2Capabilities : kRk2OldFirmwareCapabilities;
    case kClassRk20: return CapabilitiesAt(kRk20Capabilities, kRk20Steps, version);
    case kClassRelayCenter: return CapabilitiesAt(kRelayCenterCapabilities, kRelayCenterSteps, version);
    case kClassRk2b: return CapabilitiesAt(kRk2bCapabilities, kRk2bSteps, version);
    case kClassCommDevice: return kCommDeviceCapabilities;
    case kClassCalibrator: return kCalibratorCapabilities;
    case kClassHandRead: return kHandReadCapabilities;
    default: return kOtherLoggerCapabilities;
  }
}

uint32_t LoggerItemsOffered(const LoggerSettings& logger) {
  const uint32_t mask = logger.capabilityMask;
  const bool oldFirmware = logger.loggerClass == kClassRk2 && logger.newFirmware == 0;
  // Radio is offered when the mask allows it and the trait is either not yet known or known to
  // include radio.
  const bool radio = (mask & kHasRadio) != 0 &&
                     ((logger.trait & kTraitKnown) == 0 || (logger.trait & kTraitRadio) != 0);
  const auto offered = [](bool has, uint32_t items) { return has ? items : 0u; };
  return kItemName | kItemIdentity | kItemTrait | offered(!oldFirmware, kItemSerialNumber) |
         offered((mask & kHasWakeAndPadc) != 0, kItemWake) |
         offered((mask & kHasWakeAndPadc) != 0 && !(oldFirmware && logger.version <= kLastOldFirmwareWithoutPadc),
                 kItemPadc) |
         offered((mask & kHasPorts) != 0, kItemPorts) | offered((mask & kHasRmode) != 0, kItemRmode) |
         offered(radio, kItemRadioGroup) | offered((mask & kHasDataParameter) != 0, kItemDataParameter) |
         offered((mask & kHasBuildNumber) != 0, kItemBuildNumber) |
         offered((mask & kHasAdcCalibration) != 0, kItemAdc30 | kItemAdc15);
}

// Only the identity fields are copied; settings such as the name, wake interval or serial number
// are not.
void CopyLoggerIdentity(const LoggerSettings& from, LoggerSettings* to) {
  to->capabilityMask = from.capabilityMask;
  to->loggerClass = from.loggerClass;
  std::memcpy(to->className, from.className, sizeof from.className);
  std::memcpy(to->firmwareString, from.firmwareString, sizeof from.firmwareString);
  to->version = from.version;
  to->newFirmware = from.newFirmware;
}
