// The far end of a pseudo-terminal playing the instrument for the loader
// engine: every unit the engine sends (a line or frame up to a carriage
// return, or the lone attach request "P") is recorded and answered by a
// script. Runs on its own thread while the engine blocks in its waits.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"

class FarEnd {
 public:
  // Returns the bytes to send back for a unit ("" stays silent).
  using Script = std::function<std::string(const std::string& unit)>;

  explicit FarEnd(Script script);
  ~FarEnd();
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  const std::string& port() const { return pty_.slavePath(); }
  std::vector<std::string> Units() const;

 private:
  void Serve();

  PtyPair pty_;
  Script script_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> units_;
  std::thread thread_;
};

// A loader that acknowledges every frame with "+\r" and answers "g" with its
// version; the shell before it answers "boot ZFGV" with "OK", and the attach
// requests with "$" and "#".
std::string AgreeableLoader(const std::string& unit);
