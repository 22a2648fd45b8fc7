// The text of the settings file: a header line, an empty line and one
// key="value" line per setting, every line ending in CR LF. Loggers and the
// other instruments each have their own keys; the model table says which
// types have a file of which kind and what it carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instrument_settings.h"
#include "logger_settings.h"

inline constexpr const char* kSettingsFileHeader =
    "***** Auto-Generated Settings File -- DO NOT EDIT *****";

// The settings one file carries. For a logger: its record, whose valid flags
// say which values are held. For an instrument: its settings and the flags of
// the values held.
struct SettingsFileContent {
  LoggerSettings logger;
  InstrumentSettings settings;
  uint32_t collectedFlags = 0;
};

bool IsLoggerType(int typeCode);
bool IsInstrumentType(int typeCode);

// The file text for an instrument of typeCode: 1, or -13 for a type without
// settings. A value not held is written empty.
int32_t FormatSettingsFile(int typeCode, const SettingsFileContent& content, std::string* text);

// The value of key in text: the key must start a line and be followed by =",
// and the value runs to the last double quote of that line (to the line's end
// without one). False when no line carries the key.
bool FindSettingValue(std::string_view text, std::string_view key, std::string_view* value);

// Reads the settings of typeCode from text into content, which keeps whatever
// the file does not name. A logger's valid flags become the bits found; an
// instrument's found bits are OR-ed into its collected flags. found receives
// the bits found. 1; -30 when the type line is not the one the writer writes
// for this type; -13 for a type without settings.
int32_t ParseSettingsFile(std::string_view text, int typeCode, SettingsFileContent* content,
                          uint32_t* found);

// True when every setting the file of typeCode carries is held alike (same
// flag, same value) in a and b.
bool SameFileSettings(int typeCode, const SettingsFileContent& a, const SettingsFileContent& b);

// Every key="value" line of a settings file, in order, as key and value.
std::vector<std::pair<std::string_view, std::string_view>> SettingsFileLines(std::string_view text);

// Settings an unfinished update left in its file, put back where the
// instrument lost them: every value of earlierText that current holds empty
// or at a value erased memory leaves (0, -1, 255, 65535, only 0xFF bytes) and
// that earlierText holds otherwise is taken into current; a value current
// holds otherwise (one the user set since) stays. taken receives the keys
// taken. 1; -30 when earlierText is not a file of typeCode; -13.
int32_t TakeLostSettings(int typeCode, std::string_view earlierText, SettingsFileContent* current,
                         std::vector<std::string>* taken);

// The keys of the settings in text whose values are longer than their
// fields: reading keeps only what fits, and whoever reads should say so.
std::vector<std::string> CutSettings(int typeCode, std::string_view text);

// What erased memory reads back as: nothing, numbers of all-0 or all-1 bits,
// or only erased bytes.
bool LooksErased(std::string_view value);

// The serial number the content holds (empty when none).
std::string_view HeldSerialNumber(int typeCode, const SettingsFileContent& content);
