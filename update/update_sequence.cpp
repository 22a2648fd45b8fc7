#include "update_sequence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "bsl_operations.h"
#include "comm_session.h"
#include "settings_backup.h"
#include "files.h"
#include "kept_settings.h"
#include "local_time.h"
#include "morv_bsl_host.h"
#include "morv_protocol.h"
#include "morv_serial.h"
#include "morv_status.h"
#include "run_lock.h"
#include "settings_file.h"
#include "settings_file_names.h"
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
  int32_t CheckImage(const std::optional<KeptSettingsFile>& pending);
  int32_t CheckImageClaim();
  int32_t SaveSettings();
  void NoteMissingSettings();
  void NoteCutSettings();
  void NoteDamagedSettings();
  int32_t TakeUnfinished();
  int32_t OfferBackup(const InstrumentAtHand& here, const std::string& serial);
  int32_t FindPendingForLoader(std::optional<KeptSettingsFile>* pending);
  void TakePending(const KeptSettingsFile& pending);
  void AvoidPendingFileOfAnother();
  int32_t AskWhichKept(const std::vector<KeptSettingsFile>& candidates, int32_t* chosen);
  int32_t RecordErasing();
  int32_t CheckRestartedInstrument();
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
  RunRecord record_;             // what this run tells of itself in its settings file
  bool keptFileInUse_ = false;   // out_.settingsFile holds the settings the restore needs
  bool keptFileDamaged_ = false; // settings taken from a damaged kept file
  bool keptFileOwn_ = false;     // the kept file found is proven this instrument's
};

