#include "update_sequence.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bsl_operations.h"
#include "dp_settings.h"
#include "morv_bsl_host.h"
#include "morv_protocol.h"
#include "morv_serial.h"
#include "shell_state.h"
#include "update_messages.h"

bool gSettingsSkipped = false;

namespace {

constexpr const char* kHostTag = "MorvBSL Host";
constexpr uint32_t kLoaderTries = 3;
constexpr int kReconnectAttempts = 3;
constexpr uint32_t kReconnectPauseMs = 1500;
constexpr int32_t kLowBatteryPercent = 10;

// The settings file holds settings that did not reach the instrument.
bool gRestoreFailed = false;
UpdateStep gFailedStep = UpdateStep::kNone;

MessageWords Words() {
  MessageWords words;
  words.name = gInstrumentName;
  words.caption = gInstrumentName + " Firmware Updater";
  if (gCommPortIndex >= 0 && gCommPortIndex < static_cast<int32_t>(gPortTable.size())) {
    words.port = gPortTable[static_cast<size_t>(gCommPortIndex)].displayName;
  }
  return words;
}

class Sequence {
 public:
  Sequence(const UpdateEngines& engines, InstrumentIdentity* identity)
      : e_(engines), view_(*engines.view), r_(*identity), words_(Words()) {}

