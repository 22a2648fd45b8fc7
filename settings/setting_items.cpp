/*
 * Builds the settings table of the non-logger instruments and answers lookups against it: the row
 * of a flag, the flags a model saves, read-only views of a field, and the storing and
 * control-character checks a value passes before it goes into a command. Each row reaches its
 * field through a template accessor bound to one InstrumentSettings member, so the file writer,
 * reader and comparer all work through a row and never name a field. Rows are found by a linear
 * scan, so the first row carrying a flag is the one returned.
 */
#include "setting_items.h"

#include <cstring>

#include "instrument_models.h"

namespace {

// Bound to a char-array member, which becomes a span over the array's whole capacity, terminator
// byte included. The entry index is ignored, so single text rows share the signature that list
// rows need.
template <auto Member>
std::span<char> Text(InstrumentSettings& settings, size_t) {
  return settings.*Member;
}

// Bound to an array of char arrays; entry picks one, so Entry<&S::calibrations>(s, 3) spans
// calibrations[3]. The index is not checked here: every caller loops only below the row's entries
// count.
template <auto Member>
std::span<char> Entry(InstrumentSettings& settings, size_t entry) {
  return (settings.*Member)[entry];
}

template <auto Member>
int32_t* Number(InstrumentSettings& settings) {
  return &(settings.*Member);
}

using S = InstrumentSettings;
using K = SettingKind;

// clang-format off
constexpr SettingItem kItems[] = {
  // flag                    kind         option       log word                file key     field
  {kSetName,                 K::kText,    "-i",        "name",                 "name",      Text<&S::name>, nullptr, 1},
  {kSetSerialNumber,         K::kText,    "-sn",       "device serial number", "sn",        Text<&S::serialNumber>, nullptr, 1},
  {kSetLanguage,             K::kNumber,  "-lang",     "device language",      "lang",      nullptr, Number<&S::language>, 1},
  {kSetContrast,             K::kNumber,  "-contr",    "device contrast",      "contr",     nullptr, Number<&S::contrast>, 1},
  {kSetFvals,                K::kText,    "-fvals",    "fvals",                "fvals",     Text<&S::fvals>, nullptr, 1},
  {kSetUvals,                K::kText,    "-uvals",    "uvals",                "uvals",     Text<&S::uvals>, nullptr, 1},
  {kSetUnitsNumber,          K::kNumber,  "-units",    "device units",         "units",     nullptr, Number<&S::units>, 1},
  {kSetAdc,                  K::kText,    "-adc",      "adc",                  "adc",       Text<&S::adc>, nullptr, 1},
  {kSetInt,                  K::kNumber,  "-int",      nullptr,                nullptr,     nullptr, Number<&S::intValue>, 1},
  {kSetAdccal,               K::kText,    "-adccal",   "adccal",               "adccal",    Text<&S::adccal>, nullptr, 1},
  {kSetConfig,               K::kText,    "-config",   "config",               "config",    Text<&S::config>, nullptr, 1},
  {kSetWtoffset,             K::kText,    "-wtoffset", "wtoffset",             "wtoffset",  Text<&S::wtoffset>, nullptr, 1},
  {kSetP1offset,             K::kText,    "-p1offset", "p1offset",             "p1offset",  Text<&S::p1offset>, nullptr, 1},
  {kSetAuto,                 K::kText,    "-auto",     "autosec",              "auto",      Text<&S::autoSeconds>, nullptr, 1},
  {kSetBuildNumber,          K::kText,    "-build",    "morvBuild",            "MorvBuild", Text<&S::buildNumber>, nullptr, 1},
  {kSetWtfactory,            K::kText,    "-wtfactory", "wtfactory",            "wtfactory", Text<&S::wtfactory>, nullptr, 1},
  {kSetAdc15,                K::kText,    "-adc15",    "adc15",                "adc15",     Text<&S::adc15>, nullptr, 1},
  {kSetAdc30,                K::kText,    "-adc30",    "adc30",                "adc30",     Text<&S::adc30>, nullptr, 1},
  {kSetSample,               K::kText,    "-sample",   "sample",               "sample",    Text<&S::sample>, nullptr, 1, true},
  {kSetCalibrations,         K::kList,    "-cal",      "cal",                  "cal",       Entry<&S::calibrations>, nullptr, kCalibrationCount},
  {kSetUnitsText,            K::kText,    "-units",    "pcUnits",              "PCUnits",   Text<&S::pcUnits>, nullptr, 1},
  {kSetLocation,             K::kText,    "-loc",      "location",             "location",  Text<&S::location>, nullptr, 1},
  {kSetChai,                 K::kText,    "-x",        "chai",                 "chai",      Text<&S::chai>, nullptr, 1},
  {kSetExternalCalibration,  K::kText,    "-ext",      "ext",                  "extCal",    Text<&S::externalCalibration>, nullptr, 1},
  {kSetUserEntries,          K::kList,    "-user",     "user",                 "user",      Entry<&S::userEntries>, nullptr, kUserEntryCount},
  {kSetEquations,            K::kList,    "-eqn",      "eqn",                  "eqn",       Entry<&S::equations>, nullptr, kEquationCount},
  {kSetTadj,                 K::kText,    "-tadj",     "tadj",                 "tadj",      Text<&S::tadj>, nullptr, 1},
  {kSetHadjAndTau,           K::kHadjTau, "-hadj",     "hadj",                 "hadj",      Text<&S::hadj>, Number<&S::tau>, 1, true},
  {kSetSys,                  K::kText,    "-sys",      "sys",                  "sys",       Text<&S::sys>, nullptr, 1},
};
// clang-format on

}  // namespace

// Linear scan over the table; a flag that no row carries, or several bits at once, gives null.
const SettingItem* SettingItemFor(uint32_t flag) {
  for (const SettingItem& item : kItems) {
    if (item.flag == flag) return &item;
  }
  return nullptr;
}

// A model whose settings are not of the instrument kind saves nothing. Otherwise the version picks
// the flag set: with olderBelowVersion 200, version 150 gives olderSaveFlags and version 200 gives
// saveFlags.
uint32_t InstrumentSaveFlags(int typeCode, uint32_t version) {
  const InstrumentModel& model = InstrumentModelOf(typeCode);
  if (model.settings != SettingsKind::kInstrument) return 0;
  return version < model.olderBelowVersion ? model.olderSaveFlags : model.saveFlags;
}

// The cast lets the shared non-const accessor serve a const record; the span handed back is
// read-only, so nothing is written through it.
std::span<const char> SettingText(const InstrumentSettings& settings, const SettingItem& item,
                                  size_t entry) {
  // The accessors are shared with the writers; this view only reads.
  return item.text(const_cast<InstrumentSettings&>(settings), entry);
}

int32_t SettingNumber(const InstrumentSettings& settings, const SettingItem& item) {
  return *item.number(const_cast<InstrumentSettings&>(settings));
}

// An empty field has no room even for the terminator, so it is left as is. strnlen stops at size −
// 1, so a 12-character value in a 9-byte field copies 8 characters and puts the terminator at
// index 8. A null value stores the empty string.
void StoreSettingText(std::span<char> field, const char* value) {
  if (field.empty()) return;
  size_t length = value == nullptr ? 0 : strnlen(value, field.size() - 1);
  if (length > 0) std::memcpy(field.data(), value, length);
  field[length] = '\0';
}

// A null value holds nothing and gives false. Bytes are compared unsigned, so bytes from 0x80 up
// pass, while tab (0x09) counts as a control character.
bool HoldsControlCharacter(const char* value) {
  for (const char* c = value; c != nullptr && *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}