// The local time now, as a run's record gives it.
std::string NowText() {
  std::tm local{};
  char text[32] = "";
  if (LocalFieldsNow(&local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int32_t Sequence::Steps() {
  const int expectedType = e_.loader->image.typeCode;
  record_.port = request_.port;
  record_.image = e_.loader->image.name;
  record_.began = NowText();

  Enter(UpdateStep::kConnect);
  std::optional<KeptSettingsFile> pending;  // the settings of an instrument found in its loader
  // 1. Connect, or find the loader already listening from an interrupted run.
  int32_t result = DPConnect(e_.protocol, Port(), kBaudCode9600, kConnectTries, &r_);
  if (result == kNothingListening) result = FindLoaderAtItsOwnSpeed(expectedType, result);
  const bool recovery = result == kLoaderAnswers || result == kLoaderWaiting;
  if (result < 0 && !recovery) return Fail(ConnectionErrorMessage(words_, result, r_), kNothingListening);
  view_.StepProgress(2);
  if (view_.StopRequested()) return kCancelled;

  if (recovery) {
    FillIdentity(expectedType, 999, nullptr, &r_);
    if (int32_t found = FindPendingForLoader(&pending); found < 0) return found;
  } else {
    record_.firmware = r_.firmwareString;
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

  Enter(UpdateStep::kCheckImage);
  if (int32_t checked = CheckImage(pending); checked < 0) return checked;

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

  // 6. and 7. Erase. The settings file first records that this run erases:
  // from here on it is a pending restore, not a backup.
  Enter(UpdateStep::kEraseInfo);
  if (int32_t recorded = RecordErasing(); recorded < 0) return recorded;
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
  const auto rebootMs = static_cast<uint32_t>(r_.rebootMs * std::clamp(request_.restartWaitScale, 0.0, 1.0));
  if (rebootMs != r_.rebootMs) {
    ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "Reboot time of the model (%d ms) shortened for a test",
                  static_cast<int>(r_.rebootMs));
  }
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "Reboot time set to %d ms", static_cast<int>(rebootMs));
  const uint32_t t0 = DSMilliseconds();
  DSDelay(rebootMs);
  const uint32_t t1 = DSMilliseconds();
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "Actual reboot time %ld ms (%ld - %ld)",
                static_cast<long>(t1 - t0), static_cast<long>(t1), static_cast<long>(t0));
  view_.SetProgress(92);
  view_.Refresh();

  // 11. Reconnect.
  Enter(UpdateStep::kReconnect);
  result = Reconnect();
  if (result < 0) return Fail(EngineErrorMessage(words_, kConnectionErrorTitle, result), result);
  if (int32_t same = CheckRestartedInstrument(); same < 0) return same;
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
  const uint32_t loaderBaud = InstrumentModelOf(expectedType).loaderBaud;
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

// Nothing is erased for an image that does not belong where it goes: of
// another model than the settings an instrument in its loader was being
// updated with, one its loader cannot write whole, or one whose own content
// says it is another model or version. pending: the settings of an instrument
// found in its loader, taken once their model is the image's.
int32_t Sequence::CheckImage(const std::optional<KeptSettingsFile>& pending) {
  const int imageType = e_.loader->image.typeCode;
  if (pending) {
    if (pending->typeCode != imageType) {
      const std::string fileModel = InstrumentModelOf(pending->typeCode).displayName;
      ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "The pending settings file %s is of a %s, the image of a %s",
                    pending->path.c_str(), fileModel.c_str(), name_.c_str());
      return Fail(KeptSettingsOtherModelMessage(words_, pending->path, fileModel), kWrongDevice);
    }
    TakePending(*pending);
  }
  const int32_t result = BSLCheckImageFits(e_.loader, LoaderMemoryMapOf(InstrumentModelOf(r_.typeCode)));
  if (result < 0) return Fail(EngineErrorMessage(words_, kFirmwareUploadErrorTitle, result), result);
  return CheckImageClaim();
}

// The image's own identification names another model or version than it is
// sent as: the instrument would report that model, and its own updates refuse
// it. Sent only when the user took it knowingly.
int32_t Sequence::CheckImageClaim() {
  std::string why;
  if (BSLCheckImageClaim(e_.loader, e_.loader->image.typeCode, request_.firmwareVersion, &why) >= 0) return 1;
  if (request_.acceptModelMismatch) {
    Note("The firmware " + std::string(e_.loader->image.name) + " is sent as the user accepted: " + why + ".");
    return 1;
  }
  return Fail(ImageOfOtherModelMessage(words_, e_.loader->image.name, why), kBSLImageOtherModel);
}

int32_t Sequence::SaveSettings() {
  Show("Saving settings for this " + name_ + "...");
  int32_t result = DPCollectInfo(e_.protocol);
  // An instrument that lost its settings to an unfinished update may give
  // none at all: the file that update left holds them.
  if (result != kSettingsUnstable) {
    if (int32_t taken = TakeUnfinished(); taken < 0) return taken;
    AvoidPendingFileOfAnother();
  }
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

  record_.serial = HeldSerialNumber(e_.protocol->typeCode, {e_.protocol->logger, e_.protocol->settings, 0});
  record_.stage = RunStage::kSaved;
  std::string backup;
  result = DPWriteInfo(e_.protocol, out_.settingsFile.c_str(), &backup, &record_);
  if (!backup.empty()) {
    out_.backups.push_back(backup);
    Note("The earlier settings file was kept as \"" + backup + "\".");
  }
  if (result < 0) {
    // The computer could not keep the backup: nothing may be erased.
    const std::string folder = Utf8FromPath(PathFromUtf8(out_.settingsFile).parent_path());
    return Fail(SettingsFileWriteMessage(words_, folder, SettingsFileErrorText(result)), result);
  }
  keptFileInUse_ = true;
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

void Sequence::NoteDamagedSettings() {
  if (e_.protocol->damagedSettings.empty()) return;
  keptFileDamaged_ = true;
  Note("The settings file \"" + out_.settingsFile + "\" is damaged; these were not taken from it: " +
       Joined(e_.protocol->damagedSettings) + ". The file is kept.");
}

// Asks the user which of candidates (if any) is this instrument's; chosen
// receives its index or kKeptNone. kCancelled when the user stopped, or the
// stop's status after naming the files when nobody could be asked.
int32_t Sequence::AskWhichKept(const std::vector<KeptSettingsFile>& candidates, int32_t* chosen) {
  std::vector<std::string> questions;
  std::vector<std::string> files;
  for (const KeptSettingsFile& kept : candidates) {
    files.push_back(DescribeKeptFile(kept));
    questions.push_back(KeptSettingsQuestion(words_, files.back()).text);
  }
  const int32_t answer = view_.ChooseKeptSettings(KeptSettingsQuestion(words_, "").title, questions);
  if (answer == kKeptNone || (answer >= 0 && answer < static_cast<int32_t>(candidates.size()))) {
    *chosen = answer;
    if (answer == kKeptNone) Note("None of the kept settings files was taken; they stay as they are.");
    return 1;
  }
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "Kept settings that nothing proves to be this instrument's: stopped");
  for (const KeptSettingsFile& kept : candidates) out_.keptCandidates.push_back(kept.path);
  return Fail(KeptSettingsUnprovenMessage(words_, files), kKeptSettingsUnproven);
}

// A file found at the start of a run may be the backup of an unfinished
// update of this instrument: what the instrument lost since is put back from
// it, once the file is proven to be this instrument's.
int32_t Sequence::TakeUnfinished() {
  std::vector<std::string> taken;
  const InstrumentAtHand here{request_.port, r_.typeCode, r_.firmwareString,
                              {e_.protocol->logger, e_.protocol->settings, e_.protocol->collectedFlags}};
  const std::string serial(HeldSerialNumber(e_.protocol->typeCode, here.settings));
  const std::string modelFile = out_.settingsFile;
  KeptSettingsFile kept;
  if (!request_.chosenSettingsFile.empty()) {
    if (!ReadKeptSettingsFile(request_.chosenSettingsFile, &kept) || kept.typeCode != r_.typeCode) {
      return Fail(SettingsFileUnreadableMessage(words_, kNotUnderstood), kNotUnderstood);
    }
    out_.settingsFile = kept.path;
  } else {
    // Every pending restore of the model is weighed, not only the one under
    // the model's name: another instrument's may stand there, this one's beside it.
    const std::string folder = Utf8FromPath(PathFromUtf8(modelFile).parent_path());
    std::vector<KeptSettingsFile> proven;
    std::vector<KeptSettingsFile> doubtful;
    for (KeptSettingsFile& file : PendingSettingsFiles(folder, r_.typeCode)) {
      if (file.typeCode != r_.typeCode) continue;
      const KeptMatch match = MatchKeptFile(file, here);
      if (match == KeptMatch::kProven) proven.push_back(std::move(file));
      // A doubtful file that holds nothing the instrument lost asks nothing.
      else if (match == KeptMatch::kUnproven && FillsLostSettings(file, here)) doubtful.push_back(std::move(file));
    }
    if (proven.size() == 1 && doubtful.empty()) {
      kept = proven.front();
    } else if (!proven.empty() || !doubtful.empty()) {
      doubtful.insert(doubtful.begin(), proven.begin(), proven.end());
      int32_t which = kKeptNone;
      if (int32_t asked = AskWhichKept(doubtful, &which); asked < 0) return asked;
      if (which == kKeptNone) return OfferBackup(here, serial);
      kept = doubtful[static_cast<size_t>(which)];
    } else {
      return OfferBackup(here, serial);
    }
    out_.settingsFile = kept.path;
  }
  keptFileOwn_ = true;
  int32_t status = DPTakeUnfinished(e_.protocol, out_.settingsFile.c_str(), &taken);
  NoteCutSettings();
  NoteDamagedSettings();
  if (status == kSettingsFileMissing || status == 0) return 0;
  if (status < 0) {
    ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "The settings file %s could not be used (error %d)",
                  out_.settingsFile.c_str(), static_cast<int>(status));
    return 0;
  }
  out_.unfinishedFile = out_.settingsFile;
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag,
                "Settings of an unfinished update found in %s; restoring the ones the instrument lost: %s",
                out_.settingsFile.c_str(), Joined(taken).c_str());
  const UpdateMessage notice = UnfinishedUpdateNotice(words_, out_.settingsFile);
  view_.ShowMessage(notice.text, notice.title, kMessageInformation);
  return 1;
}

