// The far end of a line playing the instrument for the code under test:
// every unit the code sends is recorded and answered by a script.
//
// In memory (the default) it answers at once on the caller's thread, and
// while it lives the thread's waits run on the line's fake clock, so the
// engine's time-outs and pauses cost no real time. On a pseudo-terminal it
// answers from a thread of its own, for a program run as a child process.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clock.h"
#include "memory_line.h"
#include "pty_pair.h"

struct MorvSerial;

class FarEnd {
 public:
  // Returns the bytes to send back for a unit ("" stays silent).
  using Script = std::function<std::string(const std::string& unit)>;
  enum class Framing {
    kCommandLines,  // a command line up to its carriage return, given without it
    kLoaderUnits,   // a frame or line up to and with its carriage return, or the lone attach request "P"
  };
  enum class Carrier { kMemory, kPseudoTerminal };

  explicit FarEnd(Script script, Framing framing = Framing::kCommandLines, Carrier carrier = Carrier::kMemory);
  ~FarEnd();
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  // Makes engine talk to this far end (in memory; a pseudo-terminal needs
  // nothing); it then opens the line by port().
  void Lend(MorvSerial* engine) const;
  const std::string& port() const { return port_; }
  // Every unit heard so far, in order, and how many equal unit.
  std::vector<std::string> Units() const;
  int Count(const std::string& unit) const;
  // The in-memory line and its clock.
  MemoryLine& line() { return *line_; }
  FakeClock& clock() { return line_->clock(); }

 private:
  std::string Hear(std::string_view bytes);  // the replies to what was heard
  void ServePseudoTerminal();

  Script script_;
  Framing framing_;
  std::string port_ = "far-end";
  std::shared_ptr<MemoryLine> line_ = std::make_shared<MemoryLine>();
  std::optional<ClockScope> fakeTime_;
  std::unique_ptr<PtyPair> pty_;
  mutable std::mutex mutex_;
  std::string pending_;
  std::vector<std::string> units_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A loader that acknowledges every frame with "+\r" and answers "g" with its
// version; the shell before it answers "boot ZFGV" with "OK", and the attach
// requests with "$" and "#".
std::string AgreeableLoader(const std::string& unit);
