/*
 * Stands in for a serial port with no device behind it. Open marks the line open unless a refusal
 * is pending, Write hands each buffer straight to the listener, and Send queues bytes stamped with
 * a due time on the line's fake clock. Read takes only the bytes whose time has come, and sleeps
 * the fake clock while none have.
 */
#include "memory_line.h"

#include <algorithm>
#include <cerrno>

#include "morv_serial.h"

namespace {
// The errors a closed line and a rate it can't take report, as a real port's.
constexpr int kNotOpen = EBADF;
constexpr int kBadRate = EINVAL;
}  // namespace

int32_t MemoryLine::Open(const char* /*name*/) {
  // Only a negative refusal counts, and one Open uses it up, so RefuseNextOpen(0) changes nothing.
  if (refusal_ < 0) {
    const int32_t status = refusal_;
    refusal_ = 0;
    return status;
  }
  open_ = true;
  ++opens_;
  return 1;
}

int MemoryLine::Close() {
  open_ = false;
  return 0;
}

int32_t MemoryLine::Configure(uint32_t rate) {
  if (!open_) return kSystemErrorBase - kNotOpen;
  if (!IsStandardRate(rate)) return kSystemErrorBase - kBadRate;
  rate_ = rate;
  // Drops queued bytes that are not yet due too, unlike Purge.
  toEngine_.clear();
  return 1;
}

int32_t MemoryLine::Write(const void* bytes, uint32_t length) {
  if (!open_) return -kNotOpen;
  if (listener_) listener_(std::string_view(static_cast<const char*>(bytes), length));
  return static_cast<int32_t>(length);
}

int32_t MemoryLine::Read(char* into, uint32_t max) {
  if (!open_) return -kNotOpen;
  const auto due = [this] { return !toEngine_.empty() && toEngine_.front().due <= clock_.NowMs(); };
  // Example: the front byte is due in 30 ms, so the clock moves min(kLineReadTimeoutMs, 30) ms and
  // the loop below takes the byte. With an empty queue or max 0, the full time-out passes.
  if (!due() || max == 0) {
    // Wait like a real line: until the first byte is due, at most the read time-out.
    uint32_t wait = kLineReadTimeoutMs;
    if (!toEngine_.empty() && max > 0) wait = std::min(wait, toEngine_.front().due - clock_.NowMs());
    clock_.Sleep(wait);
    if (max == 0) return 0;
  }
  uint32_t count = 0;
  while (count < max && due()) {
    into[count++] = toEngine_.front().value;
    toEngine_.pop_front();
  }
  return static_cast<int32_t>(count);
}

int32_t MemoryLine::SetRate(uint32_t rate) {
  if (!open_) return kSystemErrorBase - kNotOpen;
  if (!IsStandardRate(rate)) return kSystemErrorBase - kBadRate;
  rate_ = rate;
  return 1;
}

void MemoryLine::Purge() {
  const uint32_t now = clock_.NowMs();
  while (!toEngine_.empty() && toEngine_.front().due <= now) toEngine_.pop_front();
}

void MemoryLine::Send(std::string_view bytes, uint32_t afterMs) {
  const uint32_t due = clock_.NowMs() + afterMs;
  for (char c : bytes) toEngine_.push_back({c, due});
}
