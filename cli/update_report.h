// What the user of morvbsl update sees, apart from the logic of the terminal
// view (answers, stop signals): plain text for a terminal or a pipe
// (TextReport), or one JSON object per line for scripts (JsonReport).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The upload's own measure while the loader sends the image.
struct UploadMeter {
  uint32_t bytesSent = 0;
  uint32_t bytesTotal = 0;
  std::optional<double> bytesPerSecond;  // none until a rate can be told
  std::optional<double> secondsLeft;
};

enum class AnswerSource { kCommandLine, kInput, kNoInput };

class UpdateReport {
 public:
  virtual ~UpdateReport() = default;

  virtual void Status(const std::string& text) = 0;
  // position: 0 to 100; upload: during the upload.
  virtual void Progress(int32_t position, const std::optional<UploadMeter>& upload) = 0;
  // Whether the instrument may be unplugged.
  virtual void Connect(const std::string& text) = 0;
  // A box of the window (kind as in update_view.h) and a line for the record.
  virtual void Box(int32_t kind, const std::string& title, const std::string& text) = 0;
  virtual void Note(const std::string& text) = 0;
  // An OK/Cancel question, the prompt before each attempt to read its
  // answer, and the answer taken.
  virtual void Question(const std::string& title, const std::string& text) = 0;
  virtual void Prompt() = 0;
  virtual void Answer(bool ok, AnswerSource source) = 0;
  virtual void Beep(int32_t /*kind*/) {}
};
