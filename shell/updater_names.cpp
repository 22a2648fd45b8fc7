/*
 * Names the updater after the default type's display name, whatever firmware is opened, derives
 * the log name from that caption, and builds the settings path by joining a folder and file name.
 */
#include "updater_names.h"

#include <filesystem>

#include "identification.h"
#include "settings_file_names.h"

std::string WindowCaption(const std::string& instrumentName) { return instrumentName + " Firmware Updater"; }

std::string UpdaterCaption() { return WindowCaption(InstrumentModelOf(kDefaultTypeCode).displayName); }

std::string LogFileName() { return UpdaterCaption() + ".errors.txt"; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  constexpr char kSeparator = std::filesystem::path::preferred_separator;
  if (folder.empty()) return name;
  // A root folder or one given with its separator already ends in one.
  if (folder.back() == kSeparator || folder.back() == '/') return folder + name;
  // An empty folder gives the bare name, and a folder ending in either separator is not given a
  // second one, so "data" and "x.ini" become "data/x.ini" on POSIX.
  return folder + kSeparator + name;
}

std::string SettingsFilePath(const std::string& folder, const std::string& instrumentName) {
  return JoinPath(folder, SettingsFileName(instrumentName));
}
