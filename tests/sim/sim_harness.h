// One simulated instrument in its own temporary folder, for one test.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "sim_instrument.h"

// A LumiBar LB-60 on firmware 1.50 with its factory settings.
inline SimConfig LumiBar150() {
  SimConfig config;
  config.type = 8;
  config.version = "1.50";
  return config;
}

class SimHarness {
 public:
  explicit SimHarness(SimConfig config, bool withStateFile = true) {
    char pattern[] = "/tmp/morvsim-test-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    if (withStateFile) config.stateFile = folder_ + "/instrument.state";
    config.transcriptFile = folder_ + "/transcript.txt";
    if (config.rebootScale == 1.0) config.rebootScale = 0.01;  // tests need no real restart time
    config_ = config;
    instrument_ = std::make_unique<SimInstrument>(config);
    started_ = instrument_->Start();
  }
  ~SimHarness() {
    instrument_.reset();
    std::filesystem::remove_all(folder_);
  }

  SimInstrument& operator*() { return *instrument_; }
  SimInstrument* operator->() { return instrument_.get(); }
  int started() const { return started_; }
  const std::string& folder() const { return folder_; }
  const SimConfig& config() const { return config_; }
  // A second instrument object on the same state file: a restarted process.
  std::unique_ptr<SimInstrument> Restart() const {
    auto again = std::make_unique<SimInstrument>(config_);
    again->Start();
    return again;
  }
  // The transcript so far (for failure messages).
  std::string Transcript() const;

 private:
  std::string folder_;
  SimConfig config_;
  std::unique_ptr<SimInstrument> instrument_;
  int started_ = 0;
};

inline std::string SimHarness::Transcript() const {
  std::string text;
  FILE* file = std::fopen(config_.transcriptFile.c_str(), "r");
  if (file == nullptr) return "";
  char chunk[4096];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
  std::fclose(file);
  return text;
}
