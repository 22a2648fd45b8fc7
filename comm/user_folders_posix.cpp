// POSIX back end of the user's folders: the XDG base directories, and the
// options store as an INI file.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "user_folders.h"

namespace {

// The user's folder for configuration: $XDG_CONFIG_HOME, else ~/.config;
// empty when there is neither.
std::string UserConfigFolder() {
  // Only an absolute $XDG_CONFIG_HOME counts; a relative one falls through to $HOME. With neither,
  // the result is empty, so OptionsStorePath becomes a relative path.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return (std::filesystem::path(home) / ".config").string();
  }
  return {};
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // Once a first non-blank exists, a last one does too, so the length is at least 1.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value as the store writes it: plain, or in double quotes with backslash escapes.
std::string Unquote(const std::string& value) {
  // Text shorter than two characters, or not quoted at both ends, comes back as it stands.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string text;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // A backslash is dropped and the next character kept as it is, so "a\"b" in quotes gives a"b
    // and \n gives n. A backslash just before the closing quote is kept.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace

const char* const kUserDataFolderHint = "~/.local/share";

std::string UserDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return (std::filesystem::path(home) / ".local" / "share").string();
  }
  // With no usable $HOME either, the current folder is used; if even that fails, current_path
  // gives an empty path and so an empty string.
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

std::string DefaultUserDataFolderOf(const std::string& user) {
  // sysconf gives -1 when the system sets no size; 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // An unknown user, a failed lookup or a home that is not absolute all give an empty string.
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return (std::filesystem::path(found->pw_dir) / ".local" / "share").string();
}

std::string OptionsStorePath() {
  return (std::filesystem::path(UserConfigFolder()) / kOptionsStoreOrganization /
          (std::string(kOptionsStoreApplication) + ".conf"))
      .string();
}

std::map<std::string, std::string> ReadOptionsStore(const std::vector<std::string>& names) {
  std::map<std::string, std::string> values;
  // A missing or unreadable file reads as no lines, so the map comes back empty.
  std::ifstream in(OptionsStorePath());
  std::string line;
  // Lines before any section header are skipped, and each header switches matching on only for
  // [General] until the next header.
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
    for (const std::string& name : names) {
      // Keys are compared after trimming, so "name = value" matches "name". A later line for the
      // same key replaces the earlier value.
      if (key == name) values[name] = Unquote(Trim(line.substr(equals + 1)));
    }
  }
  return values;
}
