// The real clock with its long waits hurried, for runs against the
// simulator, whose restart after an update is shortened by its reboot scale:
// a wait of fromMs or more (the wait for the restart) passes scale times
// faster, while shorter waits and every time-out of the line stay real, so
// the exchange with the simulator keeps its timing.
#pragma once

#include <cstdint>

#include "clock.h"

class HurriedClock final : public Clock {
 public:
  HurriedClock(double scale, uint32_t fromMs) : scale_(scale), fromMs_(fromMs) {}

  uint32_t NowMs() override { return RealClock().NowMs() + skippedMs_; }
  void Sleep(uint32_t ms) override { RealClock().Sleep(ms); }
  void Pump(uint32_t remainingMs) override {
    if (remainingMs < fromMs_) {
      RealClock().Pump(remainingMs);
      return;
    }
    const auto realMs = static_cast<uint32_t>(remainingMs * scale_);
    RealClock().Pump(realMs);
    skippedMs_ += remainingMs - realMs;
  }

 private:
  double scale_;
  uint32_t fromMs_;
  uint32_t skippedMs_ = 0;
};
