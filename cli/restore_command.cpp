// morvbsl restore: writes a kept settings file (the one an unfinished update
// left, or a dated backup) into the connected instrument, through the flow the
// window's "Restore Settings from File..." runs, and reports per setting what
// arrived.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "cli_parse.h"
#include "command_registry.h"
#include "connect_failure.h"
#include "identification.h"
#include "morv_protocol.h"
#include "morv_status.h"
#include "restore_run.h"
#include "settings_file.h"
#include "update_view.h"
#include "updater_names.h"

namespace {

// Some settings did not arrive, or none could be written and the status is negative.
constexpr int kExitPartly = 1;
// The connection to the instrument failed, as the footer's 11 says.
constexpr int kExitNoConnection = 11;

struct RestoreOptions {
  std::string port;
  std::string from;
  std::string newSerial;
  LogOptions log;
};

// The terminal tells a restore from its outcome, setting by setting, on its
// own streams: the window's status line, controls and boxes have no place here.
class RestoreTerminalView : public UpdateView {
 public:
  // Every call is dropped: only the outcome is told, by Report after the run.
  void SetStatusText(const std::string&) override {}
  void ShowStatusText(bool) override {}
  void SetProgress(int32_t) override {}
  void StepProgress(int32_t) override {}
  void SetConnectText(const std::string&) override {}
  void EnableControl(ViewControl, bool) override {}
  void SetDefaultButton(ViewControl) override {}
  // No serial number comes from the view; --new-serial reaches the run in request.newSerial.
  std::string NewSerialNumber() const override { return {}; }
  void ClearNewSerialNumber() override {}
  void SetCursor(ViewCursor) override {}
  void Refresh() override {}
  int32_t ShowMessage(const std::string&, const std::string&, int32_t) override { return kAnswerOk; }
  // Every question gets Cancel, because this view reads no input.
  int32_t AskOkCancel(const std::string&, const std::string&) override { return kAnswerCancel; }
  void Beep(int32_t) override {}
};

// What the restore wrote, or why it wrote nothing; the exit status.
int Report(const RestoreOutcome& outcome, const RestoreOptions& options) {
  // Checks go in order, and the first three end the report before any setting is printed: an
  // unreadable file or a file of another type gives 2, and no connection gives 11.
  const char* from = options.from.c_str();
  const int32_t status = outcome.status;
  if (outcome.end == RestoreEnd::kFileUnreadable) {
    std::fprintf(stderr, "morvbsl restore: cannot read \"%s\": %s (error %d)\n", from,
                 SettingsFileErrorText(status).c_str(), status);
    return kExitUsage;
  }
  if (outcome.end == RestoreEnd::kNotConnected) {
    std::fprintf(stderr, "morvbsl restore: %s\n", ConnectFailureText(status, options.port).c_str());
    return kExitNoConnection;
  }
  if (status == kNotUnderstood || status == kTypeNotSupported) {
    std::fprintf(stderr, "morvbsl restore: \"%s\" holds no settings of a %s\n", from, outcome.instrument.c_str());
    return kExitUsage;
  }
  // The key "check" means the file was changed after it was written; any other key names one
  // setting that is left out.
  for (const std::string& key : outcome.damaged) {
    if (key == "check") {
      std::fprintf(stderr, "morvbsl restore: \"%s\" was changed after it was written\n", from);
    } else {
      std::fprintf(stderr, "morvbsl restore: %s is cut, missing or damaged in the file: not restored\n", key.c_str());
    }
  }
  const std::vector<RestoredSetting>& settings = outcome.settings;
  // The bare error code is told only when nothing was written, the status is negative and no
  // damaged key explains it; for example, status -3 with empty lists prints "error -3" and gives
  // 1.
  if (settings.empty() && status < 0 && outcome.damaged.empty()) {
    std::fprintf(stderr, "morvbsl restore: the settings could not be written (error %d)\n", status);
    return kExitPartly;
  }
  for (const std::string& key : outcome.cut) {
    std::fprintf(stderr, "morvbsl restore: the value of %s is longer than the setting can hold and was cut\n",
                 key.c_str());
  }
  // A file of the right type with nothing in it: nothing was lost, and nothing was written.
  if (settings.empty()) std::fprintf(stderr, "morvbsl restore: \"%s\" held no settings: nothing was written\n", from);
  // FAILED lines also show the value the instrument holds instead.
  for (const RestoredSetting& setting : settings) {
    if (setting.written) {
      std::printf("written  %s=\"%s\"\n", setting.key.c_str(), setting.wanted.c_str());
    } else {
      std::printf("FAILED   %s=\"%s\" (the instrument has \"%s\")\n", setting.key.c_str(), setting.wanted.c_str(),
                  setting.found.c_str());
    }
  }
  // Any negative status gives 1, even when every printed setting reads written.
  return status < 0 ? kExitPartly : 0;
}

int RunRestoreCommand(const CLI::App& command, const RestoreOptions& options) {
  // A bad --new-serial is a usage error, raised before any log is opened.
  if (const std::string mistake = NewSerialMistake(command, options.newSerial); !mistake.empty()) {
    return UsageError(command, mistake);
  }
  MorvLog* log = OpenCommandLog("restore", options.log);
  if (log == nullptr) return kExitUsage;
  RestoreOutcome outcome;
  {
    // The protocol is built on log, so this block ends it and the view before ErrorLogClose runs.
    Morv_protocol protocol(log);
    RestoreTerminalView view;
    RestoreRequest request;
    request.port = options.port;
    request.portLabel = options.port;
    request.caption = UpdaterCaption();
    request.instrumentName = InstrumentModelOf(kDefaultTypeCode).displayName;
    request.settingsFile = options.from;
    request.newSerial = options.newSerial;
    request.view = &view;
    outcome = RunRestore({log, &protocol, nullptr}, request);
  }
  ErrorLogClose(log);
  // The log file is named only on failure, after Report has told what went wrong.
  const int exitStatus = Report(outcome, options);
  // A file that could not be read left nothing in the log.
  if (exitStatus != 0 && outcome.end != RestoreEnd::kFileUnreadable) TellLogFile("restore", LogPath(options.log));
  return exitStatus;
}

CliRun DefineRestore(CLI::App* command) {
  // The options live in a shared_ptr: CLI11 writes into their fields while parsing, and the
  // returned lambda keeps them alive until the command runs.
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
  // The command is captured as well, for UsageError.
  return [command, options] { return RunRestoreCommand(*command, *options); };
}

const CliCommandRegistration kRestore{{
    "restore",
    "write a kept settings file (or a dated backup of one) into the instrument on PORT",
    DefineRestore,
}};

}  // namespace
