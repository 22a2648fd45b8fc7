// morvbsl update: the whole update of one instrument, the same sequence the
// window runs, for technicians, production lines and headless machines.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bsl_operations.h"
#include "cli_options.h"
#include "command_registry.h"
#include "image_files.h"
#include "morv_bsl_host.h"
#include "morv_protocol.h"
#include "options_store.h"
#include "morv_serial.h"
#include "port_enum.h"
#include "run_lock.h"
#include "shell_state.h"
#include "shell_texts.h"
#include "stop_signals.h"
#include "terminal_view.h"
#include "update_sequence.h"

namespace {

constexpr const char* kUsage =
    "usage: morvbsl update [--port PORT] [--firmware FILE] [--new-serial SN] [--keep-data]\n"
    "                      [--repair|--factory] [--yes|--no] [--verbose] [--log FILE]\n";

// Exit statuses: 0 updated; 1 updated, but the settings file had to be kept
// because not every setting reached the instrument; 2 usage or a firmware file
// that can't be used; 3 the user cancelled at a question; 4 the updater could
// not start; 5 another update of the same model is running; 10 + n the run
// failed at step n of the sequence (11 connecting, 12 wrong model or version,
// 13 battery, 14 settings backup, 15 loader, 16 INFO erase, 17 flash erase,
// 18 upload, 19 vectors, 21 reconnecting, 22 new code corrupt, 25 data
// erase); 128 + the signal when Ctrl-C (130), SIGTERM (143) or SIGHUP (129)
// stopped it.
constexpr int kExitSettingsKept = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;
constexpr int kExitCannotStart = 4;
constexpr int kExitAnotherRun = 5;
constexpr int kExitStepBase = 10;
constexpr int kExitSignalBase = 128;
constexpr uint32_t kPumpSliceMs = 50;

// Waits of the sequence keep looking at the stop signals.
TerminalView* gPumpedView = nullptr;

void TerminalPump(uint32_t remainingMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(remainingMs, kPumpSliceMs)));
  if (gPumpedView != nullptr) gPumpedView->TakeStopSignals();
}
constexpr size_t kSerialNumberCapacity = 15;

int Usage(const std::string& error) {
  std::fprintf(stderr, "morvbsl update: %s\n%s", error.c_str(), kUsage);
  return kExitUsage;
}

// The list entry's description for port, as the window would show it.
std::string PortDescription(const std::string& port) {
  std::array<PortEntry, kPortListCapacity> rows{};
  int32_t count = kPortListCapacity;
  if (CommPortEnum(rows.data(), &count, false) > 0) {
    for (int32_t i = 0; i < count; ++i) {
      if (port == rows[static_cast<size_t>(i)].name) return rows[static_cast<size_t>(i)].displayName;
    }
  }
  return port;
}

// The firmware file replaces the built-in image; its name gives the type,
// whose loader must be able to write it whole.
bool LoadFirmware(MorvBSLHost* loader, const std::string& path, const std::string& caption) {
  const std::string fileName = std::filesystem::path(path).filename().string();
  uint32_t misfit = 0;
  const int32_t result = BSLLoadFirmwareFile(loader, path.c_str(), &misfit);
  if (result < 0) {
    std::string text = FirmwareFileMisfitText(fileName, result, misfit);
    if (text.empty()) text = FileErrorText(result, caption, fileName);
    std::fprintf(stderr, "Error: File Error\n  %s\n", text.c_str());
    return false;
  }
  FirmwareImage& image = loader->image;
  if (image.typeCode == 0) {
    image.typeCode = kDefaultTypeCode;
    std::fprintf(stderr, "Warning: File Name Error\n  %s\n",
                 FileNameErrorText(caption, fileName, IdentificationRowFor(kDefaultTypeCode).displayName).c_str());
  } else {
    gInstrumentName = IdentificationRowFor(image.typeCode).displayName;
    gFirmwareVersion = image.version;
  }
  gProgressStep = 1;
  gProgressFraction = image.length > 0 ? kProgressSpan / static_cast<float>(image.length) : 0.0f;
  return true;
}

int ExitStatus(int32_t result, const TerminalView& view) {
  const UpdateOutcome& outcome = LastOutcome();
  if (result >= 0) return outcome.restoreFailed || outcome.settingsFileKept ? kExitSettingsKept : 0;
  if (result == kRunLockHeld) return kExitAnotherRun;
  if (view.StoppedBy() != 0) return kExitSignalBase + view.StoppedBy();
  if (result == kCancelled && (outcome.failedStep == UpdateStep::kCheckModel ||
                        outcome.failedStep == UpdateStep::kSaveSettings)) {
    return kExitCancelled;
  }
  return kExitStepBase + static_cast<int>(outcome.failedStep);
}

