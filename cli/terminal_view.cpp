#include "terminal_view.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "morv_serial.h"
#include "shell_state.h"
#include "shell_texts.h"
#include "stop_signals.h"
#include "terminal.h"

namespace {

constexpr int kBarWidth = 40;

const char* KindWord(int32_t kind) {
  switch (kind) {
    case kMessageError: return "Error";
    case kMessageWarning: return "Warning";
    default: return "Note";
  }
}

// Box texts carry the window's line breaks and indents; on a terminal every
// line starts at the margin, indented under the title.
void PrintIndented(std::FILE* to, const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
    std::fprintf(to, "  %s\n", line.c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

TerminalView::TerminalView(std::FILE* out, std::FILE* err, std::FILE* in, std::optional<int32_t> answer,
                           std::string newSerial)
    : out_(out),
      err_(err),
      in_(in),
      terminal_(IsTerminal(out)),
      answer_(answer),
      newSerial_(std::move(newSerial)) {}

void TerminalView::EndBar() {
  if (!barShown_) return;
  std::fputc('\n', out_);
  barShown_ = false;
}

void TerminalView::DrawBar() {
  const int filled = std::clamp(position_, 0, 100) * kBarWidth / 100;
  std::fprintf(out_, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(kBarWidth - filled), ' ').c_str(), position_);
  barShown_ = true;
}

void TerminalView::SetStatusText(const std::string& text) {
  if (text == status_) return;
  status_ = text;
  EndBar();
  std::fprintf(out_, "%s\n", text.c_str());
  if (terminal_ && position_ > 0) DrawBar();
  std::fflush(out_);
}

void TerminalView::ShowStatusText(bool) {}

void TerminalView::SetProgress(int32_t position) {
  const bool moved = position != position_;
  position_ = position;
  if (terminal_) {
    if (position_ > 0 && (moved || !barShown_)) DrawBar();
  } else if (position_ / 10 != lastPrinted_ && position_ > 0) {
    lastPrinted_ = position_ / 10;
    std::fprintf(out_, "progress %d%%\n", position_);
  }
  std::fflush(out_);
}

void TerminalView::StepProgress(int32_t amount) { SetProgress(position_ + amount); }

void TerminalView::SetConnectText(const std::string& text) {
  EndBar();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void TerminalView::Refresh() {
  TakeStopSignals();
  std::fflush(out_);
}

int32_t TerminalView::ShowMessage(const std::string& text, const std::string& title, int32_t kind) {
  EndBar();
  std::fflush(out_);
  std::fprintf(err_, "%s: %s\n", KindWord(kind), title.c_str());
  PrintIndented(err_, text);
  std::fflush(err_);
  return kAnswerOk;
}

int32_t TerminalView::AskOkCancel(const std::string& text, const std::string& title) {
  EndBar();
  std::fflush(out_);
  std::fprintf(err_, "Question: %s\n", title.c_str());
  PrintIndented(err_, text);
  if (answer_) {
    std::fprintf(err_, "  -> %s (from the command line)\n", *answer_ == kAnswerOk ? "OK" : "Cancel");
    return *answer_;
  }
  for (;;) {
    std::fprintf(err_, "  OK or Cancel? [ok/cancel] ");
    std::fflush(err_);
    char line[64];
    // No answer to read (end of input): the safe choice is not to go on.
    if (in_ == nullptr || std::fgets(line, sizeof line, in_) == nullptr) {
      std::fprintf(err_, "\n  -> Cancel (no answer)\n");
      return kAnswerCancel;
    }
    std::string word(line);
    word.erase(word.find_last_not_of(" \r\n") + 1);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word == "ok" || word == "o" || word == "y" || word == "yes") return kAnswerOk;
    if (word == "cancel" || word == "c" || word == "n" || word == "no") return kAnswerCancel;
  }
}

void TerminalView::Beep(int32_t kind) {
  if (terminal_ && kind == kMessageError) std::fputc('\a', err_);
}

void TerminalView::Note(const std::string& text) {
  EndBar();
  std::fflush(out_);
  std::fprintf(err_, "morvbsl: %s\n", text.c_str());
  std::fflush(err_);
}

bool TerminalView::StopRequested() {
  TakeStopSignals();
  return stoppedBy_ != 0;
}

void TerminalView::SetLoaderRunning(bool running) { loaderRunning_ = running; }

void TerminalView::TakeStopSignals() {
  const int count = StopSignalCount();
  if (count == signalsSeen_) return;
  signalsSeen_ = count;
  EndBar();
  std::fflush(out_);
  if (!loaderRunning_) {
    if (stoppedBy_ == 0) std::fprintf(err_, "morvbsl: stopping; nothing has been changed on the %s.\n", gInstrumentName.c_str());
    stoppedBy_ = LastStopSignal();
  } else if (!warned_ || DSMilliseconds() - warnedAt_ > kInsistMs) {
    warned_ = true;
    warnedAt_ = DSMilliseconds();
    std::fprintf(err_, "Warning: Don't Quit Now!\n");
    PrintIndented(err_, DontQuitText(gInstrumentName + " Firmware Updater", gInstrumentName));
    std::fprintf(err_, "  (Signal again within %u seconds to stop the update anyway.)\n", kInsistMs / 1000);
  } else if (stoppedBy_ == 0) {
    stoppedBy_ = LastStopSignal();
    gKeepGoing = false;
    std::fprintf(err_, "morvbsl: the update stops at its next progress report.\n");
  }
  std::fflush(err_);
}
