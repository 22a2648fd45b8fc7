// A clock for tests that never waits: sleeping and pumping only move its
// time on, so a wait of seconds costs no real time and is counted exactly.
// Its calendar starts at a fixed date in a zone of fixed offset (UTC unless
// set), so no test depends on the machine's date or zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <utility>

#include "clock.h"
#include "local_time.h"

class FakeClock final : public Clock {
 public:
  // 8 December 2026 14:03:07 UTC.
  static constexpr std::time_t kStartDate = 1796738587;

  uint32_t NowMs() override { return now_; }
  void Sleep(uint32_t ms) override { MoveOn(ms); }
  // A pump that dispatched events for all the time it was given.
  void Pump(uint32_t remainingMs) override {
    ++pumps_;
    MoveOn(remainingMs);
  }
  // The date moves on with the clock's time.
  std::time_t WallTime() override { return date_ + static_cast<std::time_t>((now_ - kStartMs) / 1000); }
  bool LocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset) override {
    *utcOffset = zoneOffset_;
    return UtcFields(t + zoneOffset_, fields);
  }

  int pumps() const { return pumps_; }
  // Runs action once, at the end of the wait that brings the time ms past
  // now: what happens while the code under test waits (power returning).
  void After(uint32_t ms, std::function<void()> action) {
    alarmAt_ = now_ + ms;
    alarm_ = std::move(action);
  }
  // The calendar time now becomes t.
  void SetDate(std::time_t t) { date_ = t - static_cast<std::time_t>((now_ - kStartMs) / 1000); }
  // Local time is UTC plus utcOffset seconds.
  void SetZoneOffset(int32_t utcOffset) { zoneOffset_ = utcOffset; }

 private:
  // Far from 0, so that code counting from a start time sees no wrap.
  static constexpr uint32_t kStartMs = 1'000'000;
  void MoveOn(uint32_t ms) {
    now_ += ms;
    if (alarm_ && now_ >= alarmAt_) std::exchange(alarm_, nullptr)();
  }

  uint32_t now_ = kStartMs;
  uint32_t alarmAt_ = 0;
  std::function<void()> alarm_;
  int pumps_ = 0;
  std::time_t date_ = kStartDate;
  int32_t zoneOffset_ = 0;
};

// A clock that waits in real time, for a line to a simulator on its own
// thread, with a calendar fixed as the fake clock's: it starts at a set date,
// moves on with the real time, and keeps a zone of fixed offset.
class FixedDateClock final : public Clock {
 public:
  FixedDateClock(std::time_t date, int32_t utcOffset)
      : startMs_(RealClock().NowMs()), date_(date), zoneOffset_(utcOffset) {}

  uint32_t NowMs() override { return RealClock().NowMs(); }
  void Sleep(uint32_t ms) override { RealClock().Sleep(ms); }
  void Pump(uint32_t remainingMs) override { RealClock().Pump(remainingMs); }
  std::time_t WallTime() override { return date_ + static_cast<std::time_t>((NowMs() - startMs_) / 1000); }
  bool LocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset) override {
    *utcOffset = zoneOffset_;
    return UtcFields(t + zoneOffset_, fields);
  }

 private:
  uint32_t startMs_;
  std::time_t date_;
  int32_t zoneOffset_;
};
