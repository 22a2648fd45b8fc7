#include "update_sequence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bsl_operations.h"
#include "comm_session.h"
#include "dp_settings.h"
#include "files.h"
#include "morv_bsl_host.h"
#include "morv_protocol.h"
#include "morv_serial.h"
#include "morv_status.h"
#include "run_lock.h"
#include "settings_file.h"
#include "update_messages.h"

namespace {

constexpr const char* kHostTag = "MorvBSL Host";
constexpr uint32_t kLoaderTries = 3;
constexpr int kReconnectAttempts = 3;
constexpr uint32_t kReconnectPauseMs = 1500;
constexpr int32_t kLowBatteryPercent = 10;
constexpr float kUploadEndPosition = 90.0f;

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : ", ") + word;
  return joined;
}

bool IsFile(const std::string& path) {
  std::error_code failed;
  return !path.empty() && std::filesystem::is_regular_file(PathFromUtf8(path), failed);
}

// The settings file of one instrument by its serial number, beside the
// model's file, for when the model's file belongs to another instrument.
std::string OwnSettingsFile(const std::string& modelFile, std::string_view serial) {
  static constexpr std::string_view kEnding = ".settings.txt";
  std::string safe;
  for (char c : serial) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  std::string base = modelFile;
  if (base.size() >= kEnding.size() && base.compare(base.size() - kEnding.size(), kEnding.size(), kEnding) == 0) {
    base.resize(base.size() - kEnding.size());
  }
  return base + " " + safe + std::string(kEnding);
}

// What one run keeps while it goes; the loader's progress reports find it
// through their context.
struct RunState {
  RunState(const UpdateRequest& r) : request(r), view(*r.view) {}

  const UpdateRequest& request;
  UpdateView& view;
  UpdateOutcome outcome;
  float progressPosition = 0.0f;
  bool keepGoing = true;  // false once the view asked the loader to stop
};

// Called by the loader while it erases ('X') and uploads ('W'), with the
// run as context; moves the bar, keeps the view alive, and answers whether
// to go on.
bool ReportProgress(void* context, uint32_t total, uint32_t done, int32_t /*phase*/, char kind) {
  auto* run = static_cast<RunState*>(context);
  if (run == nullptr) return true;
  UpdateView& view = run->view;
  const ProgressShare& share = run->request.progress;
  if (kind == 'X') {
    view.StepProgress(share.step);
  } else if (kind == 'W') {
    view.UploadProgress(done, total);
    // A small image's reports at its start and end would carry the bar past
    // the upload's share (and past 100): it stops where the upload ends.
    run->progressPosition = std::min(run->progressPosition + share.fraction, kUploadEndPosition);
    view.SetProgress(static_cast<int32_t>(std::floor(run->progressPosition + 0.5f)));
  }
  view.Refresh();
  run->keepGoing = run->keepGoing && view.KeepGoing();
  return run->keepGoing;
}

class Sequence {
 public:
  Sequence(const UpdateEngines& engines, RunState* run, InstrumentIdentity* identity)
      : e_(engines),
        run_(*run),
        request_(run->request),
        out_(run->outcome),
        view_(run->view),
        r_(*identity),
        name_(request_.instrumentName),
        words_(RunMessageWords(request_)) {}

  // Runs the steps; on failure records the step it stopped at.
  int32_t Run() {
    int32_t result = Steps();
    out_.failedStep = result < 0 ? step_ : UpdateStep::kNone;
    return result;
  }

