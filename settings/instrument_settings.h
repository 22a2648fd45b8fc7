// The settings of the instruments that are not data loggers, as the
// instrument prints them; each setting is selected by one flag bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "logger_settings.h"
#include "setting_bits.h"

// Every text field below is declared one byte longer than its length, to hold the terminating
// zero.
inline constexpr size_t kSettingTextLength = 63;
inline constexpr size_t kSettingWideLength = 64;
inline constexpr size_t kSettingShortLength = 16;
inline constexpr size_t kCalibrationCount = 20;
inline constexpr size_t kCalibrationLength = 80;
inline constexpr size_t kUserEntryCount = 6;
inline constexpr size_t kEquationCount = 20;
inline constexpr size_t kEntryLength = 100;

// Every member has a default initializer, so a new InstrumentSettings holds only empty strings and
// zeros.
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
  // kCalibrationCount lines, each at most kCalibrationLength characters.
  char calibrations[kCalibrationCount][kCalibrationLength + 1] = {};
  char pcUnits[kSettingWideLength + 1] = {};
  char location[kSettingWideLength + 1] = {};
  char chai[kSettingShortLength + 1] = {};
  char externalCalibration[kSettingShortLength + 1] = {};
  // kUserEntryCount entries of at most kEntryLength characters each. The equations below use the
  // same length for kEquationCount entries.
  char userEntries[kUserEntryCount][kEntryLength + 1] = {};
  char equations[kEquationCount][kEntryLength + 1] = {};
  char tadj[kSettingWideLength + 1] = {};
  char hadj[kSettingWideLength + 1] = {};
  int32_t tau = 0;
  char sys[kSettingWideLength + 1] = {};
};
