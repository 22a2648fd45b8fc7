// morvbsl update: the whole update of one instrument, the same sequence the
// window runs, for technicians, production lines and headless machines.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "bsl_operations.h"
#include "cli_options.h"
#include "cli_parse.h"
#include "clock.h"
#include "command_registry.h"
#include "files.h"
#include "image_sections.h"
#include "json_output.h"
#include "json_report.h"
#include "morv_bsl_host.h"
#include "morv_protocol.h"
#include "options_store.h"
#include "morv_serial.h"
#include "port_enum.h"
#include "restart_wait.h"
#include "run_lock.h"
#include "image_selection.h"
#include "shell_state.h"
#include "shell_texts.h"
#include "updater_names.h"
#include "stop_signals.h"
#include "terminal_view.h"
#include "text_report.h"
#include "update_sequence.h"

namespace {

// The help footer ends with this text, so its numbers must agree with the constants below and with
// what ExitStatus and ResultName map each case to.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0        the instrument was updated\n"
    "  1        updated, but not every setting could be restored: the settings file is kept\n"
    "           and its path printed (morvbsl restore writes it later)\n"
    "  2        usage error, or a firmware file that cannot be used\n"
    "  3        a question was answered Cancel (or had no answer)\n"
    "  4        the updater could not start\n"
    "  5        another update of the same model is running on this computer\n"
    "  6        settings files kept by unfinished updates may be this instrument's, but nothing\n"
    "           proves which: nothing was changed; they are named, and --settings-file FILE takes\n"
    "           the one that is its own (--no takes none)\n"
    "  10 + n   the run failed at step n: 11 connecting, 12 wrong model or version (of the\n"
    "           instrument, or of the firmware in the file), 13 battery, 14 settings backup, 15 loader,\n"
    "           16 INFO erase, 17 flash erase, 18 upload, 19 vectors, 21 reconnecting,\n"
    "           22 new code corrupt, 25 data erase\n"
    "  128 + n  signal n stopped it: Ctrl-C (130), SIGTERM (143), SIGHUP (129); before the loader\n"
    "           starts the first signal stops the run with nothing changed, afterwards the first\n"
    "           only warns and a second within 5 seconds stops the run at its next progress report\n";

constexpr int kExitSettingsKept = 1;
constexpr int kExitCancelled = 3;
constexpr int kExitCannotStart = 4;
constexpr int kExitAnotherRun = 5;
constexpr int kExitKeptSettingsUnproven = 6;
// ExitStatus adds the failed step's UpdateStepNumber to this base.
constexpr int kExitStepBase = 10;
// ExitStatus adds the signal's number reported by the view, so Ctrl-C (SIGINT, 2) gives 130.
constexpr int kExitSignalBase = 128;
// Caps each sleep of the pump: a long wait becomes slices of at most 50 ms, and the view's stop
// signals are looked at after each one.
constexpr uint32_t kPumpSliceMs = 50;

// DefineUpdate binds these fields to the parser. Update takes a copy, so the stored verbose
// setting it adds stays inside that call.
struct UpdateOptions {
  std::string port;
  std::string firmware;
  std::string newSerial;
  std::string settingsFile;
  bool keepData = false;
  bool repair = false;
  bool factory = false;
  bool forceModel = false;
  bool yes = false;
  bool no = false;
  bool json = false;
  LogOptions log;
};

// What the summary of a run tells besides its exit status.
struct RunRecord {
  // This is empty when the run stopped before RunUpdate, for example on a usage error or when the
  // log cannot be opened. Summary then reports no step, no file and no candidates.
  std::optional<UpdateOutcome> outcome;  // once the sequence ran
  // This is set once OpenCliLog succeeds. Only then does the summary name the log file, and only
  // then does text mode point to it after a failure.
  bool logOpened = false;
  std::string logFile;
};

// Waits of the sequence keep looking at the view's stop signals.
class TerminalPump final : public MessagePump {
 public:
  explicit TerminalPump(TerminalView* view) : view_(view) {}
  // DSDelay calls this again with the time still left until the wait is over. A 1000 ms wait
  // therefore becomes about twenty 50 ms sleeps, each followed by a look at the signals.
  void Run(uint32_t remainingMs) override {
    RealClock().Sleep(std::min(remainingMs, kPumpSliceMs));
    view_->TakeStopSignals();
  }