 private:
  int32_t Steps();
  void Enter(UpdateStep step) { step_ = step; }
  void Show(const std::string& status) {
    view_.SetStatusText(status);
    view_.Refresh();
  }
  void Tell(const UpdateMessage& box) { view_.ShowMessage(box.text, box.title, kMessageError); }
  int32_t Fail(const UpdateMessage& box, int32_t code) {
    Tell(box);
    return code;
  }
  bool Confirmed(const UpdateMessage& question) {
    return view_.AskOkCancel(question.text, question.title) == kAnswerOk;
  }
  const char* Port() const { return request_.port.c_str(); }
  // Tells the user and the log (level 1) a line that needs no answer.
  void Note(const std::string& line) {
    ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "%s", line.c_str());
    view_.Note(line);
  }

  int32_t FindLoaderAtItsOwnSpeed(int expectedType, int32_t silence);
  int32_t CheckModelAndVersion();
  int32_t SaveSettings();
  void NoteMissingSettings();
  void NoteCutSettings();
  void TakeUnfinished();
  void RestoreSettings();
  int32_t Reconnect();

  const UpdateEngines& e_;
  RunState& run_;
  const UpdateRequest& request_;
  UpdateOutcome& out_;
  UpdateView& view_;
  InstrumentIdentity& r_;
  const std::string& name_;
  MessageWords words_;
  UpdateStep step_ = UpdateStep::kNone;
};

int32_t Sequence::Steps() {
  const int expectedType = e_.loader->image.typeCode;

  Enter(UpdateStep::kConnect);
  // 1. Connect, or find the loader already listening from an interrupted run.
  int32_t result = DPConnect(e_.protocol, Port(), kBaudCode9600, kConnectTries, &r_);
  if (result == kNothingListening) result = FindLoaderAtItsOwnSpeed(expectedType, result);
  const bool recovery = result == kLoaderAnswers || result == kLoaderWaiting;
  if (result < 0 && !recovery) return Fail(ConnectionErrorMessage(words_, result, r_), kNothingListening);
  view_.StepProgress(2);
  if (view_.StopRequested()) return kCancelled;

  if (recovery) {
    FillIdentity(expectedType, 999, nullptr, &r_);
  } else {
    Enter(UpdateStep::kCheckModel);
    if (int32_t checked = CheckModelAndVersion(); checked < 0) return checked;
    if (view_.StopRequested()) return kCancelled;

    // 3. Battery.
    Enter(UpdateStep::kCheckBattery);
    if (r_.checkBattery) {
      Show("Checking battery power...");
      int32_t percent = -1;
      if (DPCheckBattery(e_.protocol, &percent) > 0 && percent < kLowBatteryPercent) {
        return Fail(BatteryTooLowMessage(), kBatteryTooLow);
      }
    }
    view_.StepProgress(2);

    // 4. Settings backup.
    Enter(UpdateStep::kSaveSettings);
    if (r_.saveSettings) {
      if (int32_t saved = SaveSettings(); saved < 0) return saved;
    }
    if (view_.StopRequested()) return kCancelled;
  }

  // Nothing is erased for an image this instrument's loader cannot write whole.
  Enter(UpdateStep::kUpload);
  result = BSLCheckImageFits(e_.loader, LoaderMemoryMapOf(r_));
  if (result < 0) return Fail(EngineErrorMessage(words_, kFirmwareUploadErrorTitle, result), result);

  // 5. Loader. From here on a stop leaves the instrument without firmware.
  Enter(UpdateStep::kStartLoader);
  view_.SetLoaderRunning(true);
  DPDisconnect(e_.protocol, false);
  view_.SetProgress(6);
  Show("Starting the firmware loader...");
  e_.loader->reportProgress = ReportProgress;
  e_.loader->progressContext = &run_;
  result = BSLConnect(e_.loader, Port(), r_.loaderBaud, true, kLoaderTries);
  if (result == kBSLNoLoader) return Fail(NoLoaderMessage(words_), kBSLNoLoader);
  if (result < 0) return Fail(LoaderConnectMessage(words_), kBSLUnexpectedAnswer);
  view_.StepProgress(2);

  // 6. and 7. Erase.
  Enter(UpdateStep::kEraseInfo);
  Show("Erasing firmware memory...");
  result = BSLEraseINFO(e_.loader, r_.infoStart, r_.infoSegments, r_.infoSegmentSize,
                        r_.newerLoaderFamily);
  if (result < 0) return Fail(EngineErrorMessage(words_, kInfoEraseErrorTitle, result), result);
  Enter(UpdateStep::kEraseFlash);
  result = BSLEraseFlash(e_.loader, r_.flashStart, r_.flashEnd, r_.newerLoaderFamily);
  if (result < 0) return Fail(EngineErrorMessage(words_, kFirmwareEraseErrorTitle, result), result);

  // 8. Upload.
  Enter(UpdateStep::kUpload);
  run_.progressPosition = 21.0f;
  view_.SetProgress(21);
  Show("Uploading new firmware code...");
  result = BSLSendFirmware(e_.loader, r_.newerLoaderFamily);
  if (result < 0) return Fail(EngineErrorMessage(words_, kFirmwareUploadErrorTitle, result), result);

  // 9. Vectors: the instrument restarts into the new firmware.
  Enter(UpdateStep::kVectors);
  Show("Restarting the " + name_ + ", please wait...");
  result = BSLSendVectors(e_.loader);
  if (result < 0) return Fail(EngineErrorMessage(words_, kFirmwareUploadErrorTitle, result), result);

  // 10. Wait for the restart.
  Enter(UpdateStep::kRestart);
  BSLDisconnect(e_.loader);
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "Reboot time set to %d ms", static_cast<int>(r_.rebootMs));
  const uint32_t t0 = DSMilliseconds();
  DSDelay(r_.rebootMs);
  const uint32_t t1 = DSMilliseconds();
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "Actual reboot time %ld ms (%ld - %ld)",
                static_cast<long>(t1 - t0), static_cast<long>(t1), static_cast<long>(t0));
  view_.SetProgress(92);
  view_.Refresh();

  // 11. Reconnect.
  Enter(UpdateStep::kReconnect);
  result = Reconnect();
  if (result < 0) return Fail(EngineErrorMessage(words_, kConnectionErrorTitle, result), result);
  view_.StepProgress(2);

  // 12. Verify the new code.
  Enter(UpdateStep::kVerify);
  Show("Checking new firmware...");
  result = DPCheckFirmware(e_.protocol, r_.postWithInit);
  if (result < 0) return Fail(FirmwareCorruptMessage(words_), result);
  view_.StepProgress(2);

  // 13. Settings back.
  Enter(UpdateStep::kRestoreSettings);
  Show("Restoring settings...");
  RestoreSettings();

  // 14. Clock.
  Enter(UpdateStep::kSetClock);
  if (r_.setClock) DPSetTime(e_.protocol);
  view_.StepProgress(2);

  // 15. Old data.
  Enter(UpdateStep::kEraseData);
  if (r_.eraseData && !request_.keepData) {
    Show("Erasing old data...");
    result = DPEraseData(e_.protocol);
    if (result == kDataFlashFailed) return Fail(DataChipErrorMessage(words_), kDataFlashFailed);
    if (result < 0) return Fail(DataEraseErrorMessage(words_, result), result);
  }

  // 16. An instrument without its calibration ("adc" empty or the factory
  // placeholder) needs the notice whatever its type.
  const char* adc = e_.protocol->settings.adc;
  if (adc[0] == '\0' || std::strstr(adc, "50.98") != nullptr) r_.calibrationNotice = true;

  DPDisconnect(e_.protocol, true);
  return 1;
}

