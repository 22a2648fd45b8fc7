#include "sim_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim_text.h"

namespace {
using K = SettingKind;

// clang-format off
constexpr SettingSpec kName       {"i",         K::kName,     8,   1,  0};
constexpr SettingSpec kSerial     {"sn",        K::kText,     15,  1,  0};
constexpr SettingSpec kLanguage   {"lang",      K::kNumber,   0,   1,  0};
constexpr SettingSpec kContrast   {"contr",     K::kNumber,   0,   1,  0};
constexpr SettingSpec kFvals      {"fvals",     K::kText,     63,  1,  0};
constexpr SettingSpec kUvals      {"uvals",     K::kText,     63,  1,  0};
constexpr SettingSpec kUnitsCode  {"units",     K::kNumber,   0,   1,  0};
constexpr SettingSpec kUnitsText  {"units",     K::kText,     64,  1,  0};
constexpr SettingSpec kAdc        {"adc",       K::kText,     16,  1,  0};
constexpr SettingSpec kAdcCal     {"adccal",    K::kText,     63,  1,  0};
constexpr SettingSpec kConfig     {"config",    K::kText,     64,  1,  0};
constexpr SettingSpec kWtOffset   {"wtoffset",  K::kText,     63,  1,  0};
constexpr SettingSpec kP1Offset   {"p1offset",  K::kText,     63,  1,  0};
constexpr SettingSpec kAuto       {"auto",      K::kText,     63,  1,  0};
constexpr SettingSpec kWtFactory  {"wtfactory", K::kText,     63,  1,  0};
constexpr SettingSpec kSample     {"sample",    K::kText,     64,  1,  0};
constexpr SettingSpec kCal        {"cal",       K::kText,     80,  20, 0};
constexpr SettingSpec kLocation   {"loc",       K::kText,     64,  1,  0};
constexpr SettingSpec kChai       {"x",         K::kText,     16,  1,  0};
constexpr SettingSpec kExtCal     {"ext",       K::kText,     16,  1,  0};
constexpr SettingSpec kUser       {"user",      K::kText,     100, 6,  0};
constexpr SettingSpec kEquation   {"eqn",       K::kText,     100, 20, 0};
constexpr SettingSpec kTadj       {"tadj",      K::kText,     64,  1,  0};
constexpr SettingSpec kHadj       {"hadj",      K::kText,     64,  1,  0};
constexpr SettingSpec kTau        {"tau",       K::kNumber,   0,   1,  0};
constexpr SettingSpec kSys        {"sys",       K::kText,     64,  1,  0};
constexpr SettingSpec kWake       {"w",         K::kCount,    0,   1,  0};
constexpr SettingSpec kPadc       {"padc",      K::kCount,    0,   1,  0};
constexpr SettingSpec kPorts      {"ports",     K::kPorts,    0,   1,  0};
constexpr SettingSpec kData       {"data",      K::kNumber,   0,   1,  0};
constexpr SettingSpec kRmode      {"r",         K::kNumber,   0,   1,  0};
constexpr SettingSpec kBuild      {"build",     K::kText,     16,  1,  0};
constexpr SettingSpec kAdc30Long  {"adc30",     K::kAdcLong,  0,   1,  0};
constexpr SettingSpec kAdc15Long  {"adc15",     K::kAdcLong,  0,   1,  0};
constexpr SettingSpec kAdc30Short {"adc30",     K::kAdcShort, 0,   1,  0};
constexpr SettingSpec kAdc15Short {"adc15",     K::kAdcShort, 0,   1,  0};
// clang-format on

SettingSpec From(SettingSpec spec, int minVersion) {
  spec.minVersion = minVersion;
  return spec;
}

std::vector<SettingSpec> AllSettingsOf(int type, bool oldFirmware) {
  switch (type) {
    case 1:
      if (oldFirmware) return {kName, kWake, kPadc, kRmode};
      return {kName, kSerial, kWake, kPadc, kRmode};
    case 2: return {kName, kSerial, kWake, kPadc, kPorts, From(kBuild, 204)};
    case 3:
      return {kName, kSerial, kWake, kPadc, kPorts, kRmode, From(kAdc30Long, 114),
              From(kAdc15Long, 114), From(kData, 114), From(kBuild, 114)};
    case 4: return {kName, kSerial, From(kData, 109)};
    case 5: return {kName, kSerial};
    case 6: return {kSerial, kLanguage, kContrast, kFvals, kUvals, kHadj, kTau};
    case 7: return {kSerial, kContrast, kUnitsCode, kAdc, kSample};
    case 8:
      return {kAdcCal, kLocation, kChai, kExtCal, From(kSerial, 200), From(kContrast, 200),
              From(kConfig, 200)};
    case 9: return {kSerial, kContrast, kFvals, kUnitsCode};
    case 11: return {kSerial, kAdcCal, kWtOffset, kP1Offset, kAuto, kWtFactory, kSys};
    case 12: return {kAdcCal, kConfig};
    case 13: return {kName, kSerial};
    case 14: return {kName, kSerial, kContrast, kAdc15Short, kAdc30Short, kCal, kUnitsText, kBuild};
    case 15: return {kSerial, kConfig, kUser, kEquation, kTadj};
    case 16: return {kSerial, kConfig};
    default: return {};
  }
}

// Whitespace-separated decimal numbers 0..255; false on anything else.
bool ParseBytes(const std::string& text, std::vector<long>* values) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    long value = 0;
    if (!ParseNumber(word, &value) || value < 0 || value > 255) return false;
    values->push_back(value);
  }
  return true;
}

