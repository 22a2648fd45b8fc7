#include <chrono>
#include <ctime>
#include <thread>

#include "morv_serial.h"

namespace {
MessagePump gPump = nullptr;
constexpr uint32_t kPumpThresholdMs = 170;
}  // namespace

void SetMessagePump(MessagePump pump) { gPump = pump; }

uint32_t DSMilliseconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int32_t DSDelay(uint32_t ms) {
  if (ms < kPumpThresholdMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
  }
  uint32_t start = DSMilliseconds();
  for (;;) {
    uint32_t now = DSMilliseconds();
    if (now < start) start = now;  // the clock went back: count from here
    uint32_t elapsed = now - start;
    if (elapsed >= ms) return 0;
    uint32_t remaining = ms - elapsed;
    if (gPump != nullptr) {
      gPump(remaining);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(remaining));
    }
  }
}

int32_t UtcOffsetSeconds() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  utc.tm_isdst = 0;
  // mktime reads the UTC fields as local standard time; the difference is the
  // zone's standard offset, and daylight saving adds its hour on top.
  std::time_t asLocal = std::mktime(&utc);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<int32_t>(now - asLocal) + (local.tm_isdst > 0 ? 3600 : 0);
}