// No pending restore is this instrument's. The file under the model's name
// (or, when that is another instrument's, its own beside it) may be a backup
// of a run that erased nothing: what the instrument holds but would not give
// now has no other copy, and the user may take that from it.
int32_t Sequence::OfferBackup(const InstrumentAtHand& here, const std::string& serial) {
  KeptSettingsFile kept;
  if (!ReadKeptSettingsFile(out_.settingsFile, &kept)) return 0;
  KeptMatch match = MatchKeptFile(kept, here);
  if (match == KeptMatch::kOther && !serial.empty()) {
    const std::string modelFile = out_.settingsFile;
    out_.otherInstrumentFile = modelFile;
    out_.settingsFile = TaggedSettingsFile(modelFile, serial);
    Note("The settings file \"" + modelFile + "\" belongs to another " + name_ +
         " and is left as it is; this one's settings go to \"" + out_.settingsFile + "\".");
    if (!ReadKeptSettingsFile(out_.settingsFile, &kept)) return 0;
    match = MatchKeptFile(kept, here);
  }
  if (match != KeptMatch::kBackup) return 0;
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag,
                "The settings file %s is the backup of a run that erased nothing: it is kept as a backup only",
                out_.settingsFile.c_str());
  const std::vector<std::string> unread = DPMissingSettings(e_.protocol);
  if (unread.empty() || HoldsOtherSettings(kept, here) ||
      !Confirmed(BackupForUnreadSettingsQuestion(words_, out_.settingsFile, kept.record.began, unread))) {
    return 0;
  }
  keptFileOwn_ = true;
  std::vector<std::string> taken;
  const int32_t status = DPTakeUnfinished(e_.protocol, out_.settingsFile.c_str(), &taken, &unread);
  NoteDamagedSettings();
  if (status > 0) {
    ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "Settings the device would not give taken from the backup %s: %s",
                  out_.settingsFile.c_str(), Joined(taken).c_str());
  }
  return 0;
}

