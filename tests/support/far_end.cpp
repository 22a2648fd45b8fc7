/*
 * Plays the instrument for the engine. Bytes reach Hear either from the memory line's listener, on
 * the sender's thread, or from a thread reading the pseudo-terminal. Hear cuts them into units by
 * the framing, records each unit under the mutex, and sends back whatever the script answers.
 */
#include "far_end.h"

#include <algorithm>

#include "morv_serial.h"

FarEnd::FarEnd(Script script, Framing framing, Carrier carrier) : script_(std::move(script)), framing_(framing) {
  if (carrier == Carrier::kMemory) {
    fakeTime_.emplace(line_->clock());
    line_->Listen([this](std::string_view bytes) {
      if (std::string reply = Hear(bytes); !reply.empty()) line_->Send(reply);
    });
  } else {
    pty_ = std::make_unique<PtyPair>();
    port_ = pty_->slavePath();
    thread_ = std::thread([this] { ServePseudoTerminal(); });
  }
}

FarEnd::~FarEnd() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  line_->Listen(nullptr);  // an engine still holding the line talks to nobody
}

void FarEnd::Lend(MorvSerial* engine) const {
  if (!pty_) DSUseLine(engine, line_);
}

std::vector<std::string> FarEnd::Units() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return units_;
}

int FarEnd::Count(const std::string& unit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count(units_.begin(), units_.end(), unit));
}

std::string FarEnd::Hear(std::string_view bytes) {
  std::string replies;
  pending_.append(bytes);
  for (;;) {
    // In loader framing, a buffer starting with "P" yields the one-byte unit "P" at once, since
    // the attach request has no CR. Any other unit waits for its CR, and a partial tail stays in
    // pending_ for the next chunk.
    const bool attach = framing_ == Framing::kLoaderUnits && pending_.rfind("P", 0) == 0;
    const size_t end = attach ? 0 : pending_.find('\r');
    if (end == std::string::npos) return replies;
    std::string unit = pending_.substr(0, end + 1);
    pending_.erase(0, unit.size());
    if (framing_ == Framing::kCommandLines) unit.pop_back();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      units_.push_back(unit);
    }
    // The script runs outside the lock, so it may call Units or Count without deadlocking.
    replies += script_(unit);
  }
}

void FarEnd::ServePseudoTerminal() {
  while (!stop_) {
    const std::string heard = pty_->ReceiveChunk(10);
    if (heard.empty()) continue;
    if (std::string reply = Hear(heard); !reply.empty()) pty_->Send(reply);
  }
}

std::string AgreeableLoader(const std::string& unit) {
  if (unit == "boot ZFGV\r") return "boot ZFGV\r\nOK\r\n";
  if (unit == "\r") return "$";
  if (unit == "P") return "#";
  if (unit.rfind("g.", 0) == 0) return "+3+\r";
  if (unit.rfind("V", 0) == 0) return "+";
  return "+\r";
}
