// A kept settings file (the one an unfinished update left, or a dated backup)
// written into the connected instrument by hand, through the restore an
// update ends with: the window's "Restore Settings from File..." and
// morvbsl restore. One request in, one outcome back; the user is told only
// through the request's UpdateView.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings_restore.h"
#include "update_sequence.h"
#include "update_view.h"

struct RestoreRequest {
  std::string port;            // the port's name, as the engines open it
  std::string portLabel;       // its description in the boxes
  std::string caption;         // the updater's name in the boxes
  std::string instrumentName;  // the model the updater serves, in the texts
  std::string settingsFile;    // the file to write
  std::string newSerial;       // written in place of the file's; empty keeps it
  UpdateView* view = nullptr;
};

// How far a restore got.
enum class RestoreEnd {
  kFileUnreadable,  // the file could not be read; nothing else was done
  kNotConnected,    // no instrument's firmware answered on the port
  kRestored,        // the file went to the instrument, in whole or in part
};

struct RestoreOutcome {
  RestoreEnd end = RestoreEnd::kFileUnreadable;
  // The file's status, the connection's (DPConnect's, or kPortBusy while a
  // run holds the port), or RestoreSettingsFile's.
  int32_t status = 0;
  std::string instrument;                 // the connected instrument's model
  std::vector<RestoredSetting> settings;  // each setting sent, and whether it arrived
  std::vector<std::string> cut;           // values longer than their settings, sent shortened
  std::vector<std::string> damaged;       // keys cut, missing or damaged in the file: not sent
};

// Reads the file, connects to the instrument on the request's port while
// holding the port's run lock, writes the file and reads the instrument back,
// then shows the outcome in one box. The controls are disabled meanwhile and
// given back as they were. The engines' loader is not used.
RestoreOutcome RunRestore(const UpdateEngines& engines, const RestoreRequest& request);
