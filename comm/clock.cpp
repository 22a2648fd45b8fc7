/*
 * Serves time from std::chrono's steady clock, or from a clock that ClockScope lends the calling
 * thread. DSDelay sleeps outright below 170 ms; longer waits run the installed message pump in
 * steps until they are past.
 */
#include "clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "local_time.h"

namespace {

constexpr uint32_t kPumpThresholdMs = 170;

// The pointer is atomic because it is installed from one thread and read by waits on any thread.
std::atomic<MessagePump*> gPump{nullptr};

class SteadyClock final : public Clock {
 public:
  uint32_t NowMs() override {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void Pump(uint32_t remainingMs) override {
    if (MessagePump* pump = gPump.load(); pump != nullptr) {
      pump->Run(remainingMs);
    } else {
      Sleep(remainingMs);
    }
  }
  std::time_t WallTime() override { return std::time(nullptr); }
  bool LocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset) override {
    return SystemLocalTime(t, fields, utcOffset);
  }
};

// Each ClockScope restores the previous lend, so nested scopes must end in reverse order.
thread_local Clock* tLentClock = nullptr;

}  // namespace

Clock& RealClock() {
  static SteadyClock clock;
  return clock;
}

Clock& ThreadClock() { return tLentClock != nullptr ? *tLentClock : RealClock(); }

ClockScope::ClockScope(Clock& clock) : previous_(tLentClock) { tLentClock = &clock; }

ClockScope::~ClockScope() { tLentClock = previous_; }

void SetMessagePump(MessagePump* pump) { gPump = pump; }

uint32_t DSMilliseconds() { return ThreadClock().NowMs(); }

int32_t DSDelay(uint32_t ms) {
  Clock& clock = ThreadClock();
  if (ms < kPumpThresholdMs) {
    clock.Sleep(ms);
    return 0;
  }
  uint32_t start = clock.NowMs();
  for (;;) {
    uint32_t now = clock.NowMs();
    if (now < start) start = now;  // the clock went back: count from here
    // The count is in whole milliseconds and the start fell somewhere inside
    // one: only a count past ms proves that ms have passed.
    uint32_t elapsed = now - start;
    if (elapsed > ms) return 0;
    // With ms = 200 and elapsed 150, the pump gets 51 ms; the loop returns once elapsed reaches
    // 201.
    clock.Pump(ms + 1 - elapsed);
  }
}
