/*
 * Writes the update for a person: status and connect lines go to out, while boxes, notes,
 * questions and answers go to err, and each of these first ends any progress bar. On a terminal,
 * progress is a bar redrawn in place with carriage returns; elsewhere it is one line per ten
 * percent. Once a flush of out fails, every later write to out is skipped and the update goes on.
 */
#include "text_report.h"

#include "terminal.h"

#include <algorithm>
#include <cmath>

#include "update_view.h"

namespace {

constexpr int kBarWidth = 30;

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
  // start <= size lets a trailing newline or an empty text print one empty indented line: "a\n"
  // prints "  a" and then "  ".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Leading spaces are dropped, and a line of only spaces becomes empty.
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
    std::fprintf(to, "  %s\n", line.c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string Kilobytes(uint32_t bytes) {
  char text[32];
  // Decimal kilobytes: 1500 bytes shows as 1.5.
  std::snprintf(text, sizeof text, "%.1f", bytes / 1000.0);
  return text;
}

}  // namespace

std::string UploadText(const UploadMeter& upload) {
  std::string text = Kilobytes(upload.bytesSent) + "/" + Kilobytes(upload.bytesTotal) + " kB";
  if (upload.bytesPerSecond) text += "  " + std::to_string(std::lround(*upload.bytesPerSecond)) + " B/s";
  if (upload.secondsLeft) {
    const long seconds = std::lround(*upload.secondsLeft);
    char left[32];
    // A secondsLeft of 90 reads "1:30 left".
    std::snprintf(left, sizeof left, "  %ld:%02ld left", seconds / 60, seconds % 60);
    text += left;
  }
  return text;
}

TextReport::TextReport(std::FILE* out, std::FILE* err) : out_(out), err_(err), terminal_(IsTerminal(out)) {}

void TextReport::EndBar() {
  if (!barShown_ || outGone_) return;
  std::fputc('\n', out_);
  barShown_ = false;
}

void TextReport::DrawBar() {
  if (outGone_) return;
  // Position 50 fills 15 of the 30 cells, while the percent shows the position unclamped.
  const int filled = std::clamp(position_, 0, 100) * kBarWidth / 100;
  std::fprintf(out_, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(kBarWidth - filled), ' ').c_str(), position_);
  if (upload_) std::fprintf(out_, "  %s", UploadText(*upload_).c_str());
  std::fputs("\x1b[K", out_);  // a shorter line leaves nothing of the last one
  barShown_ = true;
}

void TextReport::Interrupt() {
  EndBar();
  Flush();
}

void TextReport::Flush() {
  // The first failed flush of out sets outGone_ and tells err once; after that, writes to out are
  // skipped.
  if (outGone_ || (std::fflush(out_) == 0 && std::ferror(out_) == 0)) return;
  outGone_ = true;
  std::fprintf(err_, "morvbsl: the output is closed; the update goes on, and its log records every step\n");
  std::fflush(err_);
}

void TextReport::Status(const std::string& text) {
  upload_.reset();
  EndBar();
  if (!outGone_) std::fprintf(out_, "%s\n", text.c_str());
  // Once progress has started, the bar is redrawn under the new line.
  if (terminal_ && position_ > 0) DrawBar();
  Flush();
}

void TextReport::Progress(int32_t position, const std::optional<UploadMeter>& upload) {
  position_ = position;
  upload_ = upload;
  if (terminal_) {
    if (position_ > 0) DrawBar();
  } else if (position_ / 10 != lastPrinted_ && position_ > 0 && !outGone_) {
    lastPrinted_ = position_ / 10;
    std::fprintf(out_, "progress %d%%\n", position_);
  }
  Flush();
}

void TextReport::Connect(const std::string& text) {
  EndBar();
  if (!outGone_) std::fprintf(out_, "%s\n", text.c_str());
  Flush();
}

void TextReport::Box(int32_t kind, const std::string& title, const std::string& text) {
  Interrupt();
  std::fprintf(err_, "%s: %s\n", KindWord(kind), title.c_str());
  PrintIndented(err_, text);
  std::fflush(err_);
}

void TextReport::Note(const std::string& text) {
  Interrupt();
  std::fprintf(err_, "morvbsl: %s\n", text.c_str());
  std::fflush(err_);
}

void TextReport::Question(const std::string& title, const std::string& text) {
  Interrupt();
  std::fprintf(err_, "Question: %s\n", title.c_str());
  // Not flushed here: Prompt flushes err.
  PrintIndented(err_, text);
}

void TextReport::Prompt() {
  std::fprintf(err_, "  OK or Cancel? [ok/cancel] ");
  std::fflush(err_);
}

void TextReport::Answer(bool ok, AnswerSource source) {
  // An answer typed at the prompt adds no line.
  if (source == AnswerSource::kCommandLine) {
    std::fprintf(err_, "  -> %s (from the command line)\n", ok ? "OK" : "Cancel");
  } else if (source == AnswerSource::kNoInput) {
    std::fprintf(err_, "\n  -> Cancel (no answer)\n");
  }
  std::fflush(err_);
}

void TextReport::Beep(int32_t kind) {
  // The bell sounds only when out is a terminal and the kind is an error.
  if (terminal_ && kind == kMessageError) std::fputc('\a', err_);
}
