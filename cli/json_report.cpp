/*
 * JsonReport turns each update event into one JSON line on out_, with an "event" key naming the
 * event. Only Progress keeps state: it remembers the last position and bytes sent, and prints only
 * when one of them changed.
 */
#include "json_report.h"

#include <cmath>

#include "json_output.h"
#include "update_view.h"

namespace {

const char* KindName(int32_t kind) {
  switch (kind) {
    case kMessageError: return "error";
    case kMessageWarning: return "warning";
    case kMessageInformation: return "information";
    case kMessageConfirmation: return "confirmation";
    // Any kind not listed is reported as plain.
    default: return "plain";
  }
}

const char* SourceName(AnswerSource source) {
  switch (source) {
    case AnswerSource::kCommandLine: return "command line";
    case AnswerSource::kInput: return "input";
    // Any other source is reported as "no input".
    default: return "no input";
  }
}

}  // namespace

void JsonReport::Status(const std::string& text) { PrintJsonLine({{"event", "status"}, {"text", text}}, out_); }

void JsonReport::Progress(int32_t position, const std::optional<UploadMeter>& upload) {
  // One line per step: the position moved, or the upload sent more.
  if (position == position_ && (!upload || upload->bytesSent == bytesSent_)) return;
  position_ = position;
  Json line = {{"event", "progress"}, {"percent", position}};
  if (upload) {
    bytesSent_ = upload->bytesSent;
    line["bytesSent"] = upload->bytesSent;
    line["bytesTotal"] = upload->bytesTotal;
    // Rate and time left are rounded to whole numbers and are null until known.
    line["bytesPerSecond"] = upload->bytesPerSecond ? Json(std::lround(*upload->bytesPerSecond)) : Json();
    line["secondsLeft"] = upload->secondsLeft ? Json(std::lround(*upload->secondsLeft)) : Json();
  }
  PrintJsonLine(line, out_);
}

void JsonReport::Connect(const std::string& text) { PrintJsonLine({{"event", "connect"}, {"text", text}}, out_); }

void JsonReport::Box(int32_t kind, const std::string& title, const std::string& text) {
  PrintJsonLine({{"event", "box"}, {"kind", KindName(kind)}, {"title", title}, {"text", text}}, out_);
}

void JsonReport::Note(const std::string& text) { PrintJsonLine({{"event", "note"}, {"text", text}}, out_); }

void JsonReport::Question(const std::string& title, const std::string& text) {
  PrintJsonLine({{"event", "question"}, {"title", title}, {"text", text}}, out_);
}

void JsonReport::Answer(bool ok, AnswerSource source) {
  PrintJsonLine({{"event", "answer"}, {"answer", ok ? "ok" : "cancel"}, {"from", SourceName(source)}}, out_);
}
