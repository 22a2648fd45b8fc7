#include "options_store.h"

#include <filesystem>
#include <fstream>

#include "stored_options.h"

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value as the store writes it: plain, or in double quotes with backslash escapes.
std::string Unquote(const std::string& value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string text;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace

StoredOptions ReadStoredOptions(const std::string& path) {
  StoredOptions options;
  std::ifstream in(path);
  std::string line;
  bool general = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line.front() == '[') {
      general = line == "[General]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!general || equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Unquote(Trim(line.substr(equals + 1)));
    if (key == kFindAllCommsOption) options.findAllComms = StoredFlagIsOn(value);
    if (key == kVerboseLogOption) options.verboseLog = StoredFlagIsOn(value);
    if (key == kCommPortOption) options.commPort = value;
  }
  return options;
}
