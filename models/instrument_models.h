// The model table: one row per instrument type code, holding everything the
// updater does differently for a type (its identification, the steps of its
// update, its loader's memory map, how its data is erased and its clock set,
// which settings it keeps and how its settings file reads, and its notices).
// Every layer reads a type's properties from its row; adding a type is adding
// a row here (and its model to the simulator, which keeps its own table).
#pragma once

#include <cstdint>

#include "setting_bits.h"

inline constexpr int kInstrumentTypeCount = 17;  // codes 0 (unknown) to 16
inline constexpr uint32_t kNeverSupported = UINT32_MAX;
// The instrument type this build serves; the built-in image belongs to it.
inline constexpr int8_t kDefaultTypeCode = 8;

// How DPEraseData erases an instrument's stored data.
enum class EraseKind : uint8_t {
  kNone,          // it can't: -13
  kLoggerErase,   // the loggers' erase (identity check, then "yes")
  kYesCommand,    // "yes" alone
};

// Whether and how the update sets the instrument's clock.
enum class ClockKind : uint8_t {
  kNone,
  kLoggerClock,  // the loggers' clock command
  kSeconds,      // "set -sec" with the seconds since 2000
};

// Which settings the type keeps and which file format carries them.
enum class SettingsKind : uint8_t {
  kNone,        // nothing to save: -13
  kLogger,      // a LoggerSettings record, item bits (kItem...)
  kInstrument,  // InstrumentSettings, setting bits (kSet...)
};

struct CalibrationNotice {
  const char* text;
  const char* title;
};

// Designated initializers name what a row sets; the defaults are the values
// most types share (the classic loader's memory map among them).
struct InstrumentModel {
  // Identification.
  int8_t typeCode = 0;
  const char* prefix = "";  // the word the firmware reports (upper case); firmware file names start with it
  const char* displayName = "";
  // Lowest version (major*100 + minor*10 + patch) this updater may update;
  // kNeverSupported marks types that are recognised but refused.
  uint32_t minVersion = 0;
  uint32_t rebootMs = 0;
  // The update's steps.
  bool saveSettings = false;
  bool eraseData = false;  // the old data is erased after the update
  bool checkBattery = false;
  bool accessLogin = false;
  bool postWithInit = false;
  bool calibrationNotice = false;  // a notice follows every successful update
  // The loader's memory map and line speed.
  uint32_t flashStart = 0x1100;
  uint32_t flashEnd = 0xF9FF;
  bool newerLoaderFamily = false;  // five-digit addresses
  uint32_t infoStart = 0x1000;
  uint32_t infoSegments = 2;
  uint32_t infoSegmentSize = 128;
  uint32_t loaderBaud = 9600;
  // Operations that differ by type.
  EraseKind erase = EraseKind::kNone;
  ClockKind clock = ClockKind::kNone;
  // The shell warns at start-up that the update erases the stored
  // measurements. Not the erase step: the old loggers (1, 2) lose their data
  // to the firmware update itself.
  bool updateErasesData = false;
  // Settings.
  SettingsKind settings = SettingsKind::kNone;
  uint32_t saveFlags = 0;  // what DPSaveInfo collects
  // What DPSaveInfo collects from firmware older than olderBelowVersion.
  uint32_t olderSaveFlags = 0;
  uint32_t olderBelowVersion = 0;
  uint32_t fileFlags = 0;  // the settings its settings file is read for
  // The file's type line when it is not the prefix (a logger's class name).
  const char* fileTypeName = nullptr;
  // What a logger record read from a file can do: what the first firmware
  // that has every item of the file can do.
  uint32_t fileCapabilities = 0;
  bool filePortKeys = false;      // older files carry the ports under keys of their own
  bool selectSensorBeforeSave = false;  // reports the settings of sensor 0 only
  bool serialInConfig = false;  // its config carries its serial number's character codes
  // Shown after a successful update when calibrationNotice is set or the
  // instrument came back uncalibrated; null: nothing is shown.
  const CalibrationNotice* notice = nullptr;
};

// Rows for codes 0 to 16 in code order, then a row whose prefix is "END".
extern const InstrumentModel kInstrumentModels[kInstrumentTypeCount + 1];

// The row of a type code, or the row of code 0 for a code outside the table.
const InstrumentModel& InstrumentModelOf(int typeCode);

// The type code whose prefix equals word (compared upper-cased), or 0.
int8_t TypeCodeForPrefix(const char* word);
