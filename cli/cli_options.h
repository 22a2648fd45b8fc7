// Options of the morvbsl commands: "--name value" and "--flag", plus the
// diagnostic log that every command writes (--log FILE, --verbose).
#pragma once

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "morv_log.h"

struct CliOptionSpec {
  const char* name;  // without the leading dashes
  bool takesValue;
};

struct CliOptions {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  bool Has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
  std::string Value(const std::string& name) const {
    auto found = values.find(name);
    return found != values.end() ? found->second : std::string();
  }
};

// The options every command accepts.
inline constexpr CliOptionSpec kLogOption{"log", true};
inline constexpr CliOptionSpec kVerboseOption{"verbose", false};

// Parses args against the accepted options. False with a message in error for an unknown
// option, a missing value, a repeated option or a stray argument.
bool ParseCliOptions(const std::vector<std::string>& args, std::initializer_list<CliOptionSpec> accepted,
                     CliOptions* options, std::string* error);

// The per-user data folder the window also uses: $XDG_DATA_HOME (else
// ~/.local/share) + "Morvane/MorvBSL".
std::string DataFolder();

// The diagnostic log's default place: the per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share) + "Morvane/MorvBSL/", named after the
// updater's window caption with ".errors.txt".
std::string DefaultLogPath();

// Opens the log named by --log or the default one (creating its folder), at
// LOG_VERBOSE with --verbose, else LOG_ERROR. Null with a message in error
// when the folder can't be created.
MorvLog* OpenCliLog(const CliOptions& options, std::string* error);
