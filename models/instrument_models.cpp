/*
 * Holds one row per instrument type, indexed by type code, with the prefix that names the type, a
 * display name, the lowest supported version, the reboot time and the flags that drive saving,
 * erasing, clock setting and firmware loading. Settings masks built from kSet bits serve the
 * instrument rows and masks built from kItem bits serve the logger rows; each instrument row's
 * fileFlags adds kInstrumentFileAlways to what it saves. A compile-time check ties each row's
 * position to its code, so InstrumentModelOf can index the table directly. TypeCodeForPrefix maps
 * a word, case-insensitively, back to a code through the same rows.
 */
#include "instrument_models.h"

#include <cctype>
#include <cstring>

#include "logger_capabilities.h"

namespace {

using E = EraseKind;
using C = ClockKind;
using S = SettingsKind;

// A message and a short heading; the model's row points at it through .notice.
constexpr CalibrationNotice kTk3ProNotice = {
    "The calibration of your TK3 Pro is outdated or missing.\n\n"
    "Please contact Morvane or your authorized Morvane representative\n"
    "to have your TK3 Pro calibrated.",
    "TK3 Pro Calibration"};
// The row that uses this notice also sets calibrationNotice, and its text asks for recalibration
// and a settings reset after a firmware update.
constexpr CalibrationNotice kLumiBarNotice = {
    "Updating the firmware in your LumiBar LB-60 requires you to calibrate\n"
    "the internal sensors using the external sensor as a reference.\n\n"
    "Please see your LB-60 user manual for probe calibration instructions.\n\n"
    "Please also reset the Daylight Savings setting in your LumiBar LB-60.",
    "Please Calibrate Your LB-60"};
// Used the same way as the notice above, by a row that also sets calibrationNotice.
constexpr CalibrationNotice kStomaNotice = {
    "Updating the firmware in your Stoma Analyzer requires you to calibrate\n"
    "the the sensor head using the Morvane-supplied calibration plate.\n\n"
    "Please see the Stoma Analyzer user manual (version 7 or newer) for\n"
    "calibration instructions. The latest user manual is available for download from:\n"
    "https://www.morvane.com/support/literature",
    "Please Calibrate Your Analyzer"};

// The settings every instrument file carries besides those its type saves.
constexpr uint32_t kInstrumentFileAlways = kSetBuildNumber;

// Each mask below is what a model saves; its row's fileFlags is the same mask plus
// kInstrumentFileAlways, except where a row adds more.
constexpr uint32_t kHydrovaLiteSettings =
    kSetSerialNumber | kSetLanguage | kSetContrast | kSetFvals | kSetUvals | kSetHadjAndTau;
constexpr uint32_t kTk3ProSettings = kSetSerialNumber | kSetContrast | kSetUnitsNumber | kSetAdc | kSetSample;
constexpr uint32_t kLumiBarSettings = kSetAdccal | kSetLocation | kSetChai | kSetExternalCalibration;
// The newer set extends the older one; the row that uses it saves only kLumiBarSettings below
// version 200. For example, version 150 saves four groups and version 200 saves seven.
constexpr uint32_t kLumiBar2Settings = kLumiBarSettings | kSetSerialNumber | kSetContrast | kSetConfig;
constexpr uint32_t kStomaSettings = kSetSerialNumber | kSetContrast | kSetFvals | kSetUnitsNumber;
constexpr uint32_t kMoistrakSettings = kSetSerialNumber | kSetAdccal | kSetWtoffset | kSetP1offset | kSetAuto |
                                       kSetWtfactory | kSetSys;
// Only two groups; this model's row also sets accessLogin.
constexpr uint32_t kHydrovaTier3Settings = kSetAdccal | kSetConfig;
constexpr uint32_t kVcdSettings = kSetName | kSetSerialNumber;
constexpr uint32_t kHandReadSettings = kSetName | kSetSerialNumber | kSetContrast | kSetAdc15 | kSetAdc30 |
                                       kSetCalibrations | kSetUnitsText;
// Its row's files add kSetHadjAndTau, which this mask leaves out.
constexpr uint32_t kHydrova4Settings =
    kSetSerialNumber | kSetConfig | kSetUserEntries | kSetEquations | kSetTadj;
constexpr uint32_t kMoistrakBSettings = kSetSerialNumber | kSetConfig;

// Logger masks use kItem bits rather than kSet bits; what a logger saves and what its file holds
// differ, so each has its own mask.
constexpr uint32_t kRk2bSettings =
    kItemName | kItemSerialNumber | kItemIdentity | kItemWake | kItemPorts | kItemPadc | kItemBuildNumber;
// Saves the radio group, while the Rk20 file holds the radio channel and sub-channel instead.
constexpr uint32_t kRk20Settings = kItemName | kItemSerialNumber | kItemIdentity | kItemTrait | kItemWake |
                                   kItemPorts | kItemPadc | kItemDataParameter | kItemRmode | kItemRadioGroup |
                                   kItemAdc30 | kItemAdc15 | kItemBuildNumber;
constexpr uint32_t kRelayCenterSettings = kItemName | kItemSerialNumber | kItemIdentity | kItemDataParameter |
                                          kItemRadioChannel | kItemRadioSubChannel | kItemBuildNumber;

// Unlike the save mask, the file mask leaves out kItemIdentity.
constexpr uint32_t kRk2bFile =
    kItemName | kItemSerialNumber | kItemWake | kItemPadc | kItemPorts | kItemBuildNumber;
constexpr uint32_t kRk20File = kItemName | kItemSerialNumber | kItemWake | kItemPadc | kItemPorts | kItemAdc15 |
                               kItemAdc30 | kItemBuildNumber | kItemDataParameter | kItemRmode |
                               kItemRadioChannel | kItemRadioSubChannel;
// Has neither kItemIdentity nor kItemBuildNumber, both of which the relay center's save mask
// holds.
constexpr uint32_t kRelayCenterFile =
    kItemName | kItemSerialNumber | kItemRadioChannel | kItemRadioSubChannel | kItemDataParameter;

}  // namespace

