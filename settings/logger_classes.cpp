#include <cctype>
#include <cstring>

#include "logger_settings.h"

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
constexpr size_t kLongestWord = 9;

}  // namespace

uint8_t LoggerClassForWord(const char* word) {
  if (word == nullptr || std::strlen(word) > kLongestWord) return kClassUnknown;
  char upper[kLongestWord + 1] = {};
  for (size_t i = 0; word[i] != '\0'; ++i) {
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  }
  for (const ClassWord& entry : kClassWords) {
    if (std::strcmp(upper, entry.word) == 0) return entry.loggerClass;
  }
  return kClassUnknown;
}

const char* LoggerClassName(uint8_t loggerClass) {
  return loggerClass < kLoggerClassCount ? kLoggerClassNames[loggerClass] : kLoggerClassNames[0];
}

uint32_t CapabilityMask(uint8_t loggerClass, int32_t version, bool newFirmware) {
  uint32_t mask = 0;
  switch (loggerClass) {
    case kClassRk2:
      return newFirmware ? 0x371F : 0x331C;
    case kClassRk20:
      mask = 0x7737;
      if (version >= 105) mask |= 0x80;
      if (version >= 108) mask |= 0x40;
      if (version >= 112) mask |= 0x8800;
      if (version >= 114) mask |= 0x70000;
      if (version >= 118) mask |= 0xC00000;
      if (version >= 119) mask |= 0x200000;
      return mask;
    case kClassRelayCenter:
      mask = 0x4503;
      if (version >= 105) mask |= 0x80;
      if (version >= 109) mask |= 0x20000;
      return mask;
    case kClassRk2b:
      return version >= 204 ? 0x74BE | 0x40000u : 0x74BE;
    case kClassCommDevice:
      return 0x3007;
    case kClassCalibrator:
      return 0x10026;
    case kClassHandRead:
      return 0x1D3083;
    default:
      return 0x1005;
  }
}

uint32_t LoggerItemsOffered(const LoggerSettings& logger) {
  const uint32_t mask = logger.capabilityMask;
  const bool oldFirmware = logger.loggerClass == kClassRk2 && logger.newFirmware == 0;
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

void CopyLoggerIdentity(const LoggerSettings& from, LoggerSettings* to) {
  to->capabilityMask = from.capabilityMask;
  to->loggerClass = from.loggerClass;
  std::memcpy(to->className, from.className, sizeof from.className);
  std::memcpy(to->firmwareString, from.firmwareString, sizeof from.firmwareString);
  to->version = from.version;
  to->newFirmware = from.newFirmware;
}
