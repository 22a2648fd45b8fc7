// What a settings file written by this program carries after its settings:
// the record of the run that wrote it (which instrument, on which port, from
// when, how far the run got) and a check line over everything before it.
// Readers that know only the settings lines still read such a file as before;
// this program uses the trailer to tell a pending restore from a plain backup,
// to match a file to its own instrument, and to tell a whole file from a
// damaged one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How far the run that wrote a file got.
enum class RunStage {
  kUnknown,  // no record: a file of an earlier version, or written by hand
  kSaved,    // backed up; nothing erased yet: the file is a backup, not a pending restore
  kErasing,  // the loader was told to erase: the instrument needs this file back
};

struct RunRecord {
  std::string port;      // the port the run began on
  std::string serial;    // the instrument's serial number then (empty when it has none)
  std::string firmware;  // what it answered to the identification, e.g. "LB60 1.50"
  std::string image;     // the image the run was writing, e.g. "LB60 2.00"
  std::string began;     // local time the run began, "YYYY-MM-DD HH:MM:SS"
  RunStage stage = RunStage::kUnknown;
};

// The trailer's lines for a file whose settings text is settingsText: the
// record, then the check line over settingsText and the record.
std::string SettingsFileTrailer(std::string_view settingsText, const RunRecord& record);

// What a kept file's text tells of itself.
struct KeptFileState {
  RunRecord record;            // stage kUnknown when the file has no record
  bool hasCheck = false;       // it carries a check line
  bool checkMatches = false;   // ... and the text before it is what was written
  // Keys of settings lines that can't be what the writer wrote: cut short, or
  // holding a control character. Their values are not to be restored.
  std::vector<std::string> damaged;
  // Keys the writer always writes for the type that the file lacks.
  std::vector<std::string> missing;

  bool Whole() const { return damaged.empty() && missing.empty() && (!hasCheck || checkMatches); }
};

// Inspects a kept settings file of typeCode (its type line already checked).
KeptFileState InspectSettingsFile(int typeCode, std::string_view text);

// text without the lines of the given keys, so that a damaged value is never
// read as a setting.
std::string WithoutKeys(std::string_view text, const std::vector<std::string>& keys);

// text without its trailer lines.
std::string WithoutTrailer(std::string_view text);

// The stage's word in the file, and back.
const char* RunStageWord(RunStage stage);
