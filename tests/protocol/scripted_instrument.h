// A far end for protocol tests: a thread on the master side of a
// pseudo-terminal that answers each command line (ending in a carriage
// return) with whatever the test's responder returns.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"

class ScriptedInstrument {
 public:
  // Gets the line without its carriage return; returns the bytes to send
  // back (empty: stay silent).
  using Responder = std::function<std::string(const std::string& line)>;

  explicit ScriptedInstrument(Responder responder);
  ~ScriptedInstrument();
  ScriptedInstrument(const ScriptedInstrument&) = delete;
  ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

  const std::string& PortPath() const { return pty_.slavePath(); }
  // Every command line received so far, in order.
  std::vector<std::string> Lines() const;
  // How many received lines equal line.
  int Count(const std::string& line) const;

 private:
  void Run();

  PtyPair pty_;
  Responder responder_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
