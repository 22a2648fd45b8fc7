// The update as JSON lines for scripts and production lines: one object per
// status, progress step, box, note, question and answer, each with its
// "event"; the update command ends the stream with its summary.
#pragma once

#include <cstdio>

#include "update_report.h"

class JsonReport : public UpdateReport {
 public:
  explicit JsonReport(std::FILE* out) : out_(out) {}

  void Status(const std::string& text) override;
  void Progress(int32_t position, const std::optional<UploadMeter>& upload) override;
  void Connect(const std::string& text) override;
  void Box(int32_t kind, const std::string& title, const std::string& text) override;
  void Note(const std::string& text) override;
  void Question(const std::string& title, const std::string& text) override;
  void Prompt() override {}
  void Answer(bool ok, AnswerSource source) override;

 private:
  std::FILE* out_;
  int32_t position_ = -1;
  uint32_t bytesSent_ = 0;
};
