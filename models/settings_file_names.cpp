/*
 * Builds settings file names: a model's name plus the fixed ending, or that name with a tag of
 * safe characters put before the ending.
 */
#include "settings_file_names.h"

#include <cctype>

std::string SettingsFileName(std::string_view instrumentName) {
  return std::string(instrumentName) + std::string(kSettingsFileEnding);
}

std::string TaggedSettingsFile(const std::string& modelFile, std::string_view tag) {
  std::string safe;
  for (char c : tag) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  std::string base = modelFile;
  const size_t ending = kSettingsFileEnding.size();
  // Only a name that really ends in the ending loses it; "a.txt" with tag "7" gives "a.txt
  // 7.settings.txt".
  if (base.size() >= ending && base.compare(base.size() - ending, ending, kSettingsFileEnding) == 0) {
    base.resize(base.size() - ending);
  }
  return base + " " + safe + std::string(kSettingsFileEnding);
}
