// The options the window keeps between runs (its QSettings store, an INI file
// under ~/.config on Linux), read without the toolkit so that the command
// line starts from the same choices.
#pragma once

#include <optional>
#include <string>

struct StoredOptions {
  bool findAllComms = false;
  bool verboseLog = false;
  std::optional<std::string> commPort;  // none when never stored
};

// The store's file on POSIX: $XDG_CONFIG_HOME (else ~/.config) +
// "/Morvane Devices, Inc/MorvBSL.conf".
std::string OptionsStorePath();
// Reads a store file; a missing file or value gives the defaults, and on/off
// values read as in the window (StoredFlagIsOn).
StoredOptions ReadStoredOptions(const std::string& path);

// The window's options where this platform keeps them: the file above, or on
// Windows the registry key "Software\Morvane Devices, Inc\MorvBSL" of the
// current user (options_store_<platform>.cpp).
StoredOptions ReadWindowOptions();
