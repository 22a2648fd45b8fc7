// Options several morvbsl commands share (the port, the diagnostic log,
// --json) and the places of the per-user files they use.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "morv_log.h"

// The diagnostic log every command that talks to an instrument writes.
struct LogOptions {
  std::string file;  // --log, empty for the default place
  bool verbose = false;
};

// -p,--port PORT; required unless an earlier choice can stand in for it.
CLI::Option* AddPortOption(CLI::App* command, std::string* port, bool required);
// -l,--log FILE and -v,--verbose.
void AddLogOptions(CLI::App* command, LogOptions* options);
// --new-serial SN, and its mistake (empty, or longer than the instrument's
// field) when it was given one, else an empty text.
void AddNewSerialOption(CLI::App* command, std::string* serial);
std::string NewSerialMistake(const CLI::App& command, const std::string& serial);
// --json, with what it prints.
void AddJsonOption(CLI::App* command, bool* json, const char* what);

// Refuses an empty value ("--port ''"), which would otherwise mean "none".
extern const CLI::Validator kNotEmpty;

// The per-user data folder the window also uses: $XDG_DATA_HOME (else
// ~/.local/share) + "Morvane/MorvBSL" (user_folders.h).
std::string DataFolder();

// When morvbsl runs through sudo: name in the per-user data folder that the
// user who ran sudo has by default, if a file stands there (it is only looked
// at, never read); else empty.
std::string SudoUsersDataFile(const std::string& name);

// The diagnostic log's default place: the per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share) + "Morvane/MorvBSL/", named after the
// updater's window caption with ".errors.txt".
std::string DefaultLogPath();

// The log --log names, or the default one.
std::string LogPath(const LogOptions& options);

// Opens LogPath(options) (creating its folder), at LOG_VERBOSE with
// --verbose, else LOG_ERROR. Null with a message in error when the folder
// can't be created.
MorvLog* OpenCliLog(const LogOptions& options, std::string* error);
// OpenCliLog for a command that tells its failures on the error stream: null
// after "morvbsl COMMAND: <why>" was printed.
MorvLog* OpenCommandLog(const char* command, const LogOptions& options);

// The last line of a failed command: where its log is.
void TellLogFile(const char* command, const std::string& path);
