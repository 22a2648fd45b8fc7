// The named points where a death fault can strike, and the watch that fires
// the configured one exactly once.
#pragma once

#include <string>

#include "sim_config.h"

enum class DiePoint { kNone, kSettingsRead, kInfoErase, kErase, kLastWrite, kVectors, kReboot };

// Parses the text of SimFaults::dieAt ("erase:K" gives K). False when unknown.
bool ParseDiePoint(const std::string& text, DiePoint* point, int* count);

class SimDeathWatch {
 public:
  explicit SimDeathWatch(const SimFaults& faults);
  // True once, when the configured point is reached (count: the K of "erase:K").
  bool At(DiePoint point, int count = 0);
  // True once, when the configured loader frame number is reached.
  bool AfterFrame(int frame);

 private:
  DiePoint point_ = DiePoint::kNone;
  int count_ = 0;
  int frame_ = 0;
  bool fired_ = false;
};

// Checks a configuration; false with the reason.
bool CheckSimConfig(const SimConfig& config, std::string* why);
