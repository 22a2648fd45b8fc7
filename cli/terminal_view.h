// The update's view on a terminal: status lines, a progress bar (plain
// progress lines when the output is not a terminal), boxes as messages on
// stderr, and the OK/Cancel questions at a prompt or from --yes/--no.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "update_view.h"

class TerminalView : public UpdateView {
 public:
  // answer: the fixed answer to every question (--yes/--no), or none to ask.
  TerminalView(std::FILE* out, std::FILE* err, std::FILE* in, std::optional<int32_t> answer,
               std::string newSerial);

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
  void Beep(int32_t kind) override;
  void Note(const std::string& text) override;
  bool StopRequested() override;
  void SetLoaderRunning(bool running) override;

  // Acts on the stop signals that came since the last look: before the
  // loader runs the first one stops the run; after that the first one warns
  // and a second within kInsistMs stops it at its next progress report.
  void TakeStopSignals();
  // The signal that stopped the run, or 0.
  int StoppedBy() const { return stoppedBy_; }

  static constexpr uint32_t kInsistMs = 5000;

 private:
  void EndBar();
  void DrawBar();

  std::FILE* out_;
  std::FILE* err_;
  std::FILE* in_;
  bool terminal_;
  std::optional<int32_t> answer_;
  std::string newSerial_;
  std::string status_;
  int32_t position_ = 0;
  int32_t lastPrinted_ = -1;  // the last tenth printed as a plain line
  bool barShown_ = false;
  bool loaderRunning_ = false;
  int signalsSeen_ = 0;
  uint32_t warnedAt_ = 0;
  bool warned_ = false;
  int stoppedBy_ = 0;
};
