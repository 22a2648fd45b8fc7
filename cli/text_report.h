// The update as text: status lines and, on a terminal, a progress bar that
// tells the upload's bytes, rate and time left (in a pipe, a plain line per
// tenth); boxes, notes and questions on the error stream.
#pragma once

#include <cstdio>

#include "update_report.h"

class TextReport : public UpdateReport {
 public:
  TextReport(std::FILE* out, std::FILE* err);

  void Status(const std::string& text) override;
  void Progress(int32_t position, const std::optional<UploadMeter>& upload) override;
  void Connect(const std::string& text) override;
  void Box(int32_t kind, const std::string& title, const std::string& text) override;
  void Note(const std::string& text) override;
  void Question(const std::string& title, const std::string& text) override;
  void Prompt() override;
  void Answer(bool ok, AnswerSource source) override;
  void Beep(int32_t kind) override;

 private:
  void EndBar();
  void DrawBar();
  void Interrupt();  // ends the bar before a line on the error stream
  // Flushes the output; one whose reader has gone is not written again,
  // which is said once on the error stream.
  void Flush();

  std::FILE* out_;
  std::FILE* err_;
  bool terminal_;
  int32_t position_ = 0;
  std::optional<UploadMeter> upload_;
  int32_t lastPrinted_ = -1;  // the last tenth printed as a plain line
  bool barShown_ = false;
  bool outGone_ = false;
};

// "12.3/59.7 kB  960 B/s  1:02 left": the upload part of the bar.
std::string UploadText(const UploadMeter& upload);
