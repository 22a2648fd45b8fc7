// The update's view for morvbsl: it shows everything through an
// UpdateReport (text or JSON lines), takes the OK/Cancel answers from
// --yes/--no or the input, measures the upload, and decides between the
// steps what a stop signal means.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "update_report.h"
#include "update_view.h"

class TerminalView : public UpdateView {
 public:
  // answer: the fixed answer to every question (--yes/--no), or none to read
  // it from in. uploadBytes: the image's data bytes, which the upload's
  // characters are counted in. instrumentName: the model updated, for the
  // texts of the stop signals.
  TerminalView(UpdateReport* report, std::FILE* in, std::optional<int32_t> answer, std::string newSerial,
               uint32_t uploadBytes, std::string instrumentName);

  void SetStatusText(const std::string& text) override;
  void ShowStatusText(bool visible) override;
  void SetProgress(int32_t position) override;
  void StepProgress(int32_t amount) override;
  void SetConnectText(const std::string& text) override;
  // A terminal has no buttons, list or cursor to change.
  void EnableControl(ViewControl, bool) override {}
  void SetDefaultButton(ViewControl) override {}
  void SetCursor(ViewCursor) override {}
  std::string NewSerialNumber() const override { return newSerial_; }
  void ClearNewSerialNumber() override { newSerial_.clear(); }
  void Refresh() override;
  int32_t ShowMessage(const std::string& text, const std::string& title, int32_t kind) override;
  int32_t AskOkCancel(const std::string& text, const std::string& title) override;
  // --no takes none of the files; --yes can't vouch for a file nobody has
  // proven (that is --settings-file's work): it stops. At a prompt the user
  // answers per file.
  int32_t ChooseKeptSettings(const std::string& title, const std::vector<std::string>& questions) override;
  void Beep(int32_t kind) override;
  void Note(const std::string& text) override;
  bool StopRequested() override;
  bool KeepGoing() override { return keepGoing_; }
  void SetLoaderRunning(bool running) override;
  void UploadProgress(uint32_t sent, uint32_t total) override;

  // Acts on the stop signals that came since the last look: before the
  // loader runs the first one stops the run; after that the first one warns
  // and a second within kInsistMs stops it at its next progress report.
  void TakeStopSignals();
  // The signal that stopped the run, or 0.
  int StoppedBy() const { return stoppedBy_; }

  static constexpr uint32_t kInsistMs = 5000;

 private:
  void TakeStopSignal();  // one signal of those TakeStopSignals found

  UpdateReport* report_;
  std::FILE* in_;
  std::optional<int32_t> answer_;
  std::string newSerial_;
  uint32_t uploadBytes_;
  std::string instrumentName_;
  std::string status_;
  int32_t position_ = 0;
  std::optional<UploadMeter> upload_;  // while the image is being sent
  uint32_t uploadStartMs_ = 0;  // on the thread's clock
  bool loaderRunning_ = false;
  int signalsSeen_;  // signals counted before the view are not its business
  uint32_t warnedAt_ = 0;
  bool warned_ = false;
  int stoppedBy_ = 0;
  bool keepGoing_ = true;  // false once a signal stops the loader
};
