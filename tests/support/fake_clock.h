// A clock for tests that never waits: sleeping and pumping only move its
// time on, so a wait of seconds costs no real time and is counted exactly.
#pragma once

#include <cstdint>

#include "clock.h"

class FakeClock final : public Clock {
 public:
  uint32_t NowMs() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; }
  // A pump that dispatched events for all the time it was given.
  void Pump(uint32_t remainingMs) override {
    ++pumps_;
    now_ += remainingMs;
  }

  int pumps() const { return pumps_; }

 private:
  // Far from 0, so that code counting from a start time sees no wrap.
  uint32_t now_ = 1'000'000;
  int pumps_ = 0;
};
