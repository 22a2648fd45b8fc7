/*
 * Passes the update's view calls on to an UpdateReport, so that text or JSON lines tell the
 * status, progress, boxes and questions. A question takes the fixed --yes/--no answer when one is
 * given, and otherwise a word read from the input stream. UploadProgress only updates the upload
 * meter; the next SetProgress hands it to the report, and a new status drops it. Stop signals
 * counted by the handler are acted on only when Refresh or StopRequested looks at them, and what
 * each one means depends on whether SetLoaderRunning has marked the loader as running.
 */
#include "terminal_view.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "clock.h"
#include "morv_serial.h"
#include "shell_texts.h"
#include "stop_signals.h"
#include "terminal.h"

namespace {

// A rate is told once the upload has run this long.
constexpr double kRateAfterSeconds = 1.0;

}  // namespace

TerminalView::TerminalView(UpdateReport* report, std::FILE* in, std::optional<int32_t> answer,
                           std::string newSerial, uint32_t uploadBytes, std::string instrumentName)
    : report_(report),
      in_(in),
      answer_(answer),
      newSerial_(std::move(newSerial)),
      uploadBytes_(uploadBytes),
      instrumentName_(std::move(instrumentName)),
      signalsSeen_(StopSignalCount()) {}

void TerminalView::SetStatusText(const std::string& text) {
  // A repeated status is dropped; a new one ends the upload meter, so the next bar shows none.
  if (text == status_) return;
  status_ = text;
  upload_.reset();
  report_->Status(text);
}

void TerminalView::ShowStatusText(bool) {}

void TerminalView::SetProgress(int32_t position) {
  position_ = position;
  report_->Progress(position_, upload_);
}

void TerminalView::StepProgress(int32_t amount) { SetProgress(position_ + amount); }

void TerminalView::UploadProgress(uint32_t sent, uint32_t total) {
  const uint32_t now = DSMilliseconds();
  // A meter starts afresh when none is running or when sent is 0.
  if (!upload_ || sent == 0) {
    upload_ = UploadMeter{};
    uploadStartMs_ = now;
  }
  // The image travels as text, two characters a byte, plus its address records.
  upload_->bytesTotal = uploadBytes_;
  // Characters sent are scaled to data bytes in 64 bits: 500 of 1000 characters with uploadBytes
  // 400 gives 200.
  upload_->bytesSent = total == 0 ? 0 : static_cast<uint32_t>(uint64_t{sent} * uploadBytes_ / total);
  const double seconds = (now - uploadStartMs_) / 1000.0;
  // After one second a rate is set; for example, 200 of 400 bytes in 2 s gives 100 B/s and 2 s
  // left.
  if (seconds >= kRateAfterSeconds && upload_->bytesSent > 0) {
    upload_->bytesPerSecond = upload_->bytesSent / seconds;
    upload_->secondsLeft = (upload_->bytesTotal - upload_->bytesSent) / *upload_->bytesPerSecond;
  }
}

void TerminalView::SetConnectText(const std::string& text) { report_->Connect(text); }

// The update's refreshes are where signals get acted on between steps.
void TerminalView::Refresh() { TakeStopSignals(); }

int32_t TerminalView::ShowMessage(const std::string& text, const std::string& title, int32_t kind) {
  report_->Box(kind, title, text);
  return kAnswerOk;
}

int32_t TerminalView::AskOkCancel(const std::string& text, const std::string& title) {
  report_->Question(title, text);
  if (answer_) {
    report_->Answer(*answer_ == kAnswerOk, AnswerSource::kCommandLine);
    return *answer_;
  }
  for (;;) {
    report_->Prompt();
    char line[64];
    // No answer to read (end of input): the safe choice is not to go on.
    if (in_ == nullptr || std::fgets(line, sizeof line, in_) == nullptr) {
      report_->Answer(false, AnswerSource::kNoInput);
      return kAnswerCancel;
    }
    std::string word(line);
    // Only trailing spaces and line ends are cut, so " yes" is not understood, and a blank line
    // becomes empty and the prompt comes again.
    word.erase(word.find_last_not_of(" \r\n") + 1);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool ok = word == "ok" || word == "o" || word == "y" || word == "yes";
    if (ok || word == "cancel" || word == "c" || word == "n" || word == "no") {
      report_->Answer(ok, AnswerSource::kInput);
      return ok ? kAnswerOk : kAnswerCancel;
    }
  }
}

int32_t TerminalView::ChooseKeptSettings(const std::string& title, const std::vector<std::string>& questions) {
  if (answer_) {
    if (*answer_ != kAnswerCancel) return kKeptStop;
    report_->Note("--no: none of the kept settings files is taken.");
    return kKeptNone;
  }
  for (size_t i = 0; i < questions.size(); ++i) {
    const int32_t answer = AskOkCancel(questions[i] + "\n(OK: yes, restore them; Cancel: no)", title);
    // Cancel moves on to the next file; after the last one, no file is taken.
    if (answer == kAnswerOk) return static_cast<int32_t>(i);
    // Nobody to answer: nothing proves the files either way.
    if (in_ == nullptr || std::feof(in_)) return kKeptStop;
  }
  return kKeptNone;
}

void TerminalView::Beep(int32_t kind) { report_->Beep(kind); }

void TerminalView::Note(const std::string& text) { report_->Note(text); }

bool TerminalView::StopRequested() {
  TakeStopSignals();
  return stoppedBy_ != 0;
}

void TerminalView::SetLoaderRunning(bool running) { loaderRunning_ = running; }

void TerminalView::TakeStopSignals() {
  // Signals counted since the last look are taken one by one: two that came
  // between two looks are a signal and its insisting second.
  for (const int count = StopSignalCount(); signalsSeen_ < count; ++signalsSeen_) TakeStopSignal();
}

void TerminalView::TakeStopSignal() {
  if (!loaderRunning_) {
    // Before the loader runs, the first signal adds the note, and later ones only update
    // stoppedBy_.
    if (stoppedBy_ == 0) report_->Note("stopping; nothing has been changed on the " + instrumentName_ + ".");
    stoppedBy_ = LastStopSignal();
  } else if (!warned_ || DSMilliseconds() - warnedAt_ > kInsistMs) {
    warned_ = true;
    warnedAt_ = DSMilliseconds();
    report_->Box(kMessageWarning, "Don't Quit Now!",
                 DontQuitText(UpdaterCaption(), instrumentName_) + "\n(Signal again within " +
                     std::to_string(kInsistMs / 1000) + " seconds to stop the update anyway.)");
  } else if (stoppedBy_ == 0) {
    stoppedBy_ = LastStopSignal();
    keepGoing_ = false;
    report_->Note("the update stops at its next progress report.");
  }
}