// clang-format off
constexpr InstrumentModel kInstrumentModels[kInstrumentTypeCount + 1] = {
  {.typeCode = 0, .prefix = "UNKNOWN", .displayName = "UNKNOWN", .minVersion = kNeverSupported, .rebootMs = 7000},
  {.typeCode = 1, .prefix = "RK2", .displayName = "Rk2", .minVersion = kNeverSupported, .rebootMs = 1000,
   .saveSettings = true, .checkBattery = true, .postWithInit = true,
   .clock = C::kLoggerClock, .updateErasesData = true},
  {.typeCode = 2, .prefix = "RK2B", .displayName = "Rk2b", .minVersion = 0, .rebootMs = 1000,
   .saveSettings = true, .checkBattery = true, .postWithInit = true,
   .erase = E::kLoggerErase, .clock = C::kLoggerClock, .updateErasesData = true,
   .settings = S::kLogger, .saveFlags = kRk2bSettings, .fileFlags = kRk2bFile, .fileTypeName = "Rk2b",
   .fileCapabilities = CapabilitiesAt(kRk2bCapabilities, kRk2bSteps, 204), .filePortKeys = true},
  {.typeCode = 3, .prefix = "RK20", .displayName = "Rk20", .minVersion = 103, .rebootMs = 6000,
   .saveSettings = true, .eraseData = true, .checkBattery = true, .postWithInit = true,
   .erase = E::kLoggerErase, .clock = C::kLoggerClock, .updateErasesData = true,
   .settings = S::kLogger, .saveFlags = kRk20Settings, .fileFlags = kRk20File, .fileTypeName = "Rk20",
   .fileCapabilities = CapabilitiesAt(kRk20Capabilities, kRk20Steps, 114)},
  {.typeCode = 4, .prefix = "RQ", .displayName = "RelayCenter", .minVersion = 105, .rebootMs = 6000,
   .saveSettings = true, .eraseData = true, .checkBattery = true, .postWithInit = true,
   .erase = E::kLoggerErase, .updateErasesData = true,
   .settings = S::kLogger, .saveFlags = kRelayCenterSettings, .fileFlags = kRelayCenterFile,
   .fileTypeName = "RelayCenter", .fileCapabilities = CapabilitiesAt(kRelayCenterCapabilities, kRelayCenterSteps, 109)},
  {.typeCode = 5, .prefix = "NQ", .displayName = "NetCollect", .minVersion = kNeverSupported, .rebootMs = 4000,
   .saveSettings = true, .eraseData = true, .postWithInit = true, .updateErasesData = true},
  {.typeCode = 6, .prefix = "HLITE", .displayName = "Hydrova Lite", .minVersion = 118, .rebootMs = 8500,
   .saveSettings = true, .accessLogin = true,
   .settings = S::kInstrument, .saveFlags = kHydrovaLiteSettings,
   .fileFlags = kHydrovaLiteSettings | kInstrumentFileAlways},
  {.typeCode = 7, .prefix = "TQ", .displayName = "TK3 Pro", .minVersion = 0, .rebootMs = 7000,
   .saveSettings = true, .eraseData = true, .checkBattery = true,
   .erase = E::kYesCommand, .clock = C::kLoggerClock, .updateErasesData = true,
   .settings = S::kInstrument, .saveFlags = kTk3ProSettings, .fileFlags = kTk3ProSettings | kInstrumentFileAlways,
   .notice = &kTk3ProNotice},
  {.typeCode = 8, .prefix = "LB60", .displayName = "LumiBar LB-60", .minVersion = 150, .rebootMs = 7000,
   .saveSettings = true, .eraseData = true, .calibrationNotice = true,
   .erase = E::kYesCommand, .clock = C::kSeconds, .updateErasesData = true,
   .settings = S::kInstrument, .saveFlags = kLumiBar2Settings, .olderSaveFlags = kLumiBarSettings,
   .olderBelowVersion = 200, .fileFlags = kLumiBar2Settings | kInstrumentFileAlways, .notice = &kLumiBarNotice},
  {.typeCode = 9, .prefix = "SQ", .displayName = "Stoma Analyzer", .minVersion = 0, .rebootMs = 7000,
   .saveSettings = true, .eraseData = true, .checkBattery = true, .calibrationNotice = true,
   .erase = E::kYesCommand, .clock = C::kLoggerClock, .updateErasesData = true,
   .settings = S::kInstrument, .saveFlags = kStomaSettings, .fileFlags = kStomaSettings | kInstrumentFileAlways,
   .notice = &kStomaNotice},
  {.typeCode = 10, .prefix = "VELDA-TE", .displayName = "Digital Sensor", .minVersion = 0, .rebootMs = 1000},
  {.typeCode = 11, .prefix = "MTIG", .displayName = "Moistrak IG", .minVersion = 0, .rebootMs = 2000,
   .saveSettings = true, .eraseData = true,
   .erase = E::kYesCommand, .clock = C::kSeconds, .updateErasesData = true,
   .settings = S::kInstrument, .saveFlags = kMoistrakSettings,
   .fileFlags = kMoistrakSettings | kInstrumentFileAlways},
  {.typeCode = 12, .prefix = "HT3", .displayName = "Hydrova Tier 3", .minVersion = 351, .rebootMs = 2000,
   .saveSettings = true, .accessLogin = true,
   .settings = S::kInstrument, .saveFlags = kHydrovaTier3Settings,
   .fileFlags = kHydrovaTier3Settings | kInstrumentFileAlways},
  {.typeCode = 13, .prefix = "VCD", .displayName = "VCD", .minVersion = 0, .rebootMs = 7000,
   .saveSettings = true, .checkBattery = true,
   .settings = S::kInstrument, .saveFlags = kVcdSettings, .fileFlags = kVcdSettings | kInstrumentFileAlways},
  {.typeCode = 14, .prefix = "HQ", .displayName = "HandRead", .minVersion = 0, .rebootMs = 2000,
   .saveSettings = true, .eraseData = true, .checkBattery = true,
   .erase = E::kYesCommand, .clock = C::kLoggerClock, .updateErasesData = true,
   .settings = S::kInstrument, .saveFlags = kHandReadSettings,
   .fileFlags = kHandReadSettings | kInstrumentFileAlways},
  // The Hydrova 4's files also carry hadj and tau, which it does not save.
  {.typeCode = 15, .prefix = "HVS4", .displayName = "Hydrova 4", .minVersion = 0, .rebootMs = 4000,
   .saveSettings = true, .eraseData = true, .accessLogin = true,
   .flashStart = 0x2100, .flashEnd = 0x1FF00, .newerLoaderFamily = true, .infoSegments = 3, .infoSegmentSize = 64,
   .loaderBaud = 57600,
   .erase = E::kYesCommand, .clock = C::kSeconds, .updateErasesData = true,
   .settings = S::kInstrument, .saveFlags = kHydrova4Settings,
   .fileFlags = kHydrova4Settings | kSetHadjAndTau | kInstrumentFileAlways,
   .selectSensorBeforeSave = true, .serialInConfig = true},
  {.typeCode = 16, .prefix = "MTIG2", .displayName = "Moistrak B", .minVersion = 0, .rebootMs = 4000,
   .saveSettings = true, .eraseData = true,
   .flashStart = 0x5C00, .flashEnd = 0x3BFFF, .newerLoaderFamily = true, .infoStart = 0x1800, .infoSegments = 3,
   .loaderBaud = 57600,
   .erase = E::kYesCommand, .clock = C::kLoggerClock, .updateErasesData = true,
   .settings = S::kInstrument, .saveFlags = kMoistrakBSettings,
   .fileFlags = kMoistrakBSettings | kInstrumentFileAlways},
  {.typeCode = -1, .prefix = "END", .displayName = "", .minVersion = kNeverSupported, .rebootMs = 0,
   .flashStart = 0, .flashEnd = 0, .infoStart = 0, .infoSegments = 0, .infoSegmentSize = 0, .loaderBaud = 0},
};
// clang-format on

