// A serial line in memory for tests: what the engine writes goes at once to
// the far side's listener; what the far side sends is queued and read by the
// engine when due. Reads wait on the line's own fake clock, so a silent far
// end costs no real time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "fake_clock.h"
#include "serial_line.h"

class MemoryLine final : public SerialLine {
 public:
  // Called with the bytes of every write of the engine.
  using Listener = std::function<void(std::string_view bytes)>;

  int32_t Open(const char* name) override;
  bool IsOpen() const override { return open_; }
  int Close() override;
  int32_t Configure(uint32_t rate) override;
  int32_t Write(const void* bytes, uint32_t length) override;
  int32_t Read(char* into, uint32_t max) override;
  int32_t SetRate(uint32_t rate) override;
  void Purge() override;

  // The far side.
  void Listen(Listener listener) { listener_ = std::move(listener); }
  // Queues bytes for the engine, due afterMs from now.
  void Send(std::string_view bytes, uint32_t afterMs = 0);
  FakeClock& clock() { return clock_; }
  uint32_t rate() const { return rate_; }
  int opens() const { return opens_; }
  // The next Open fails with status (one of the serial statuses).
  void RefuseNextOpen(int32_t status) { refusal_ = status; }

 private:
  struct Byte {
    char value;
    uint32_t due;
  };
  FakeClock clock_;
  Listener listener_;
  std::deque<Byte> toEngine_;
  bool open_ = false;
  uint32_t rate_ = 0;
  int opens_ = 0;
  int32_t refusal_ = 0;
};