// A loader of the newer family left listening by an interrupted run hears
// only its own speed, not the shell's: silence at 9600 baud may be that.
int32_t Sequence::FindLoaderAtItsOwnSpeed(int expectedType, int32_t silence) {
  const uint32_t loaderBaud = IdentificationRowFor(expectedType).loaderBaud;
  if (loaderBaud == kSessionBaud) return silence;
  DPDisconnect(e_.protocol, false);
  const int32_t found = BSLCheck(e_.loader, Port(), loaderBaud);
  BSLDisconnect(e_.loader);
  if (found != kLoaderAnswers && found != kLoaderWaiting) return silence;
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "The MorvBSL is listening at %u baud: finishing an interrupted update",
                static_cast<unsigned>(loaderBaud));
  return found;
}

int32_t Sequence::CheckModelAndVersion() {
  const int expectedType = e_.loader->image.typeCode;
  if (r_.typeCode != expectedType) return Fail(WrongDeviceMessage(words_, r_), kWrongDevice);
  if (!r_.supported) return Fail(FirmwareTooOldMessage(words_), kNotSupported);
  if (r_.version > static_cast<uint32_t>(request_.firmwareVersion) && !Confirmed(NewerFirmwareQuestion(words_))) {
    return kCancelled;
  }
  return 1;
}