// The last lines of a run that left a settings file: where it is, and how
// the job is finished.
void TellWhatIsKept(int status, const std::string& port) {
  const UpdateOutcome& outcome = LastOutcome();
  if (!outcome.settingsFileKept) {
    if (status == kExitSettingsKept) {
      std::fprintf(stderr, "morvbsl update: not every setting could be restored, and no settings file is left "
                           "to restore them from; check the settings of the %s.\n", gInstrumentName.c_str());
    }
    return;
  }
  if (status == kExitSettingsKept) {
    std::fprintf(stderr,
                 "morvbsl update: the settings that were not restored are kept in \"%s\";\n"
                 "  morvbsl restore --port %s --from \"%s\" writes them when the cause is fixed.\n",
                 outcome.settingsFile.c_str(), port.c_str(), outcome.settingsFile.c_str());
  } else {
    std::fprintf(stderr,
                 "morvbsl update: the settings of the %s are kept in \"%s\";\n"
                 "  running morvbsl update --port %s again finishes the update.\n",
                 gInstrumentName.c_str(), outcome.settingsFile.c_str(), port.c_str());
  }
}

int RunUpdateCommand(const std::vector<std::string>& args) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(args,
                       {{"port", true}, {"firmware", true}, {"new-serial", true}, {"keep-data", false},
                        {"repair", false}, {"factory", false}, {"yes", false}, {"no", false},
                        kVerboseOption, kLogOption},
                       &options, &error)) {
    return Usage(error);
  }
  if (options.Has("yes") && options.Has("no")) return Usage("--yes and --no exclude each other");
  if (options.Has("repair") && options.Has("factory")) return Usage("--repair and --factory exclude each other");
  if (options.Has("firmware") && !options.Has("repair") && !options.Has("factory")) {
    return Usage("a firmware file is used only in repair mode: add --repair (or --factory)");
  }
  const std::string newSerial = options.Value("new-serial");
  if (options.Has("new-serial") && (newSerial.empty() || newSerial.size() > kSerialNumberCapacity)) {
    return Usage("the new serial number must have 1 to 15 characters");
  }

  const StoredOptions stored = ReadStoredOptions(OptionsStorePath());
  std::string port = options.Value("port");
  if (port.empty() && stored.commPort) port = *stored.commPort;
  if (port.empty()) return Usage("--port is required (no port was stored by an earlier run of the window)");
  if (stored.verboseLog) options.flags.insert("verbose");

  ResetShellState();
  gRepMode = options.Has("repair") || options.Has("factory");
  gFactoryMode = options.Has("factory");
  gReplaceSerial = options.Has("new-serial");
  gDontEraseData = options.Has("keep-data");
  gDataFolder = DataFolder();
  std::error_code failed;
  std::filesystem::create_directories(gDataFolder, failed);
  if (failed) {
    std::fprintf(stderr, "morvbsl update: cannot create the data folder %s: %s\n", gDataFolder.c_str(),
                 failed.message().c_str());
    return kExitCannotStart;
  }
  gCommPortName = port;
  gCommPortIndex = 0;
  std::snprintf(gPortTable[0].name, sizeof gPortTable[0].name, "%s", port.c_str());
  std::snprintf(gPortTable[0].displayName, sizeof gPortTable[0].displayName, "%s", PortDescription(port).c_str());

  MorvLog* log = OpenCliLog(options, &error);
  if (log == nullptr) {
    std::fprintf(stderr, "morvbsl update: %s\n", error.c_str());
    return kExitCannotStart;
  }
  int status = 0;
  {
    Morv_protocol protocol(log);
    MorvBSLHost loader(log);
    const std::string caption = gInstrumentName + " Firmware Updater";
    if (loader.image.status < 0) {
      std::fprintf(stderr, "Error: Application Launch Error\n  %s\n",
                   LaunchErrorText(loader.image.status, caption).c_str());
      status = kExitCannotStart;
    } else if (options.Has("firmware") && !LoadFirmware(&loader, options.Value("firmware"), caption)) {
      status = kExitUsage;
    } else {
      std::optional<int32_t> answer;
      if (options.Has("yes")) answer = kAnswerOk;
      if (options.Has("no")) answer = kAnswerCancel;
      TerminalView view(stdout, stderr, stdin, answer, newSerial);
      std::printf("Updating the %s on %s to %s\n", gInstrumentName.c_str(), gPortTable[0].displayName,
                  loader.image.name);
      if (!gDontEraseData && UpdateErasesData(loader.image.typeCode)) {
        view.ShowMessage(EraseWarningText(caption, gInstrumentName), "Data Erase Warning", kMessageWarning);
      }
      InstallStopSignals();
      gPumpedView = &view;
      SetMessagePump(TerminalPump);
      InstrumentIdentity identity;
      const int32_t result = RunUpdate({log, &protocol, &loader, &view}, &identity);
      SetMessagePump(nullptr);
      gPumpedView = nullptr;
      status = ExitStatus(result, view);
      TellWhatIsKept(status, port);
    }
  }
  ErrorLogClose(log);
  return status;
}

const CliCommandRegistration kUpdate{{
    "update",
    "[--port PORT] [--firmware FILE] [--new-serial SN] [--keep-data] [--repair|--factory] [--yes|--no] "
    "[--verbose] [--log FILE]",
    "update the instrument on PORT with the built-in image (or FILE in repair mode)",
    RunUpdateCommand,
}};

}  // namespace