namespace {

// Checks only rows 0 to kInstrumentTypeCount - 1; the END row with code -1 sits just past them.
// Because the table holds exactly kInstrumentTypeCount + 1 initializers, a missing, extra or
// reordered row fails either this check or the array's size at compile time.
constexpr bool RowsInCodeOrder() {
  for (int code = 0; code < kInstrumentTypeCount; ++code) {
    if (kInstrumentModels[code].typeCode != code) return false;
  }
  return true;
}
static_assert(RowsInCodeOrder(), "the row of type code n must be row n");

// Bounds the upper-case copy in TypeCodeForPrefix; every prefix in the table is far shorter.
constexpr size_t kLongestPrefix = 32;

}  // namespace

// Any code outside 0 to kInstrumentTypeCount - 1, including the END row's -1, yields the UNKNOWN
// row, so callers always get a usable row and never the END row. For example,
// InstrumentModelOf(17) returns row 0.
const InstrumentModel& InstrumentModelOf(int typeCode) {
  if (typeCode < 0 || typeCode >= kInstrumentTypeCount) return kInstrumentModels[0];
  return kInstrumentModels[typeCode];
}

// The result is 0 (unknown) for null, for an over-long word and for a word that matches no prefix.
int8_t TypeCodeForPrefix(const char* word) {
  if (word == nullptr) return 0;
  // Zero-filled, so the copied characters are always terminated without writing one explicitly.
  char upper[kLongestPrefix + 1] = {};
  size_t length = std::strlen(word);
  // A word longer than the buffer cannot equal any prefix, so it is rejected before it is copied.
  if (length > kLongestPrefix) return 0;  // longer than any prefix
  for (size_t i = 0; i < length; ++i) {
    // The cast keeps std::toupper defined for bytes above 0x7F.
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  }
  // Starts at 1 so that "UNKNOWN" never matches, and stops before the END row. The comparison is
  // exact: "rk2b" gives 2, while "RK2B1" matches nothing even though it starts with a prefix.
  for (int code = 1; code < kInstrumentTypeCount; ++code) {
    if (std::strcmp(upper, kInstrumentModels[code].prefix) == 0) return static_cast<int8_t>(code);
  }
  // The same value as row 0's type code, so it can be passed to InstrumentModelOf unchanged.
  return 0;
}