int32_t Sequence::SaveSettings() {
  Show("Saving settings for this " + name_ + "...");
  int32_t result = DPCollectInfo(e_.protocol);
  // An instrument that lost its settings to an unfinished update may give
  // none at all: the file that update left holds them.
  if (result != kSettingsUnstable) TakeUnfinished();
  NoteMissingSettings();
  // A setting the instrument has but would not give is in no backup: the
  // erase would lose it, wherever it stands in the reading order.
  const bool incomplete = DPBackupIncomplete(e_.protocol);
  if ((result < 0 && !e_.protocol->settingsSaved) || incomplete) {
    if (result >= 0 || e_.protocol->settingsSaved) result = kPartial;
    // Settings that read differently every time can't be trusted as a
    // backup, and going on without one would erase them: stop in any mode.
    if ((!request_.repairMode && !request_.factoryMode) || result == kSettingsUnstable) {
      return Fail(SettingsErrorMessage(words_), result);
    }
    if (!Confirmed(SettingsRetrieveQuestion(words_))) return kCancelled;
    // Without any setting the run goes on without a backup; with some, the
    // ones that were read are still kept and restored.
    if (!e_.protocol->settingsSaved) {
      out_.settingsSkipped = true;
      return 0;
    }
  }

  std::string backup;
  result = DPWriteInfo(e_.protocol, out_.settingsFile.c_str(), &backup);
  if (!backup.empty()) {
    out_.backups.push_back(backup);
    Note("The earlier settings file was kept as \"" + backup + "\".");
  }
  if (result < 0) {
    // The computer could not keep the backup: nothing may be erased.
    const std::string folder = Utf8FromPath(PathFromUtf8(out_.settingsFile).parent_path());
    return Fail(SettingsFileWriteMessage(words_, folder, SettingsFileErrorText(result)), result);
  }
  return 1;
}

void Sequence::NoteCutSettings() {
  if (e_.protocol->cutSettings.empty()) return;
  view_.Note("These settings in \"" + out_.settingsFile + "\" are longer than the " + name_ +
             " can hold and were cut: " + Joined(e_.protocol->cutSettings) + ".");
  e_.protocol->cutSettings.clear();
}

void Sequence::NoteMissingSettings() {
  const std::vector<std::string> missing = DPMissingSettings(e_.protocol);
  if (missing.empty()) return;
  out_.notSaved = missing;
  Note("These settings of the " + name_ + " could not be read and are not in the backup: " +
       Joined(missing) + ".");
}

// A file found at the start of a run is the backup of an unfinished update:
// what the instrument lost since is put back from it.
void Sequence::TakeUnfinished() {
  std::vector<std::string> taken;
  const std::string modelFile = out_.settingsFile;
  int32_t status = DPTakeUnfinished(e_.protocol, modelFile.c_str(), &taken);
  if (status == kOtherInstrumentFile) {
    out_.otherInstrumentFile = modelFile;
    const std::string serial(HeldSerialNumber(e_.protocol->typeCode,
                                              {e_.protocol->logger, e_.protocol->settings, 0}));
    out_.settingsFile = OwnSettingsFile(modelFile, serial);
    Note("The settings file \"" + modelFile + "\" belongs to another " + name_ +
         " and is left as it is; this one's settings go to \"" + out_.settingsFile + "\".");
    status = DPTakeUnfinished(e_.protocol, out_.settingsFile.c_str(), &taken);
  }
  NoteCutSettings();
  if (status == kSettingsFileMissing || status == 0) return;
  if (status < 0) {
    ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "The settings file %s could not be used (error %d)",
                  out_.settingsFile.c_str(), static_cast<int>(status));
    return;
  }
  out_.unfinishedFile = out_.settingsFile;
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag,
                "Settings of an unfinished update found in %s; restoring the ones the instrument lost: %s",
                out_.settingsFile.c_str(), Joined(taken).c_str());
  const UpdateMessage notice = UnfinishedUpdateNotice(words_, out_.settingsFile);
  view_.ShowMessage(notice.text, notice.title, kMessageInformation);
}

