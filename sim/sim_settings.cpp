/*
 * Describes which settings each instrument type has and what values they may take, and builds a
 * new instrument's factory settings. A fixed row per setting gives its key, kind, a length limit
 * and its number of entries. AllSettingsOf lists the rows a type has, some only from a minimum
 * version, and SettingsFor drops the rows the version is too old for. FactorySettings fills a map
 * with built-in values and derives the name and serial. It then applies the --set pairs after
 * checking each one against its row, and checks name and serial last. Settings with several
 * entries live under keys such as "cal 3".
 */
#include "sim_settings.h"

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim_text.h"

namespace {
using K = SettingKind;

// clang-format off
constexpr SettingDefinition kName       {"i",         K::kName,     8,   1,  0};
constexpr SettingDefinition kSerial     {"sn",        K::kText,     15,  1,  0};
constexpr SettingDefinition kLanguage   {"lang",      K::kNumber,   0,   1,  0};
constexpr SettingDefinition kContrast   {"contr",     K::kNumber,   0,   1,  0};
constexpr SettingDefinition kFvals      {"fvals",     K::kText,     63,  1,  0};
constexpr SettingDefinition kUvals      {"uvals",     K::kText,     63,  1,  0};
constexpr SettingDefinition kUnitsCode  {"units",     K::kNumber,   0,   1,  0};
// Two rows share the key "units" with different kinds. Each type lists at most one of them, so a
// lookup by key finds one row.
constexpr SettingDefinition kUnitsText  {"units",     K::kText,     64,  1,  0};
constexpr SettingDefinition kAdc        {"adc",       K::kText,     16,  1,  0};
constexpr SettingDefinition kAdcCal     {"adccal",    K::kText,     63,  1,  0};
constexpr SettingDefinition kConfig     {"config",    K::kText,     64,  1,  0};
constexpr SettingDefinition kWtOffset   {"wtoffset",  K::kText,     63,  1,  0};
constexpr SettingDefinition kP1Offset   {"p1offset",  K::kText,     63,  1,  0};
constexpr SettingDefinition kAuto       {"auto",      K::kText,     63,  1,  0};
constexpr SettingDefinition kWtFactory  {"wtfactory", K::kText,     63,  1,  0};
constexpr SettingDefinition kSample     {"sample",    K::kText,     64,  1,  0};
constexpr SettingDefinition kCal        {"cal",       K::kText,     80,  20, 0};
constexpr SettingDefinition kLocation   {"loc",       K::kText,     64,  1,  0};
constexpr SettingDefinition kChai       {"x",         K::kText,     16,  1,  0};
constexpr SettingDefinition kExtCal     {"ext",       K::kText,     16,  1,  0};
constexpr SettingDefinition kUser       {"user",      K::kText,     100, 6,  0};
constexpr SettingDefinition kEquation   {"eqn",       K::kText,     100, 20, 0};
constexpr SettingDefinition kTadj       {"tadj",      K::kText,     64,  1,  0};
constexpr SettingDefinition kHadj       {"hadj",      K::kText,     64,  1,  0};
constexpr SettingDefinition kTau        {"tau",       K::kNumber,   0,   1,  0};
constexpr SettingDefinition kSys        {"sys",       K::kText,     64,  1,  0};
constexpr SettingDefinition kWake       {"w",         K::kCount,    0,   1,  0};
constexpr SettingDefinition kPadc       {"padc",      K::kCount,    0,   1,  0};
constexpr SettingDefinition kPorts      {"ports",     K::kPorts,    0,   1,  0};
constexpr SettingDefinition kData       {"data",      K::kNumber,   0,   1,  0};
constexpr SettingDefinition kRmode      {"r",         K::kNumber,   0,   1,  0};
constexpr SettingDefinition kBuild      {"build",     K::kText,     16,  1,  0};
constexpr SettingDefinition kAdc30Long  {"adc30",     K::kAdcLong,  0,   1,  0};
constexpr SettingDefinition kAdc15Long  {"adc15",     K::kAdcLong,  0,   1,  0};
// The adc30 and adc15 keys also come in two kinds: type 3 has the long form and type 14 the short
// form.
constexpr SettingDefinition kAdc30Short {"adc30",     K::kAdcShort, 0,   1,  0};
constexpr SettingDefinition kAdc15Short {"adc15",     K::kAdcShort, 0,   1,  0};
// clang-format on

SettingDefinition From(SettingDefinition definition, int minVersion) {
  definition.minVersion = minVersion;
  return definition;
}

// clang-format off
std::vector<SettingDefinition> AllSettingsOf(int type, bool oldFirmware) {
  switch (type) {
    case 1:
      // Type 1 with the old shell has no serial-number setting.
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
// clang-format on

// Whitespace-separated decimal numbers 0..255; false on anything else.
bool ParseBytes(const std::string& text, std::vector<long>* values) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    int64_t value = 0;
    if (!ParseNumber(word, &value) || value < 0 || value > 255) return false;
    values->push_back(static_cast<long>(value));  // 0..255
  }
  return true;
}

// The values are the pairs followed by one checksum byte, which is the sum of the pair values
// modulo 256. Example: the single pair "128 64" sums to 192, giving "128 64 192".
bool ValidAdc(const std::string& text, size_t pairs) {
  std::vector<long> values;
  if (!ParseBytes(text, &values) || values.size() != 2 * pairs + 1) return false;
  long sum = 0;
  for (size_t i = 0; i < 2 * pairs; ++i) sum += values[i];
  return sum % 256 == values.back();
}

// Writes the values and appends their sum modulo 256, so the result passes ValidAdc for the same
// number of pairs. Example: ten 255s sum to 2550, which gives a checksum of 246.
std::string AdcText(const std::vector<long>& pairs) {
  std::string text;
  long sum = 0;
  for (long value : pairs) {
    text += std::to_string(value) + " ";
    sum += value;
  }
  return text + std::to_string(sum % 256);
}

// The words of the firmware's own command language cannot name a device:
// they would be read as commands on a shared line.
constexpr const char* kReservedNames[] = {
    "ERROR", "Unsupported", "volt", "show",  "yes",  "hertz", "time", "dump",   "erase",
    "login", "logout",      "query", "help", "temp", "scan",  "term", "ping",   "post",
    "get",   "set",         "teltst", "ack", "nack", "OK",    "boot"};

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (const char* word : kReservedNames) {
    if (name == word) return false;
  }
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // The zero byte is refused by the first test. That matters because strchr would match the
    // terminator of its string.
    if (c <= 0x20 || c == 0x7F || c == 0xFF || std::strchr("?\\\"/<>*|:;,", c) != nullptr) return false;
  }
  return true;
}

