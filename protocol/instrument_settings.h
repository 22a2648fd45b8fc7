// The settings of the instruments that are not data loggers, as the
// instrument prints them; each setting is selected by one flag bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logger_settings.h"

// Sizes, flag bits and the record for the settings of instruments that are not data loggers. Each
// kSet constant is a single bit, so a request is an OR of the settings wanted, and GetInstInfo ORs
// back the bits it actually read. InstrumentSettings gives each setting a field that the read and
// write commands fill from, or send from. Every text field is one byte longer than its length
// constant to hold the terminating null. Every member starts zeroed, so a setting never read is an
// empty string or 0.
inline constexpr size_t kSettingTextLength = 63;
inline constexpr size_t kSettingWideLength = 64;
inline constexpr size_t kSettingShortLength = 16;
inline constexpr size_t kCalibrationCount = 20;
inline constexpr size_t kCalibrationLength = 80;
inline constexpr size_t kUserEntryCount = 6;
inline constexpr size_t kEquationCount = 20;
// One length serves both userEntries and equations, so each of their rows is kEntryLength + 1 =
// 101 bytes.
inline constexpr size_t kEntryLength = 100;

// These bits are meant to be combined; for example kSetName | kSetSerialNumber = 0x3 asks for both
// settings in one call.
inline constexpr uint32_t kSetName = 0x1;
inline constexpr uint32_t kSetSerialNumber = 0x2;
inline constexpr uint32_t kSetTypeNamed = 0x4;  // no command: the file named the type
inline constexpr uint32_t kSetLanguage = 0x8;
inline constexpr uint32_t kSetContrast = 0x10;
inline constexpr uint32_t kSetFvals = 0x20;
inline constexpr uint32_t kSetUvals = 0x40;
inline constexpr uint32_t kSetUnitsNumber = 0x80;
inline constexpr uint32_t kSetAdc = 0x100;
inline constexpr uint32_t kSetInt = 0x200;
inline constexpr uint32_t kSetAdccal = 0x400;
inline constexpr uint32_t kSetConfig = 0x800;
inline constexpr uint32_t kSetWtoffset = 0x1000;
inline constexpr uint32_t kSetP1offset = 0x2000;
inline constexpr uint32_t kSetAuto = 0x4000;
inline constexpr uint32_t kSetBuildNumber = 0x8000;
inline constexpr uint32_t kSetWtfactory = 0x20000;
inline constexpr uint32_t kSetAdc15 = 0x40000;
inline constexpr uint32_t kSetAdc30 = 0x80000;
inline constexpr uint32_t kSetSample = 0x100000;
inline constexpr uint32_t kSetCalibrations = 0x200000;
inline constexpr uint32_t kSetUnitsText = 0x800000;
inline constexpr uint32_t kSetLocation = 0x1000000;
inline constexpr uint32_t kSetChai = 0x2000000;
inline constexpr uint32_t kSetExternalCalibration = 0x4000000;
inline constexpr uint32_t kSetUserEntries = 0x8000000;
inline constexpr uint32_t kSetEquations = 0x10000000;
inline constexpr uint32_t kSetTadj = 0x20000000;
inline constexpr uint32_t kSetHadjAndTau = 0x40000000;
inline constexpr uint32_t kSetSys = 0x80000000;

// Each kSet bit selects its field or fields below, in the header's priority order rather than
// member order.
struct InstrumentSettings {
  char name[kDeviceNameLength + 1] = {};
  char serialNumber[kSerialNumberLength + 1] = {};
  int32_t language = 0;
  int32_t contrast = 0;
  char fvals[kSettingTextLength + 1] = {};
  char uvals[kSettingTextLength + 1] = {};
  int32_t units = 0;
  char adc[kSettingShortLength + 1] = {};
  int32_t intValue = 0;
  char adccal[kSettingTextLength + 1] = {};
  char config[kSettingWideLength + 1] = {};
  char wtoffset[kSettingTextLength + 1] = {};
  char p1offset[kSettingTextLength + 1] = {};
  char autoSeconds[kSettingTextLength + 1] = {};
  char buildNumber[kSettingShortLength + 1] = {};
  char wtfactory[kSettingTextLength + 1] = {};
  char adc15[kSettingWideLength + 1] = {};
  char adc30[kSettingWideLength + 1] = {};
  char sample[kSettingWideLength + 1] = {};
  // kCalibrationCount rows of kCalibrationLength + 1 bytes: 20 × 81 = 1620 bytes, selected
  // together by kSetCalibrations.
  char calibrations[kCalibrationCount][kCalibrationLength + 1] = {};
  char pcUnits[kSettingWideLength + 1] = {};
  char location[kSettingWideLength + 1] = {};
  char chai[kSettingShortLength + 1] = {};
  char externalCalibration[kSettingShortLength + 1] = {};
  // The kSetUserEntries bit covers all 6 rows (6 × 101 = 606 bytes), and kSetEquations covers all
  // 20 rows of equations (2020 bytes).
  char userEntries[kUserEntryCount][kEntryLength + 1] = {};
  char equations[kEquationCount][kEntryLength + 1] = {};
  char tadj[kSettingWideLength + 1] = {};
  // hadj and tau share the single bit kSetHadjAndTau, so they are always read or sent as a pair.
  char hadj[kSettingWideLength + 1] = {};
  int32_t tau = 0;
  char sys[kSettingWideLength + 1] = {};
};