void Sequence::RestoreSettings() {
  const std::string& newSerial = request_.newSerial;
  const bool serialOnly = out_.settingsSkipped && !newSerial.empty();
  // Nothing was saved, but the serial number alone can still be written.
  if (serialOnly) DPSelectSerialNumberOnly(e_.protocol);
  if (!r_.saveSettings || (out_.settingsSkipped && !serialOnly)) return;

  int32_t result = DPRestoreInfo(e_.protocol, out_.settingsFile.c_str(),
                                 newSerial.empty() ? nullptr : newSerial.c_str());
  NoteCutSettings();
  if (result >= 0 && !serialOnly) {
    // A byte changed on the way would be stored as sent: read back and
    // send again what did not arrive.
    std::vector<std::string> differing;
    if (DPVerifyRestore(e_.protocol, &differing) < 0) {
      Note("These settings did not arrive on the " + name_ + " as kept: " + Joined(differing) + ".");
      result = kPartial;
    }
  }
  if (result >= 0) {
    out_.restoreComplete = !serialOnly;
    return;
  }
  out_.restoreFailed = true;
  if (result == kSettingsFileMissing) {
    Tell(SettingsFileMissingMessage(words_));
    Tell(SettingsNotRestoredMessage(words_, kSettingsFileMissing));
  } else if (result == kSettingsFileDenied || result == kSettingsFileBadHandle) {
    Tell(SettingsFileUnreadableMessage(words_, result));
  } else if (result == kPartial) {
    Tell(SettingsPartlyRestoredMessage(words_));
  } else {
    Tell(SettingsNotRestoredMessage(words_, result));
  }
}

int32_t Sequence::Reconnect() {
  int32_t result = 0;
  for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
    result = DPConnect(e_.protocol, Port(), kBaudCode9600, kConnectTries, &r_);
    if (result > 0) break;
    DSDelay(static_cast<uint32_t>(attempt) * kReconnectPauseMs);
  }
  return result;
}

// A lock that can't be taken stops the run as surely as one that another run
// holds: going on without it would let another update in.
int32_t LockFailed(const UpdateEngines& engines, RunState* run, const std::string& what, int32_t status) {
  ErrorLogPrint(engines.log, LOG_ERROR, kHostTag, "Could not lock %s (error %d)", what.c_str(),
                static_cast<int>(ShownStatus(status)));
  const UpdateMessage box = RunLockErrorMessage(RunMessageWords(run->request), what, RunLockFailureText(status));
  run->view.ShowMessage(box.text, box.title, kMessageError);
  run->outcome.failedStep = UpdateStep::kConnect;
  return status;
}

// Takes the model's settings-file lock and the port's lock; a run that can't
// stops here, before it has said a word to the instrument.
int32_t TakeRunLocks(const UpdateEngines& engines, RunState* run, RunLock* settingsLock, RunLock* portLock) {
  const MessageWords words = RunMessageWords(run->request);
  UpdateOutcome& outcome = run->outcome;
  const std::string settingsLockFile = outcome.settingsFile + ".lock";
  int32_t status = settingsLock->Take(settingsLockFile);
  if (status == kRunLockHeld) {
    ErrorLogPrint(engines.log, LOG_ERROR, kHostTag, "Another update holds %s", settingsLockFile.c_str());
    const UpdateMessage box = AnotherRunMessage(words, outcome.settingsFile);
    run->view.ShowMessage(box.text, box.title, kMessageError);
    outcome.failedStep = UpdateStep::kConnect;
    return kRunLockHeld;
  }
  if (status < 0) return LockFailed(engines, run, settingsLockFile, status);
  const std::string& port = run->request.port;
  status = portLock->TakePort(port.c_str());
  if (status == kRunLockHeld || status == kPermissionDenied) {
    ErrorLogPrint(engines.log, LOG_ERROR, kHostTag,
                  status == kRunLockHeld ? "Another program holds the port %s" : "No permission to use the port %s",
                  port.c_str());
    const UpdateMessage box =
        ConnectionErrorMessage(words, status == kRunLockHeld ? kPortBusy : kPermissionDenied, InstrumentIdentity{});
    run->view.ShowMessage(box.text, box.title, kMessageError);
    outcome.failedStep = UpdateStep::kConnect;
    return kNothingListening;
  }
  if (status < 0) return LockFailed(engines, run, port, status);
  return 1;
}

}  // namespace