// A pending restore that is not proven this instrument's stays where its own
// instrument's run will look for it: this run's backup goes beside it.
void Sequence::AvoidPendingFileOfAnother() {
  if (keptFileOwn_) return;
  const std::string serial(HeldSerialNumber(e_.protocol->typeCode, {e_.protocol->logger, e_.protocol->settings, 0}));
  std::string stamp = record_.began;
  for (char& c : stamp) c = std::isdigit(static_cast<unsigned char>(c)) ? c : '-';
  for (int n = 1; n < 100; ++n) {
    KeptSettingsFile kept;
    if (!ReadKeptSettingsFile(out_.settingsFile, &kept) || kept.record.stage != RunStage::kErasing) return;
    if (out_.otherInstrumentFile.empty()) {
      out_.otherInstrumentFile = out_.settingsFile;
      Note("The settings file \"" + out_.settingsFile + "\" holds the settings of an unfinished update that " +
           "are not proven this " + name_ + "'s; it is left as it is.");
    }
    const std::string tag = (serial.empty() ? stamp : serial) + (n > 1 ? "-" + std::to_string(n) : "");
    out_.settingsFile = TaggedSettingsFile(request_.settingsFile, tag);
  }
}

// An instrument found in its loader can't say who it is: its settings are the
// pending file of the run that began on this port, when exactly one such file
// exists; any doubt is left to the user, before anything is erased. pending
// receives the file, if there is one to take.
int32_t Sequence::FindPendingForLoader(std::optional<KeptSettingsFile>* pending) {
  const int imageType = e_.loader->image.typeCode;
  const std::string folder = Utf8FromPath(PathFromUtf8(out_.settingsFile).parent_path());
  std::vector<KeptSettingsFile> candidates;
  KeptSettingsFile kept;
  if (!request_.chosenSettingsFile.empty()) {
    if (!ReadKeptSettingsFile(request_.chosenSettingsFile, &kept)) {
      return Fail(SettingsFileUnreadableMessage(words_, kSettingsFileMissing), kSettingsFileMissing);
    }
    candidates.push_back(kept);
  } else {
    std::vector<KeptSettingsFile> onThisPort;
    candidates = PendingSettingsFiles(folder, imageType);
    for (const KeptSettingsFile& file : candidates) {
      if (file.record.stage == RunStage::kErasing && file.record.port == request_.port) onThisPort.push_back(file);
    }
    if (onThisPort.size() == 1) candidates = onThisPort;
    if (candidates.empty()) return 0;  // nothing kept: the update goes on without settings
    if (onThisPort.size() != 1) {
      int32_t which = kKeptNone;
      if (int32_t asked = AskWhichKept(candidates, &which); asked < 0) return asked;
      if (which == kKeptNone) return 0;
      candidates = {candidates[static_cast<size_t>(which)]};
    }
  }
  *pending = candidates.front();
  return 1;
}

