// Identity and settings of a data logger, each item selected by a flag bit,
// with the logger classes and what each class and version can do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logger_capabilities.h"
#include "setting_bits.h"

inline constexpr size_t kDeviceNameLength = 8;
inline constexpr size_t kSerialNumberLength = 15;
inline constexpr size_t kLoggerFirmwareLength = 20;
inline constexpr size_t kBuildNumberLength = 16;
inline constexpr size_t kRadioVersionLength = 8;
inline constexpr size_t kClassNameSize = 32;
inline constexpr size_t kPortCount = 5;
inline constexpr size_t kAdcPairs = 5;

// Old firmware up to this version has no PADC.
inline constexpr int32_t kLastOldFirmwareWithoutPadc = 164;

// Trait bits: the trait is known, and a radio module is present.
inline constexpr int32_t kTraitKnown = 0x4000;
inline constexpr int32_t kTraitRadio = 0x1;

// Logger classes (index into the class-name table).
inline constexpr uint8_t kClassUnknown = 0;
inline constexpr uint8_t kClassRk2 = 2;
inline constexpr uint8_t kClassRk20 = 3;
inline constexpr uint8_t kClassRelayCenter = 4;
inline constexpr uint8_t kClassNetCollect = 5;
inline constexpr uint8_t kClassRk2b = 6;
inline constexpr uint8_t kClassCommDevice = 8;
inline constexpr uint8_t kClassCalibrator = 9;
inline constexpr uint8_t kClassHandRead = 10;

struct LoggerSettings {
  uint32_t validFlags = 0;
  uint32_t capabilityMask = 0;
  uint8_t loggerClass = 0;
  char className[kClassNameSize] = {};
  uint8_t newFirmware = 0;
  char deviceName[kDeviceNameLength + 1] = {};
  char serialNumber[kSerialNumberLength + 1] = {};
  char firmwareString[kLoggerFirmwareLength + 1] = {};
  int32_t version = 0;
  int32_t trait = 0;
  char buildNumber[kBuildNumberLength + 1] = {};
  uint32_t wakeInterval = 0;
  uint8_t ports[kPortCount] = {};
  int32_t padc = 0;
  uint8_t adc30Slopes[kAdcPairs] = {};
  uint8_t adc30Offsets[kAdcPairs] = {};
  uint8_t adc15Slopes[kAdcPairs] = {};
  uint8_t adc15Offsets[kAdcPairs] = {};
  int32_t dataParameter = 0;
  uint32_t rmode = 0;
  int32_t rch = 0;
  int32_t rsch = 0;
  char rver[kRadioVersionLength + 1] = {};
};

// The class-name table: 11 classes, then "END of List".
inline constexpr int kLoggerClassCount = 11;
extern const char* const kLoggerClassNames[kLoggerClassCount + 1];

// The class of a version word (compared upper-cased); 0 for an unknown word.
uint8_t LoggerClassForWord(const char* word);
// The name of a class, "Unknown" for a class outside the table.
const char* LoggerClassName(uint8_t loggerClass);
// What a logger of this class and version can do.
uint32_t CapabilityMask(uint8_t loggerClass, int32_t version, bool newFirmware);

// The items a logger with this identity and trait has to give: those its
// firmware offers, a radio's only when the trait does not say it has none.
uint32_t LoggerItemsOffered(const LoggerSettings& logger);

// Copies what identifies a logger's firmware (what VerCommand fills in:
// capability mask, class and its name, new-firmware flag, firmware string,
// version) from one record to another.
void CopyLoggerIdentity(const LoggerSettings& from, LoggerSettings* to);
