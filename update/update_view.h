// What the update sequence needs from a front end: it shows its progress and
// asks its questions through this interface and never touches a widget, so the
// window, the command-line updater and tests can each supply their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Kinds of the modal message box; any other value gives a box without icon.
inline constexpr int32_t kMessageWarning = 0;
inline constexpr int32_t kMessageError = 1;
inline constexpr int32_t kMessageInformation = 2;
inline constexpr int32_t kMessageConfirmation = 3;
inline constexpr int32_t kMessagePlain = 4;

// Answers of the boxes.
inline constexpr int32_t kAnswerOk = 1;
inline constexpr int32_t kAnswerCancel = 2;

// Answers of ChooseKeptSettings besides a file's index.
inline constexpr int32_t kKeptNone = -1;  // none of them: go on without
inline constexpr int32_t kKeptStop = -2;  // stop the run here, nothing changed

enum class ViewControl {
  kStartButton,
  kCloseButton,
  kUpdateFirmwareItem,
  kPortList,
  // The firmware-file command, the options and the new serial number that a
  // run reads: disabled for the whole run so that none of them changes mid-run.
  kRunSettings,
};

enum class ViewCursor { kNormal, kBusy };

class UpdateView {
 public:
  virtual ~UpdateView() = default;

  virtual void SetStatusText(const std::string& text) = 0;
  virtual void ShowStatusText(bool visible) = 0;
  // The progress bar runs from 0 to 100.
  virtual void SetProgress(int32_t position) = 0;
  virtual void StepProgress(int32_t amount) = 0;
  // The line that tells the user whether the instrument may be unplugged.
  virtual void SetConnectText(const std::string& text) = 0;

  virtual void EnableControl(ViewControl control, bool enabled) = 0;
  // A restore by hand gives the controls and the connect line back as it
  // found them. A view without controls has every one enabled and no line.
  virtual bool ControlEnabled(ViewControl /*control*/) const { return true; }
  virtual std::string ConnectText() const { return {}; }
  // The button that Enter activates: kStartButton or kCloseButton.
  virtual void SetDefaultButton(ViewControl control) = 0;
  // The replacement serial number the user typed (empty when none).
  virtual std::string NewSerialNumber() const = 0;
  // Unticks "Replace Serial Number", hides the field and empties it; the
  // option flag itself stays as it is.
  virtual void ClearNewSerialNumber() = 0;
  virtual void SetCursor(ViewCursor cursor) = 0;

  // Repaints and runs the user-interface events that are waiting.
  virtual void Refresh() = 0;
  // Modal box with one OK button, preceded by the beep of its kind; returns
  // the answer.
  virtual int32_t ShowMessage(const std::string& text, const std::string& title, int32_t kind) = 0;
  // Modal OK/Cancel question with the warning icon; kAnswerOk or kAnswerCancel.
  virtual int32_t AskOkCancel(const std::string& text, const std::string& title) = 0;
  // Kept settings that nothing proves to be this instrument's, one question
  // per file (Yes, No, Cancel): the index of the file the user says is its
  // own, kKeptNone (No to every one) or kKeptStop (Cancel). A view that can't
  // ask a person stops.
  virtual int32_t ChooseKeptSettings(const std::string& /*title*/, const std::vector<std::string>& /*questions*/) {
    return kKeptStop;
  }
  // The system sound of a message kind.
  virtual void Beep(int32_t kind) = 0;

  // A line for the record that needs no answer (settings not saved, a backup
  // made, a file kept); the command line prints it, the window leaves it to
  // the log.
  virtual void Note(const std::string& /*text*/) {}
  // Asked between the steps before the loader starts: true ends the run
  // there, with nothing changed on the instrument.
  virtual bool StopRequested() { return false; }
  // Asked at each of the loader's progress reports, after Refresh: false
  // stops the erase or upload there (a close the user insisted on), and the
  // run keeps to that answer.
  virtual bool KeepGoing() { return true; }
  // From the loader's start to the end of the run, stopping would leave the
  // instrument without working firmware until a later run finishes.
  virtual void SetLoaderRunning(bool /*running*/) {}
  // While the loader uploads the image: characters of its text sent so far
  // and in all, before the bar moves; the command line tells bytes and rate.
  virtual void UploadProgress(uint32_t /*sent*/, uint32_t /*total*/) {}
};
