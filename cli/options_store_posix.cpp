/*
 * Finds the window's options file on POSIX and reads it with ReadStoredOptions.
 */
#include <cstdlib>
#include <filesystem>

#include "options_store.h"

std::string OptionsStorePath() {
  namespace fs = std::filesystem;
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = fs::path(home) / ".config";
  }
  // A relative XDG_CONFIG_HOME is passed over, and with neither variable usable base stays empty,
  // so the path is relative to the working directory.
  return (base / "Morvane Devices, Inc" / "MorvBSL.conf").string();
}

StoredOptions ReadWindowOptions() { return ReadStoredOptions(OptionsStorePath()); }