bool ValidAdc(const std::string& text, size_t pairs) {
  std::vector<long> values;
  if (!ParseBytes(text, &values) || values.size() != 2 * pairs + 1) return false;
  long sum = 0;
  for (size_t i = 0; i < 2 * pairs; ++i) sum += values[i];
  return sum % 256 == values.back();
}

std::string AdcText(const std::vector<long>& pairs) {
  std::string text;
  long sum = 0;
  for (long value : pairs) {
    text += std::to_string(value) + " ";
    sum += value;
  }
  return text + std::to_string(sum % 256);
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == 0xFF || std::strchr("?\\\"/<>*|:;,", c) != nullptr) return false;
  }
  return true;
}

std::string FactoryValue(const SettingSpec& spec, int index) {
  const std::string key = spec.key;
  if (spec.kind == K::kAdcLong) return AdcText({100, 50, 101, 51, 102, 52, 103, 53, 104, 54});
  if (spec.kind == K::kAdcShort) return AdcText({128, 64});
  if (key == "cal") {
    static const char* const cals[] = {"0.000 1.000", "0.500 1.020", "1.000 0.980"};
    return index < 3 ? cals[index] : "";
  }
  if (key == "user") return index == 0 ? "Site A" : index == 1 ? "Operator B" : "";
  if (key == "eqn") {
    static const char* const equations[] = {"y=1.02*x+0.10", "y=0.98*x", "y=0.001*x^2"};
    return index < 3 ? equations[index] : "";
  }
  static const std::map<std::string, std::string> values = {
      {"lang", "1"},         {"contr", "50"},          {"fvals", "1.000 0.000 0.500"},
      {"uvals", "0.000 1.000"}, {"adc", "0.4521"},     {"adccal", "1.0021 -0.0013"},
      {"config", "1000"},    {"wtoffset", "0.120"},    {"p1offset", "-0.050"},
      {"auto", "300"},       {"wtfactory", "1.000"},   {"sample", "10"},
      {"loc", "Field 7"},    {"x", "0.96"},            {"ext", "1.000"},
      {"tadj", "0.25"},      {"hadj", "1.05"},         {"tau", "12"},
      {"sys", "MTIG-SYS 2"}, {"w", "60"},              {"padc", "1000"},
      {"ports", "1 2 3 0 0"}, {"data", "3"},           {"r", "1"},
      {"build", "B1234"}};
  if (key == "units") return spec.kind == K::kText ? "kPa" : "2";
  auto found = values.find(key);
  return found == values.end() ? "" : found->second;
}

char Digit(int value) { return static_cast<char>('0' + value % 10); }
}  // namespace

