// morvbsl restore: writes a kept settings file (the one an unfinished update
// left, or a dated backup) into the connected instrument, through the same
// restore an update ends with, and reports per setting what arrived.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "cli_parse.h"
#include "command_registry.h"
#include "connect_failure.h"
#include "morv_protocol.h"
#include "morv_status.h"
#include "settings_file.h"
#include "settings_restore.h"

namespace {

constexpr int kExitPartly = 1;
constexpr int kExitNoConnection = 11;

struct RestoreOptions {
  std::string port;
  std::string from;
  std::string newSerial;
  LogOptions log;
};

// Restores into the connected instrument; the exit status.
int Restore(Morv_protocol* protocol, const InstrumentIdentity& identity, const RestoreOptions& options) {
  const char* from = options.from.c_str();
  std::vector<RestoredSetting> report;
  const int32_t status = RestoreSettingsFile(
      protocol, from, options.newSerial.empty() ? nullptr : options.newSerial.c_str(), &report);
  if (status == kNotUnderstood || status == kTypeNotSupported) {
    std::fprintf(stderr, "morvbsl restore: \"%s\" holds no settings of a %s\n", from, identity.displayName);
    return kExitUsage;
  }
  for (const std::string& key : protocol->damagedSettings) {
    if (key == "check") {
      std::fprintf(stderr, "morvbsl restore: \"%s\" was changed after it was written\n", from);
    } else {
      std::fprintf(stderr, "morvbsl restore: %s is cut, missing or damaged in the file: not restored\n", key.c_str());
    }
  }
  if (report.empty() && status < 0 && protocol->damagedSettings.empty()) {
    std::fprintf(stderr, "morvbsl restore: the settings could not be written (error %d)\n", status);
    return kExitPartly;
  }
  for (const std::string& key : protocol->cutSettings) {
    std::fprintf(stderr, "morvbsl restore: the value of %s is longer than the setting can hold and was cut\n",
                 key.c_str());
  }
  // A file of the right type with nothing in it: nothing was lost, and nothing was written.
  if (report.empty()) std::fprintf(stderr, "morvbsl restore: \"%s\" held no settings: nothing was written\n", from);
  for (const RestoredSetting& setting : report) {
    if (setting.written) {
      std::printf("written  %s=\"%s\"\n", setting.key.c_str(), setting.wanted.c_str());
    } else {
      std::printf("FAILED   %s=\"%s\" (the instrument has \"%s\")\n", setting.key.c_str(), setting.wanted.c_str(),
                  setting.found.c_str());
    }
  }
  return status < 0 ? kExitPartly : 0;
}

int RunRestore(const CLI::App& command, const RestoreOptions& options) {
  if (const std::string mistake = NewSerialMistake(command, options.newSerial); !mistake.empty()) {
    return UsageError(command, mistake);
  }
  std::string text;
  if (int32_t status = ReadWholeFile(options.from.c_str(), &text); status < 0) {
    std::fprintf(stderr, "morvbsl restore: cannot read \"%s\": %s (error %d)\n", options.from.c_str(),
                 SettingsFileErrorText(status).c_str(), status);
    return kExitUsage;
  }

  MorvLog* log = OpenCommandLog("restore", options.log);
  if (log == nullptr) return kExitUsage;
  int exitStatus = 0;
  {
    Morv_protocol protocol(log);
    InstrumentIdentity identity;
    RunLock portLock;
    const int32_t status = ConnectForRestore(&protocol, options.port, &portLock, &identity);
    if (status <= 0) {
      std::fprintf(stderr, "morvbsl restore: %s\n", ConnectFailureText(status, options.port).c_str());
      exitStatus = kExitNoConnection;
    } else {
      exitStatus = Restore(&protocol, identity, options);
      DPDisconnect(&protocol, true);
    }
  }
  ErrorLogClose(log);
  if (exitStatus != 0) TellLogFile("restore", LogPath(options.log));
  return exitStatus;
}

CliRun DefineRestore(CLI::App* command) {
  auto options = std::make_shared<RestoreOptions>();
  AddPortOption(command, &options->port, true);
  command->add_option("-f,--from", options->from,
                      "the settings file to write: the one an unfinished update left, or a dated backup of it")
      ->type_name("FILE")
      ->required()
      ->check(kNotEmpty);
  AddNewSerialOption(command, &options->newSerial);
  AddLogOptions(command, &options->log);
  command->footer(
      "Prints each setting as written or FAILED, read back from the instrument.\n\n"
      "Exit status:\n"
      "  0  every setting of the file arrived (or the file held none)\n"
      "  1  some settings did not arrive\n"
      "  2  usage error, or a file that cannot be read or is not of the connected type\n"
      "  11 no connection to the instrument");
  return [command, options] { return RunRestore(*command, *options); };
}

const CliCommandRegistration kRestore{{
    "restore",
    "write a kept settings file (or a dated backup of one) into the instrument on PORT",
    DefineRestore,
}};

}  // namespace