// Built-in values by key. Multi-entry settings fill only their first entries ("cal" and "eqn"
// three, "user" two); the rest come back empty and are not stored.
std::string FactoryValue(const SettingDefinition& definition, int index) {
  const std::string key = definition.key;
  // AdcText adds the checksum. The five long pairs sum to 770, so the text ends in 2; the short
  // pair 128 64 ends in 192.
  if (definition.kind == K::kAdcLong) return AdcText({100, 50, 101, 51, 102, 52, 103, 53, 104, 54});
  if (definition.kind == K::kAdcShort) return AdcText({128, 64});
  if (key == "cal") {
    static const char* const cals[] = {"0.000 1.000", "0.500 1.020", "1.000 0.980"};
    return index < 3 ? cals[index] : "";
  }
  if (key == "user") return index == 0 ? "Site A" : index == 1 ? "Operator B" : "";
  if (key == "eqn") {
    static const char* const equations[] = {"y=1.02*x+0.10", "y=0.98*x", "y=0.001*x^2"};
    return index < 3 ? equations[index] : "";
  }
  static const std::map<std::string, std::string> values = {{"lang", "1"},
                                                            {"contr", "50"},
                                                            {"fvals", "1.000 0.000 0.500"},
                                                            {"uvals", "0.000 1.000"},
                                                            {"adc", "0.4521"},
                                                            {"adccal", "1.0021 -0.0013"},
                                                            {"config", "1000"},
                                                            {"wtoffset", "0.120"},
                                                            {"p1offset", "-0.050"},
                                                            {"auto", "300"},
                                                            {"wtfactory", "1.000"},
                                                            {"sample", "10"},
                                                            {"loc", "Field 7"},
                                                            {"x", "0.96"},
                                                            {"ext", "1.000"},
                                                            {"tadj", "0.25"},
                                                            {"hadj", "1.05"},
                                                            {"tau", "12"},
                                                            {"sys", "MTIG-SYS 2"},
                                                            {"w", "60"},
                                                            {"padc", "1000"},
                                                            {"ports", "1 2 3 0 0"},
                                                            {"data", "3"},
                                                            {"r", "1"},
                                                            {"build", "B1234"}};
  // "units" is either a number code or a text, depending on which of the two rows the type has.
  if (key == "units") return definition.kind == K::kText ? "kPa" : "2";
  auto found = values.find(key);
  // A key with no built-in value, such as "i" or "sn", gives empty and is left out;
  // FactorySettings supplies those two itself.
  return found == values.end() ? "" : found->second;
}

// Gives the last decimal digit only; it is used to spell two-digit type codes.
char Digit(int value) { return static_cast<char>('0' + value % 10); }
}  // namespace

std::vector<SettingDefinition> SettingsFor(int type, int version, bool oldFirmware) {
  std::vector<SettingDefinition> definitions;
  for (const SettingDefinition& definition : AllSettingsOf(type, oldFirmware)) {
    // Keeps table order. A row with minVersion 0 is kept for every non-negative version.
    if (version >= definition.minVersion) definitions.push_back(definition);
  }
  return definitions;
}

const SettingDefinition* FindSetting(const std::vector<SettingDefinition>& definitions,
                                     const std::string& key) {
  for (const SettingDefinition& definition : definitions) {
    if (key == definition.key) return &definition;
  }
  return nullptr;
}