std::vector<SettingSpec> SettingsFor(int type, int version, bool oldFirmware) {
  std::vector<SettingSpec> specs;
  for (const SettingSpec& spec : AllSettingsOf(type, oldFirmware)) {
    if (version >= spec.minVersion) specs.push_back(spec);
  }
  return specs;
}

const SettingSpec* FindSetting(const std::vector<SettingSpec>& specs, const std::string& key) {
  for (const SettingSpec& spec : specs) {
    if (key == spec.key) return &spec;
  }
  return nullptr;
}

std::string SettingMapKey(const SettingSpec& spec, int index) {
  return spec.entries > 1 ? std::string(spec.key) + " " + std::to_string(index) : spec.key;
}

bool ValidSettingValue(const SettingSpec& spec, const std::string& value) {
  long number = 0;
  std::vector<long> values;
  switch (spec.kind) {
    case K::kText:
      if (value.empty() || value.size() > static_cast<size_t>(spec.capacity)) return false;
      for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
      }
      return true;
    case K::kName: return ValidName(value);
    case K::kNumber: return ParseNumber(value, &number);
    case K::kCount: return ParseNumber(value, &number) && number >= 0;
    case K::kPorts: return ParseBytes(value, &values) && values.size() == 5;
    case K::kAdcLong: return ValidAdc(value, 5);
    case K::kAdcShort: return ValidAdc(value, 1);
  }
  return false;
}

std::string ErasedValue(const SettingSpec& spec) {
  switch (spec.kind) {
    case K::kNumber:
    case K::kCount: return "0";
    case K::kPorts: return "0 0 0 0 0";
    // Erased cells read 0xFF: the calibration comes back as 255s.
    case K::kAdcLong: return AdcText(std::vector<long>(10, 255));
    case K::kAdcShort: return AdcText({255, 255});
    case K::kText:
    case K::kName: break;
  }
  return "";
}

bool FactorySettings(const SimConfig& config, int version, SettingMap* settings, std::string* why) {
  std::vector<SettingSpec> specs = SettingsFor(config.type, version, config.oldFirmware);
  settings->clear();
  for (const SettingSpec& spec : specs) {
    for (int i = 0; i < spec.entries; ++i) {
      std::string value = FactoryValue(spec, i);
      if (!value.empty()) (*settings)[SettingMapKey(spec, i)] = value;
    }
  }
  const std::string typeDigits{Digit(config.type / 10), Digit(config.type)};
  if (FindSetting(specs, "i") != nullptr) {
    (*settings)["i"] = config.name.empty() ? "SIM" + typeDigits : config.name;
  }
  if (FindSetting(specs, "sn") != nullptr) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "SN%s-%04u", typeDigits.c_str(), config.seed % 10000);
    (*settings)["sn"] = config.serialNumber.empty() ? serial : config.serialNumber;
  }
  for (const auto& [key, value] : config.settings) {
    size_t blank = key.find(' ');
    const SettingSpec* spec = FindSetting(specs, key.substr(0, blank));
    int index = 0;
    bool indexOk = spec != nullptr && (spec->entries > 1) == (blank != std::string::npos);
    if (indexOk && blank != std::string::npos) {
      long parsed = 0;
      indexOk = ParseNumber(key.substr(blank + 1), &parsed) && parsed >= 0 && parsed < spec->entries;
      index = static_cast<int>(parsed);
    }
    if (!indexOk) {
      *why = "the firmware has no setting \"" + key + "\"";
      return false;
    }
    if (value.empty()) {
      settings->erase(SettingMapKey(*spec, index));
      continue;
    }
    if (!ValidSettingValue(*spec, value)) {
      *why = "\"" + value + "\" is not a valid value of \"" + key + "\"";
      return false;
    }
    (*settings)[SettingMapKey(*spec, index)] = value;
  }
  for (const char* key : {"i", "sn"}) {
    const SettingSpec* spec = FindSetting(specs, key);
    auto found = settings->find(key);
    if (spec != nullptr && found != settings->end() && !ValidSettingValue(*spec, found->second)) {
      *why = "\"" + found->second + "\" is not a valid value of \"" + key + "\"";
      return false;
    }
  }
  return true;
}
