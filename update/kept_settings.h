// Which kept settings file belongs to the instrument in front of a run.
// Settings go back only into the instrument they came from: a kept file is
// matched by what its run recorded (port, serial number, model, the image it
// was writing, how far it got), never by model alone. What can't be proven is
// left to the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings_file_format.h"
#include "settings_file_trailer.h"

// One kept file that may hold the settings of the instrument at hand.
struct KeptSettingsFile {
  std::string path;
  int typeCode = 0;  // the model its type line names
  RunRecord record;
  SettingsFileContent content;
};

// Reads the kept file at path: false when it is no readable settings file of
// any model.
bool ReadKeptSettingsFile(const std::string& path, KeptSettingsFile* kept);

// The settings files in folder whose runs erased something and never put the
// settings back (pending restores), of every model, and those of typeCode
// without a record (from an earlier version), by path.
std::vector<KeptSettingsFile> PendingSettingsFiles(const std::string& folder, int typeCode);

enum class KeptMatch {
  kProven,   // the file is this instrument's
  kOther,    // the file is another instrument's (another serial number)
  kUnproven, // it may be, but nothing proves it
  kBackup,   // the file's run erased nothing: a backup, not a pending restore
};

// What the instrument at hand told (healthy, in its shell).
struct InstrumentAtHand {
  std::string port;
  int typeCode = 0;
  std::string firmware;  // its identification, e.g. "LB60 2.00"
  SettingsFileContent settings;  // what it holds now
};

// Whether kept is the file of the instrument at hand. Another's when the
// serial numbers differ or a setting the instrument holds differs from the
// file's (for a backup, where no serial number says it is this one's); a
// backup when its run erased nothing. Proven only when both
// serial numbers are known and equal, or (a serial number unknown) the run
// that wrote the file began on this port and the instrument runs what that
// run found or what it wrote.
KeptMatch MatchKeptFile(const KeptSettingsFile& kept, const InstrumentAtHand& instrument);

// Whether a setting the instrument holds differs from kept's (an erased
// value proves nothing either way).
bool HoldsOtherSettings(const KeptSettingsFile& kept, const InstrumentAtHand& instrument);

// Whether kept holds a value of a setting the instrument at hand has lost
// (holds empty or erased): else there is nothing to take from it.
bool FillsLostSettings(const KeptSettingsFile& kept, const InstrumentAtHand& instrument);

// A line that tells the user which file and run it is.
std::string DescribeKeptFile(const KeptSettingsFile& kept);
