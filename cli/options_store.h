// The options the window keeps between runs, read without the toolkit from
// where this platform stores them (user_folders.h), so that the command line
// starts from the same choices.
#pragma once

#include <optional>
#include <string>

struct StoredOptions {
  bool findAllComms = false;
  bool verboseLog = false;
  std::optional<std::string> commPort;  // none when never stored
};

// The window's options; a missing store or value gives the defaults, and
// on/off values read as in the window (StoredFlagIsOn).
StoredOptions ReadWindowOptions();