// Single-entry settings use the bare key; the others append a space and the index, e.g. "eqn 4".
std::string SettingMapKey(const SettingDefinition& definition, int index) {
  return definition.entries > 1 ? std::string(definition.key) + " " + std::to_string(index) : definition.key;
}

bool ValidSettingValue(const SettingDefinition& definition, const std::string& value) {
  int64_t number = 0;
  std::vector<long> values;
  switch (definition.kind) {
    case K::kText:
      // A text value is 1 to capacity bytes long, with no control characters or 0x7F; bytes from
      // 0x80 up pass.
      if (value.empty() || value.size() > static_cast<size_t>(definition.capacity)) return false;
      for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
      }
      return true;
    case K::kName:
      return ValidName(value);
    // The firmware keeps numbers in signed 32 bits and refuses any other.
    case K::kNumber:
      return ParseNumber(value, &number) && number >= INT32_MIN && number <= INT32_MAX;
    case K::kCount:
      // A count takes the same range without negatives.
      return ParseNumber(value, &number) && number >= 0 && number <= INT32_MAX;
    case K::kPorts:
      // Exactly five numbers, each from 0 to 255.
      return ParseBytes(value, &values) && values.size() == 5;
    case K::kAdcLong:
      return ValidAdc(value, 5);
    case K::kAdcShort:
      return ValidAdc(value, 1);
  }
  return false;
}

// What a setting reads when its cells were never written: zeros for numbers and ports, 255s with
// their checksum for ADC data, and empty for text and names.
std::string ErasedValue(const SettingDefinition& definition) {
  switch (definition.kind) {
    case K::kNumber:
    case K::kCount:
      return "0";
    case K::kPorts:
      return "0 0 0 0 0";
    // Erased cells read 0xFF: the calibration comes back as 255s.
    case K::kAdcLong:
      return AdcText(std::vector<long>(10, 255));
    case K::kAdcShort:
      return AdcText({255, 255});
    case K::kText:
    case K::kName:
      break;
  }
  return "";
}

bool FactorySettings(const SimConfig& config, int version, SettingMap* settings, std::string* why) {
  std::vector<SettingDefinition> definitions = SettingsFor(config.type, version, config.oldFirmware);
  // The map is rebuilt from nothing, so anything it held before is dropped.
  settings->clear();
  for (const SettingDefinition& definition : definitions) {
    for (int i = 0; i < definition.entries; ++i) {
      std::string value = FactoryValue(definition, i);
      if (!value.empty()) (*settings)[SettingMapKey(definition, i)] = value;
    }
  }
  // The type code in two digits: type 8 gives "08" and type 16 gives "16".
  const std::string typeDigits{Digit(config.type / 10), Digit(config.type)};
  if (FindSetting(definitions, "i") != nullptr) {
    (*settings)["i"] = config.name.empty() ? "SIM" + typeDigits : config.name;
  }
  if (FindSetting(definitions, "sn") != nullptr) {
    char serial[32];
    // The default serial comes from the type and the seed. Example: type 8 with seed 123456 gives
    // "SN08-3456".
    std::snprintf(serial, sizeof serial, "SN%s-%04u", typeDigits.c_str(), config.seed % 10000);
    (*settings)["sn"] = config.serialNumber.empty() ? serial : config.serialNumber;
  }
  // The --set pairs are applied after name and serial, so "--set i=..." overrides the --name
  // value.
  for (const auto& [key, value] : config.settings) {
    size_t blank = key.find(' ');
    const SettingDefinition* definition = FindSetting(definitions, key.substr(0, blank));
    int index = 0;
    // A key must carry an index exactly when its setting has several entries, so "cal" alone or
    // "contr 1" is refused. Example: "cal 3" splits at the blank into "cal" and index 3, which is
    // valid because 3 < 20.
    bool indexOk = definition != nullptr && (definition->entries > 1) == (blank != std::string::npos);
    if (indexOk && blank != std::string::npos) {
      int64_t parsed = 0;
      indexOk = ParseNumber(key.substr(blank + 1), &parsed) && parsed >= 0 && parsed < definition->entries;
      index = static_cast<int>(parsed);
    }
    if (!indexOk) {
      *why = "the firmware has no setting \"" + key + "\"";
      return false;
    }
    // An empty value removes the entry and skips the value check, so the setting is left unset.
    if (value.empty()) {
      settings->erase(SettingMapKey(*definition, index));
      continue;
    }
    if (!ValidSettingValue(*definition, value)) {
      *why = "\"" + value + "\" is not a valid value of \"" + key + "\"";
      return false;
    }
    (*settings)[SettingMapKey(*definition, index)] = value;
  }
  // Name and serial are checked last because they may come from --name, --serial or the defaults,
  // and the loop above validated none of these.
  for (const char* key : {"i", "sn"}) {
    const SettingDefinition* definition = FindSetting(definitions, key);
    auto found = settings->find(key);
    if (definition != nullptr && found != settings->end() && !ValidSettingValue(*definition, found->second)) {
      *why = "\"" + found->second + "\" is not a valid value of \"" + key + "\"";
      return false;
    }
  }
  return true;
}
