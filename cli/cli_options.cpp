/*
 * Registers the CLI11 options that several morvbsl commands share and works out where their
 * per-user files live. Each Add function binds an option to a variable the caller owns, and
 * kNotEmpty turns away empty values. NewSerialMistake must be called after parsing, because it
 * reads whether --new-serial was given. The path helpers build on DataFolder. OpenCliLog checks
 * the log path before opening it, and OpenCommandLog prints the reason when that check fails.
 */
#include "cli_options.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "files.h"
#include "updater_names.h"
#include "user_folders.h"

// CLI11 treats an empty returned text as a pass and any other text as the error message.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("needs a value") : std::string(); }, "", "not empty");

CLI::Option* AddPortOption(CLI::App* command, std::string* port, bool required) {
  CLI::Option* option = command->add_option("-p,--port", *port,
                                            "the instrument's serial port, e.g. /dev/ttyUSB0 or ttyUSB0 "
                                            "(\"morvbsl ports\" lists them)")
                            ->type_name("PORT")
                            ->check(kNotEmpty);
  // Left optional when the caller can fall back on an earlier choice of port.
  if (required) option->required();
  return option;
}

namespace {


}  // namespace

void AddLogOptions(CLI::App* command, LogOptions* options) {
  command->add_flag("-v,--verbose", options->verbose,
                    "log every exchange with the instrument, not only the failures");
  command->add_option("-l,--log", options->file,
                      "write the diagnostic log to FILE instead of \"" + LogFileName() + "\" in the data folder (" +
                          ProgramDataFolderIn(kUserDataFolderHint) + ")")
      ->type_name("FILE")
      ->check(kNotEmpty);
}

void AddNewSerialOption(CLI::App* command, std::string* serial) {
  command->add_option("--new-serial", *serial, "write SN (1 to 15 characters) as the instrument's serial number")
      ->type_name("SN");
}

std::string NewSerialMistake(const CLI::App& command, const std::string& serial) {
  constexpr size_t kSerialNumberCapacity = 15;
  // Empty when the option was not given at all; once given, "" or 16 characters are both mistakes.
  if (command.count("--new-serial") == 0 || (!serial.empty() && serial.size() <= kSerialNumberCapacity)) return {};
  return "the new serial number must have 1 to 15 characters";
}

void AddJsonOption(CLI::App* command, bool* json, const char* what) {
  command->add_flag("--json", *json, std::string("print ") + what + " as JSON (fields in the README)");
}

std::string DataFolder() { return ProgramDataFolderIn(UserDataFolder()); }

std::string SudoUsersDataFile(const std::string& name) {
  const char* user = std::getenv("SUDO_USER");
  if (user == nullptr || *user == '\0') return {};
  const std::string userDataFolder = DefaultUserDataFolderOf(user);
  // When the sudo user's folder is the same as the current one, there is no other file to point
  // at.
  if (userDataFolder.empty() || ProgramDataFolderIn(userDataFolder) == DataFolder()) return {};
  const std::string path = Utf8FromPath(PathFromUtf8(ProgramDataFolderIn(userDataFolder)) / PathFromUtf8(name));
  // Only a regular file is named; any other kind of entry gives an empty text.
  return PathKindAt(path) == PathKind::kRegularFile ? path : std::string();
}

std::string DefaultLogPath() { return Utf8FromPath(PathFromUtf8(DataFolder()) / PathFromUtf8(LogFileName())); }

std::string LogPath(const LogOptions& options) {
  return options.file.empty() ? DefaultLogPath() : options.file;
}

MorvLog* OpenCliLog(const LogOptions& options, std::string* error) {
  namespace fs = std::filesystem;
  const std::string path = LogPath(options);
  const fs::path folder = PathFromUtf8(path).parent_path();
  std::error_code failed;
  // The error_code overload reports a failure in failed instead of throwing.
  if (!folder.empty()) fs::create_directories(folder, failed);
  if (failed) {
    *error = "cannot create the log folder " + Utf8FromPath(folder) + ": " + failed.message();
    return nullptr;
  }
  // The log would drop every line rather than write through a link: say so now.
  const fs::file_status standing = fs::symlink_status(PathFromUtf8(path), failed);
  if (fs::is_symlink(standing)) {
    *error = "the log file " + path + " is a symbolic link, and the log never follows one";
    return nullptr;
  }
  // A device (such as /dev/null) takes no log: the command goes on without one.
  if (fs::exists(standing) && !fs::is_regular_file(standing) && !fs::is_character_file(standing)) {
    *error = "the log file " + path + " is not a regular file";
    return nullptr;
  }
  return ErrorLogOpen(path.c_str(), options.verbose ? LOG_VERBOSE : LOG_ERROR, false);
}

MorvLog* OpenCommandLog(const char* command, const LogOptions& options) {
  std::string error;
  MorvLog* log = OpenCliLog(options, &error);
  // The message is printed here, so the caller only has to check for null.
  if (log == nullptr) std::fprintf(stderr, "morvbsl %s: %s\n", command, error.c_str());
  return log;
}

void TellLogFile(const char* command, const std::string& path) {
  std::fprintf(stderr, "morvbsl %s: the log file is \"%s\"\n", command, path.c_str());
}