UpdateOutcome RunUpdate(const UpdateEngines& engines, const UpdateRequest& request, InstrumentIdentity* identity) {
  RunState run(request);
  UpdateView& view = run.view;
  UpdateOutcome& outcome = run.outcome;
  const std::string& name = request.instrumentName;

  view.EnableControl(ViewControl::kPortList, false);
  view.EnableControl(ViewControl::kRunSettings, false);
  view.SetProgress(0);
  view.SetCursor(ViewCursor::kBusy);
  view.SetConnectText("Do NOT disconnect " + name + " until finished.");

  DPClearSettings(engines.protocol);
  *identity = InstrumentIdentity{};
  outcome.settingsFile = request.settingsFile;

  view.SetStatusText("Connecting to " + name + "...");
  view.ShowStatusText(true);
  view.Refresh();

  // One run per settings file and per port, the reboot wait included.
  RunLock settingsLock;
  RunLock portLock;
  const uint32_t start = DSMilliseconds();
  int32_t result = TakeRunLocks(engines, &run, &settingsLock, &portLock);
  if (result >= 0) result = Sequence(engines, &run, identity).Run();
  outcome.result = result;

  if (result < 0) {
    view.ShowStatusText(false);
    view.SetProgress(0);
    BSLDisconnect(engines.loader);
    DPDisconnect(engines.protocol, false);
    view.SetConnectText("Connect " + name + " to computer comm port.");
  } else {
    const uint32_t seconds = (DSMilliseconds() - start) / 1000;
    if (identity->calibrationNotice) ShowCalibrationNotice(view, identity->typeCode);
    view.SetProgress(100);
    view.SetStatusText("Successfully updated firmware in " + std::to_string(seconds) + " seconds.");
    view.Beep(kMessageInformation);
    view.Refresh();
    ErrorLogPrint(engines.log, LOG_ERROR, kHostTag, "Finished updating device in %d seconds",
                  static_cast<int>(seconds));
    // Only a file whose settings all went back may go.
    if (outcome.restoreComplete && IsFile(outcome.settingsFile) && RemoveFile(outcome.settingsFile)) {
      ErrorLogPrint(engines.log, LOG_ERROR, kHostTag, "Every setting restored; settings file %s deleted",
                    outcome.settingsFile.c_str());
    }
    view.SetConnectText("You may disconnect your " + name + " now.");
  }
  outcome.settingsFileKept = IsFile(outcome.settingsFile);
  if (outcome.settingsFileKept) {
    ErrorLogPrint(engines.log, LOG_ERROR, kHostTag, "Settings file kept for a later restore: %s",
                  outcome.settingsFile.c_str());
  }
  // The loader must not report into a run that has ended.
  engines.loader->reportProgress = nullptr;
  engines.loader->progressContext = nullptr;
  view.SetLoaderRunning(false);

  view.EnableControl(ViewControl::kStartButton, true);
  view.EnableControl(ViewControl::kCloseButton, true);
  view.SetDefaultButton(ViewControl::kCloseButton);
  view.EnableControl(ViewControl::kUpdateFirmwareItem, true);
  view.ClearNewSerialNumber();
  view.EnableControl(ViewControl::kPortList, true);
  view.EnableControl(ViewControl::kRunSettings, true);
  view.SetCursor(ViewCursor::kNormal);
  return outcome;
}

MessageWords RunMessageWords(const UpdateRequest& request) {
  MessageWords words;
  words.name = request.instrumentName;
  words.caption = request.instrumentName + " Firmware Updater";
  words.port = request.portLabel;
  return words;
}

void ShowCalibrationNotice(UpdateView& view, int typeCode) {
  if (auto notice = CalibrationNoticeMessage(typeCode)) {
    view.ShowMessage(notice->text, notice->title, kMessageWarning);
  }
}