 private:
  TerminalView* view_;
};

// The list entry's description for port, as the window would show it.
std::string PortDescription(const std::string& port) {
  // count goes in as the capacity of rows. When enumeration reports rows, the loop reads count
  // entries. On failure, or when the port is not listed, the plain port name stands as its
  // description.
  std::array<PortEntry, kPortListCapacity> rows{};
  int32_t count = kPortListCapacity;
  if (CommPortEnum(rows.data(), &count, false) > 0) {
    for (int32_t i = 0; i < count; ++i) {
      if (port == rows[static_cast<size_t>(i)].name) return rows[static_cast<size_t>(i)].displayName;
    }
  }
  return port;
}

int ExitStatus(const UpdateOutcome& outcome, const TerminalView& view) {
  const int32_t result = outcome.result;
  // A run that finished but left settings unrestored or kept in a file exits with 1, never 0.
  if (result >= 0) return outcome.restoreFailed || outcome.settingsFileKept ? kExitSettingsKept : 0;
  // These two results keep their own statuses because they are checked before the stop signal;
  // only then does a signal decide the status.
  if (result == kRunLockHeld) return kExitAnotherRun;
  if (result == kKeptSettingsUnproven) return kExitKeptSettingsUnproven;
  if (view.StoppedBy() != 0) return kExitSignalBase + view.StoppedBy();
  // A Cancel gives 3 only at the model check or the settings backup; a Cancel at any other step
  // falls through to that step's number.
  if (result == kCancelled && (outcome.failedStep == UpdateStep::kCheckModel ||
                        outcome.failedStep == UpdateStep::kSaveSettings)) {
    return kExitCancelled;
  }
  // A refused image has the status of a wrong model or version: the firmware
  // in the file is not for the instrument.
  if (outcome.failedStep == UpdateStep::kCheckImage) return kExitStepBase + UpdateStepNumber(UpdateStep::kCheckModel);
  return kExitStepBase + UpdateStepNumber(outcome.failedStep);
}

// The last lines of a run that left a settings file: where it is, and how
// the job is finished. Empty when there is nothing to tell.
std::string WhatIsKept(int status, const UpdateRequest& request, const UpdateOutcome& outcome) {
  const std::string& port = request.port;
  if (status == kExitKeptSettingsUnproven) {
    return "nothing was changed. If one of the files named is this " + request.instrumentName +
           "'s, run morvbsl update --port " + port + " --settings-file FILE naming it; with --no, the update " +
           "goes on without them (they stay as they are).";
  }
  // A kept file with status 0 cannot occur, because ExitStatus turns a kept file into 1. So
  // without a file only status 1 has anything to tell.
  if (!outcome.settingsFileKept) {
    if (status != kExitSettingsKept) return {};
    std::string text = "not every setting could be restored, and no settings file is left to restore them from "
                       "(there is none at \"" + outcome.settingsFile + "\"); check the settings of the " +
                       request.instrumentName + ".";
    // A rerun through sudo looks in another home than the run that left the file.
    const std::string fileName = Utf8FromPath(PathFromUtf8(request.settingsFile).filename());
    if (const std::string elsewhere = SudoUsersDataFile(fileName); !elsewhere.empty()) {
      text += "\n  The data folder of the user who ran sudo holds one: \"" + elsewhere + "\"; if it is this " +
              request.instrumentName + "'s,\n  morvbsl restore --port " + port + " --from \"" + elsewhere +
              "\" writes it.";
    }
    return text;
  }
  const std::string& file = outcome.settingsFile;
  if (status == kExitSettingsKept) {
    return "the settings that were not restored are kept in \"" + file + "\";\n  morvbsl restore --port " + port +
           " --from \"" + file + "\" writes them when the cause is fixed.";
  }
  // This is reached only with a kept file and a failing or stopped status, which is the
  // interrupted run that the same command resumes.
  return "the settings of the " + request.instrumentName + " are kept in \"" + file + "\";\n  running morvbsl update --port " +
         port + " again finishes the update.";
}

const char* ResultName(int status) {
  if (status == 0) return "updated";
  if (status == kExitSettingsKept) return "settings kept";
  if (status == kExitUsage) return "usage";
  if (status == kExitCancelled) return "cancelled";
  if (status == kExitCannotStart) return "cannot start";
  if (status == kExitAnotherRun) return "another run";
  if (status == kExitKeptSettingsUnproven) return "kept settings unproven";
  // Statuses from 10 up to 127 are step failures and fall to "failed"; 128 and above are signals.
  if (status >= kExitSignalBase) return "stopped";
  return "failed";
}

// Fields that the run never reached are JSON null, and the candidate list is then empty rather
// than null.
Json Summary(int status, const RunRecord& record, double seconds) {
  Json failedStep;
  bool kept = false;
  Json settingsFile;
  Json candidates = Json::array();
  if (record.outcome) {
    const UpdateOutcome& outcome = *record.outcome;
    if (outcome.failedStep != UpdateStep::kNone) {
      const UpdateStep step = outcome.failedStep;
      failedStep = {{"number", UpdateStepNumber(step)}, {"name", UpdateStepName(step)}};
    }
    kept = outcome.settingsFileKept;
    if (kept) settingsFile = outcome.settingsFile;
    for (const std::string& file : outcome.keptCandidates) candidates.push_back(file);
  }
  // elapsedSeconds is rounded to tenths: 12.345 s becomes round(123.45) = 123, which gives 12.3.
  return {
      {"event", "summary"},
      {"result", ResultName(status)},
      {"failedStep", failedStep},
      {"exitStatus", status},
      {"settingsFileKept", kept},
      {"settingsFile", settingsFile},
      {"keptSettingsCandidates", candidates},
      {"logFile", record.logOpened ? Json(record.logFile) : Json()},
      {"elapsedSeconds", std::round(seconds * 10) / 10},
  };
}

// A failure outside the sequence's boxes.
void TellFailure(const std::string& text, bool json) {
  // In JSON mode the failure goes out twice, as an error event on standard output and as a line on
  // the error stream.
  if (json) PrintJsonLine({{"event", "error"}, {"text", text}});
  std::fprintf(stderr, "morvbsl update: %s\n", text.c_str());
}

// Option conflicts are checked first, so a usage error changes nothing. The data folder and the
// log come next, and the instrument is touched only inside RunUpdate.
int Update(const CLI::App& command, UpdateOptions options, UpdateReport* report, RunRecord* record) {
  // The lambda emits the JSON error event before the usage text and returns UsageError's status
  // unchanged.
  const auto usage = [&](const std::string& message) {
    if (options.json) PrintJsonLine({{"event", "error"}, {"text", message}});
    return UsageError(command, message);
  };
  if (options.yes && options.no) return usage("--yes and --no exclude each other");
  if (options.repair && options.factory) return usage("--repair and --factory exclude each other");
  if (!options.firmware.empty() && !options.repair && !options.factory) {
    return usage("a firmware file is used only in repair mode: add --repair (or --factory)");
  }
  if (options.forceModel && options.firmware.empty()) return usage("--force-model goes with --firmware");
  if (const std::string mistake = NewSerialMistake(command, options.newSerial); !mistake.empty()) {
    return usage(mistake);
  }

  // The port stored by the window fills in only when --port is absent. The stored verbose flag can
  // turn verbose logging on but never off.
  const StoredOptions stored = ReadWindowOptions();
  std::string port = options.port;
  if (port.empty() && stored.commPort) port = *stored.commPort;
  if (port.empty()) return usage("--port is required (no port was stored by an earlier run of the window)");
  if (stored.verboseLog) options.log.verbose = true;

  const std::string dataFolder = DataFolder();
  std::error_code failed;
  // With an error_code this overload does not throw, and a folder that already exists is no error.
  std::filesystem::create_directories(PathFromUtf8(dataFolder), failed);
  if (failed) {
    TellFailure("cannot create the data folder " + dataFolder + ": " + failed.message(), options.json);
    return kExitCannotStart;
  }
  UpdateRequest request;
  request.port = port;
  request.portLabel = PortDescription(port);
  request.repairMode = options.repair || options.factory;
  request.factoryMode = options.factory;
  request.keepData = options.keepData;
  request.acceptModelMismatch = options.forceModel;
  // The option's presence decides, not its value, so an empty value given explicitly still reaches
  // the request.
  if (command.count("--new-serial") > 0) request.newSerial = options.newSerial;
  request.chosenSettingsFile = options.settingsFile;
  request.restartWaitScale = RestartWaitScale();

  std::string error;
  // A log that cannot be opened ends the run with status 4 before the protocol or loader exist.
  MorvLog* log = OpenCliLog(options.log, &error);
  if (log == nullptr) {
    TellFailure(error, options.json);
    return kExitCannotStart;
  }
  record->logOpened = true;
  int status = 0;
  {
    Morv_protocol protocol(log);
    MorvBSLHost loader(log);
    // The firmware file replaces the built-in image; its name gives the type,
    // whose loader must be able to write it whole.
    ImageChoice image = BuiltInImage();
    const std::string caption = UpdaterCaption();
    if (loader.image.status >= 0 && !options.firmware.empty()) {
      const ImageSelection selected = SelectFirmwareImage(&loader, options.firmware, caption, image);
      if (selected.notice) report->Box(selected.notice->kind, selected.notice->title, selected.notice->text);
      if (selected.status < 0) status = kExitUsage;
      image = selected.choice;
    }
    request.caption = caption;
    request.instrumentName = image.instrumentName;
    request.firmwareVersion = image.firmwareVersion;
    request.progress = image.progress;
    // A failed built-in image implies that the firmware branch was skipped, so status is still 0
    // here and becomes 4.
    if (loader.image.status < 0) {
      report->Box(kMessageError, "Application Launch Error", LaunchErrorText(loader.image.status, caption));
      status = kExitCannotStart;
    } else if (status == 0) {
      // Without --yes or --no the answer stays empty, and the view asks each question at a prompt.
      std::optional<int32_t> answer;
      if (options.yes) answer = kAnswerOk;
      if (options.no) answer = kAnswerCancel;
      const std::string& name = request.instrumentName;
      request.settingsFile = SettingsFilePath(dataFolder, name);
      TerminalView view(report, stdin, answer, options.newSerial, ImageDataBytes(loader.image), name);
      request.view = &view;
      if (options.json) {
        PrintJsonLine({{"event", "start"},
                       {"instrument", name},
                       {"port", port},
                       {"portDescription", request.portLabel},
                       {"image", loader.image.name}});
      } else {
        std::printf("Updating the %s on %s to %s\n", name.c_str(), request.portLabel.c_str(), loader.image.name);
      }
      // The warning appears only for image types whose update erases data, and --keep-data
      // suppresses it.
      if (!request.keepData && UpdateErasesData(loader.image.typeCode)) {
        view.ShowMessage(EraseWarningText(caption, name), "Data Erase Warning", kMessageWarning);
      }
      // The pump is installed only around RunUpdate and removed right after, because the clock
      // must not keep a pointer to this stack object once it is gone.
      InstallStopSignals();
      TerminalPump pump(&view);
      SetMessagePump(&pump);
      InstrumentIdentity identity;
      record->outcome = RunUpdate({log, &protocol, &loader}, request, &identity);
      SetMessagePump(nullptr);
      status = ExitStatus(*record->outcome, view);
      // In JSON mode the note travels through the report as an event; in text mode it is a plain
      // line on the error stream.
      if (const std::string kept = WhatIsKept(status, request, *record->outcome); !kept.empty()) {
        if (options.json) {
          report->Note(kept);
        } else {
          std::fprintf(stderr, "morvbsl update: %s\n", kept.c_str());
        }
      }
    }
  }
  ErrorLogClose(log);
  return status;
}

int RunUpdateCommand(const CLI::App& command, const UpdateOptions& options) {
  const uint32_t startMs = DSMilliseconds();
  std::unique_ptr<UpdateReport> report;
  if (options.json) {
    report = std::make_unique<JsonReport>(stdout);
  } else {
    report = std::make_unique<TextReport>(stdout, stderr);
  }
  RunRecord record;
  record.logFile = LogPath(options.log);
  const int status = Update(command, options, report.get(), &record);
  if (options.json) {
    // Both counts are uint32_t, so the subtraction stays correct across a wrap of the millisecond
    // counter.
    const double seconds = (DSMilliseconds() - startMs) / 1000.0;
    PrintJsonLine(Summary(status, record, seconds));
  } else if (status != 0 && record.logOpened) {
    TellLogFile("update", record.logFile);
  }
  return status;
}

CliRun DefineUpdate(CLI::App* command) {
  // The options live in a shared_ptr so that the parser's bound fields and the returned lambda
  // refer to the same object after this function returns.
  auto options = std::make_shared<UpdateOptions>();
  AddPortOption(command, &options->port, false)
      ->description("the instrument's serial port, e.g. /dev/ttyUSB0 (\"morvbsl ports\" lists them); "
                    "without it, the port the window used last");
  command->add_option("-f,--firmware", options->firmware,
                      "repair mode only: send this firmware file (TI-TXT, named like \"LB60 2-00.txt\": "
                      "type and version) instead of the built-in image")
      ->type_name("FILE")
      ->check(kNotEmpty);
  AddNewSerialOption(command, &options->newSerial);
  command->add_option("--settings-file", options->settingsFile,
                      "the kept settings file that is this instrument's own: when the run can't prove which "
                      "kept file belongs to the instrument, it stops and names them, and this takes one")
      ->type_name("FILE")
      ->check(CLI::ExistingFile);
  command->add_flag("-k,--keep-data", options->keepData,
                    "keep the instrument's stored measurements: skip the data erase that updating some models "
                    "ends with (the window's \"Don't Erase Data\")");
  command->add_flag("--repair", options->repair,
                    "repair mode (the window's -rep): take a firmware file, also of another model, and when the "
                    "settings cannot be read ask whether to go on without them instead of stopping");
  command->add_flag("--factory", options->factory, "factory mode (the window's -factory): as --repair");
  command->add_flag("--force-model", options->forceModel,
                    "send the --firmware file even when the firmware in it identifies itself as another model or "
                    "version than its file name says (the window asks); without it such a file is refused before "
                    "anything is erased");
  command->add_flag("-y,--yes", options->yes, "answer OK to every question (production lines)");
  command->add_flag("-n,--no", options->no, "answer Cancel to every question");
  AddJsonOption(command, &options->json, "every step and a summary, one object per line,");
  AddLogOptions(command, &options->log);
  command->footer(
      "Without --yes or --no the questions are asked at a prompt; with no input to read, the answer is\n"
      "Cancel. The settings are backed up to a file before anything is erased; a run that is interrupted\n"
      "keeps the file, and running the same command again finishes the update.\n\n" +
      std::string(kExitStatuses));
  // Parsing fills *options first; the lambda then runs the command with those values.
  return [command, options] { return RunUpdateCommand(*command, *options); };
}

const CliCommandRegistration kUpdate{{
    "update",
    "update the instrument on PORT with the built-in image (or FILE in repair mode)",
    DefineUpdate,
}};

}  // namespace