  // Runs the steps; on failure records the step it stopped at.
  int32_t Run() {
    int32_t result = Steps();
    gFailedStep = result < 0 ? step_ : UpdateStep::kNone;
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
  const char* Port() const { return gCommPortName.c_str(); }

  int32_t CheckModelAndVersion();
  int32_t SaveSettings();
  void RestoreSettings();
  int32_t Reconnect();

  const UpdateEngines& e_;
  UpdateView& view_;
  InstrumentIdentity& r_;
  MessageWords words_;
  UpdateStep step_ = UpdateStep::kNone;
};

int32_t Sequence::Steps() {
  const int expectedType = e_.loader->image.typeCode;

  Enter(UpdateStep::kConnect);
  // 1. Connect, or find the loader already listening from an interrupted run.
  int32_t result = DPConnect(e_.protocol, Port(), kBaudCode9600, kConnectTries, &r_);
  const bool recovery = result == -80 || result == -81;
  if (result < 0 && !recovery) return Fail(ConnectionErrorMessage(words_, result, r_), -20);
  view_.StepProgress(2);

  if (recovery) {
    FillIdentity(expectedType, 999, nullptr, &r_);
  } else {
    Enter(UpdateStep::kCheckModel);
    if (int32_t checked = CheckModelAndVersion(); checked < 0) return checked;

    // 3. Battery.
    Enter(UpdateStep::kCheckBattery);
    if (r_.checkBattery) {
      Show("Checking battery power...");
      int32_t percent = -1;
      if (DPCheckBattery(e_.protocol, &percent) > 0 && percent < kLowBatteryPercent) {
        return Fail(BatteryTooLowMessage(), -130);
      }
    }
    view_.StepProgress(2);

    // 4. Settings backup.
    Enter(UpdateStep::kSaveSettings);
    if (r_.saveSettings) {
      if (int32_t saved = SaveSettings(); saved < 0) return saved;
    }
  }

  // Nothing is erased for an image this instrument's loader cannot write whole.
  Enter(UpdateStep::kUpload);
  result = BSLCheckImageFits(e_.loader, LoaderMemoryMapOf(r_));
  if (result < 0) return Fail(EngineErrorMessage(words_, kFirmwareUploadErrorTitle, result), result);

  // 5. Loader.
  Enter(UpdateStep::kStartLoader);
  DPDisconnect(e_.protocol, false);
  view_.SetProgress(6);
  Show("Starting the firmware loader...");
  e_.loader->reportProgress = ReportProgress;
  e_.loader->progressContext = &view_;
  result = BSLConnect(e_.loader, Port(), r_.loaderBaud, true, kLoaderTries);
  if (result == -112) return Fail(NoLoaderMessage(words_), -112);
  if (result < 0) return Fail(LoaderConnectMessage(words_), -110);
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
  gProgressPosition = 21.0f;
  view_.SetProgress(21);
  Show("Uploading new firmware code...");
  result = BSLSendFirmware(e_.loader, r_.newerLoaderFamily);
  if (result < 0) return Fail(EngineErrorMessage(words_, kFirmwareUploadErrorTitle, result), result);

  // 9. Vectors: the instrument restarts into the new firmware.
  Enter(UpdateStep::kVectors);
  Show("Restarting the " + gInstrumentName + ", please wait...");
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
  if (r_.eraseData && !gDontEraseData) {
    Show("Erasing old data...");
    result = DPEraseData(e_.protocol);
    if (result == -65) return Fail(DataChipErrorMessage(words_), -65);
    if (result < 0) return Fail(DataEraseErrorMessage(words_, result), result);
  }

  // 16. An instrument without its calibration ("adc" empty or the factory
  // placeholder) needs the notice whatever its type.
  const char* adc = e_.protocol->settings.adc;
  if (adc[0] == '\0' || std::strstr(adc, "50.98") != nullptr) r_.calibrationNotice = true;

  DPDisconnect(e_.protocol, true);
  return 1;
}

int32_t Sequence::CheckModelAndVersion() {
  const int expectedType = e_.loader->image.typeCode;
  if (r_.typeCode != expectedType) return Fail(WrongDeviceMessage(words_, r_), -121);
  if (!r_.supported) return Fail(FirmwareTooOldMessage(words_), -120);
  if (r_.version > static_cast<uint32_t>(gFirmwareVersion) && !Confirmed(NewerFirmwareQuestion(words_))) {
    return -40;
  }
  return 1;
}

int32_t Sequence::SaveSettings() {
  Show("Saving settings for this " + gInstrumentName + "...");
  int32_t result = DPSaveInfo(e_.protocol, gSettingsFile.c_str());
  if (result >= 0) return result;
  if (gRepMode || gFactoryMode) {
    if (!Confirmed(SettingsRetrieveQuestion(words_))) return -40;
    gSettingsSkipped = true;
    return 0;
  }
  return Fail(SettingsErrorMessage(words_), result);
}

void Sequence::RestoreSettings() {
  const std::string newSerial = gReplaceSerial ? view_.NewSerialNumber() : std::string();
  if (gSettingsSkipped && !newSerial.empty()) {
    // Nothing was saved, but the serial number alone can still be written.
    gSettingsSkipped = false;
    DPSelectSerialNumberOnly(e_.protocol);
  }
  if (!r_.saveSettings || gSettingsSkipped) return;

  int32_t result = DPRestoreInfo(e_.protocol, gSettingsFile.c_str(),
                                 newSerial.empty() ? nullptr : newSerial.c_str());
  if (result >= 0) return;
  gRestoreFailed = true;
  if (result == -102) {
    Tell(SettingsFileMissingMessage(words_));
    Tell(SettingsNotRestoredMessage(words_, -102));
  } else if (result == -105 || result == -106) {
    Tell(SettingsFileUnreadableMessage(words_, result));
  } else if (result == -35) {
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

}  // namespace

int32_t RunUpdate(const UpdateEngines& engines, InstrumentIdentity* identity) {
  UpdateView& view = *engines.view;
  const std::string& name = gInstrumentName;

  view.EnableControl(ViewControl::kPortList, false);
  view.EnableControl(ViewControl::kRunSettings, false);
  gUpdateRunning = true;
  gKeepGoing = true;
  view.SetProgress(0);
  view.SetCursor(ViewCursor::kBusy);
  view.SetConnectText("Do NOT disconnect " + name + " until finished.");
  gSettingsFile = SettingsFilePath();

  DPClearSettings(engines.protocol);
  *identity = InstrumentIdentity{};
  gSettingsSkipped = false;
  gRestoreFailed = false;

  view.SetStatusText("Connecting to " + name + "...");
  view.ShowStatusText(true);
  view.Refresh();

  const uint32_t start = DSMilliseconds();
  const int32_t result = RunInstrumentUpdate(engines, identity);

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
    if (gRestoreFailed) {
      // The only copy of settings that did not reach the instrument: keep it.
      ErrorLogPrint(engines.log, LOG_ERROR, kHostTag, "Settings file kept for a later restore: %s",
                    gSettingsFile.c_str());
    } else {
      std::remove(gSettingsFile.c_str());
    }
    view.SetConnectText("You may disconnect your " + name + " now.");
  }

  view.EnableControl(ViewControl::kStartButton, true);
  view.EnableControl(ViewControl::kCloseButton, true);
  view.SetDefaultButton(ViewControl::kCloseButton);
  view.EnableControl(ViewControl::kUpdateFirmwareItem, true);
  view.ClearNewSerialNumber();
  view.EnableControl(ViewControl::kPortList, true);
  view.EnableControl(ViewControl::kRunSettings, true);
  view.SetCursor(ViewCursor::kNormal);
  gUpdateRunning = false;
  return result;
}

UpdateStep LastFailedStep() { return gFailedStep; }

bool LastRestoreFailed() { return gRestoreFailed; }

void ShowCalibrationNotice(UpdateView& view, int typeCode) {
  if (auto notice = CalibrationNoticeMessage(typeCode)) {
    view.ShowMessage(notice->text, notice->title, kMessageWarning);
  }
}

int32_t RunInstrumentUpdate(const UpdateEngines& engines, InstrumentIdentity* identity) {
  Sequence sequence(engines, identity);
  return sequence.Run();
}

bool ReportProgress(void* context, uint32_t /*total*/, uint32_t /*done*/, int32_t /*phase*/, char kind) {
  auto* view = static_cast<UpdateView*>(context);
  if (view != nullptr) {
    if (kind == 'X') {
      view->StepProgress(gProgressStep);
    } else if (kind == 'W') {
      gProgressPosition += gProgressFraction;
      view->SetProgress(static_cast<int32_t>(std::floor(gProgressPosition + 0.5f)));
    }
    view->Refresh();
  }
  return gKeepGoing;
}