// The run goes on as the one that left pending: its settings are restored
// from there, and its record carries on.
void Sequence::TakePending(const KeptSettingsFile& pending) {
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "The settings of the instrument in its loader are those in %s",
                pending.path.c_str());
  out_.settingsFile = pending.path;
  record_.serial = pending.record.serial;
  record_.firmware = pending.record.firmware;
  if (!pending.record.began.empty()) record_.began = pending.record.began;
  keptFileInUse_ = true;
}

// Marks the settings file as a pending restore before the first erase; a
// file that can't say so means nothing is erased.
int32_t Sequence::RecordErasing() {
  if (!keptFileInUse_ || !IsFile(out_.settingsFile)) return 1;
  record_.stage = RunStage::kErasing;
  const int32_t status = RecordRunInFile(e_.log, out_.settingsFile.c_str(), record_);
  if (status < 0) return Fail(RunRecordWriteMessage(words_, out_.settingsFile, SettingsFileErrorText(status)), status);
  return 1;
}

// The instrument that answers after the restart must run what was written:
// another one behind the same cable gets nothing of this one's.
int32_t Sequence::CheckRestartedInstrument() {
  const FirmwareImage& image = e_.loader->image;
  if (r_.typeCode == image.typeCode && static_cast<int32_t>(r_.version) == image.version) return 1;
  ErrorLogPrint(e_.log, LOG_ERROR, kHostTag, "After the restart the device answers as %s, not as %s",
                r_.firmwareString, image.name);
  return Fail(OtherInstrumentAfterRestartMessage(words_, r_.firmwareString, image.name, out_.settingsFile),
              kWrongDevice);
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
  NoteDamagedSettings();
  if (result >= 0 && !serialOnly) {
    // A byte changed on the way would be stored as sent: read back and
    // send again what did not arrive.
    std::vector<std::string> differing;
    if (DPVerifyRestore(e_.protocol, &differing) < 0) {
      Note("These settings did not arrive on the " + name_ + " as kept: " + Joined(differing) + ".");
      result = kPartial;
    }
  }
  // Settings a damaged kept file could not give were not restored.
  if (result >= 0 && keptFileDamaged_) result = kPartial;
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
  words.caption = request.caption;
  words.port = request.portLabel;
  return words;
}

void ShowCalibrationNotice(UpdateView& view, int typeCode) {
  if (auto notice = CalibrationNoticeMessage(typeCode)) {
    view.ShowMessage(notice->text, notice->title, kMessageWarning);
  }
}
