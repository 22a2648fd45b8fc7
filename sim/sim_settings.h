// The settings each firmware keeps (what "get -KEY" reads and "set -KEY value"
// changes), with their formats, their factory values and what a firmware
// reports when its INFO memory holds nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim_config.h"

enum class SettingKind {
  kText,      // printable text up to the capacity
  kName,      // one word, the device-name rule
  kNumber,    // signed decimal
  kCount,     // non-negative decimal
  kPorts,     // five numbers 0..255
  kAdcLong,   // five slope/offset pairs and their checksum
  kAdcShort,  // one slope/offset pair and its checksum
};

struct SettingSpec {
  const char* key;  // the option word without "-", e.g. "sn"
  SettingKind kind;
  int capacity;     // text length limit
  int entries;      // more than 1: an indexed list ("cal 0" ... "cal 19")
  int minVersion;   // the firmware version that introduced it
};

using SettingMap = std::map<std::string, std::string>;

// The settings of a firmware of this type and version.
std::vector<SettingSpec> SettingsFor(int type, int version, bool oldFirmware);
// nullptr when the firmware has no such setting.
const SettingSpec* FindSetting(const std::vector<SettingSpec>& specs, const std::string& key);
// The map key of one entry: "sn", or "cal 3" for entry 3 of an indexed list.
std::string SettingMapKey(const SettingSpec& spec, int index);
// Whether the firmware accepts value for this setting.
bool ValidSettingValue(const SettingSpec& spec, const std::string& value);
// What the firmware reports for a setting it holds nothing for (erased INFO).
std::string ErasedValue(const SettingSpec& spec);
// The settings of a fresh instrument: the factory values, the configured
// name and serial number, then config.settings. False (with the reason) when
// an override names no setting of this firmware or is not a valid value.
bool FactorySettings(const SimConfig& config, int version, SettingMap* settings, std::string* why);
