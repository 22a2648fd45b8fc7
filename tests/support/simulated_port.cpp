/*
 * Joins an engine's serial calls to a simulated instrument. Lend gives each engine its own
 * SimulatedLine, and every line shares the port's instrument, its fake clock and the openBy_
 * marker, which lets one line at a time hold the port. Writes and purges reach the instrument at
 * the clock's current time, and reads poll it, sleeping the fake clock toward its next event.
 */
#include "simulated_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "morv_serial.h"
#include "serial_line.h"

namespace {
// Fake-clock milliseconds as instrument time, counted from zero.
SimTime At(uint32_t ms) { return SimTime(std::chrono::milliseconds(ms)); }
}  // namespace

class SimulatedLine final : public SerialLine {
 public:
  explicit SimulatedLine(SimulatedPort* port) : port_(port) {}
  // Closing here frees the port when an engine drops its line.
  ~SimulatedLine() override { Close(); }

  int32_t Open(const char* name) override {
    if (port_->instrument_ == nullptr || name == nullptr || port_->instrument_->PortPath() != name) {
      return kPortMissing;
    }
    // The line that already holds the port may open it again.
    if (port_->openBy_ != nullptr && port_->openBy_ != this) return kPortBusy;
    port_->openBy_ = this;
    return 1;
  }
  bool IsOpen() const override { return port_->openBy_ == this; }
  int Close() override {
    if (IsOpen()) port_->openBy_ = nullptr;
    return 0;
  }
  int32_t Configure(uint32_t rate) override {
    const int32_t status = SetRate(rate);
    // The instrument's input is purged only when the rate was accepted.
    if (status == 1) Purge();
    return status;
  }
  int32_t Write(const void* bytes, uint32_t length) override {
    if (!IsOpen()) return -EBADF;
    Instrument().HostWrite(std::string_view(static_cast<const char*>(bytes), length), At(Now()));
    return static_cast<int32_t>(length);
  }
  int32_t Read(char* into, uint32_t max) override {
    if (!IsOpen()) return -EBADF;
    const uint32_t start = Now();
    for (;;) {
      const std::string bytes = Instrument().HostRead(At(Now()), max);
      if (!bytes.empty() || max == 0) {
        std::memcpy(into, bytes.data(), bytes.size());
        return static_cast<int32_t>(bytes.size());
      }
      const uint32_t waited = Now() - start;
      if (waited >= kLineReadTimeoutMs) return 0;
      // Sleep until the instrument next acts, at most to the read's time-out.
      uint32_t wait = kLineReadTimeoutMs - waited;
      if (std::optional<SimTime> next = Instrument().HostNextEvent()) {
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(*next - At(Now())).count();
        // Rounding up and a floor of 1 ms always move the clock. An event 2.3 ms away gives a 3 ms
        // sleep, one already past gives 1 ms, and no sleep runs past the read's time-out.
        wait = static_cast<uint32_t>(std::clamp<long long>(until, 1, wait));
      }
      port_->clock_.Sleep(wait);
    }
  }
  int32_t SetRate(uint32_t rate) override {
    if (!IsOpen()) return SystemErrorStatus(EBADF);
    if (!IsStandardRate(rate)) return SystemErrorStatus(EINVAL);
    Instrument().HostSetSpeed(static_cast<int>(rate));
    return 1;
  }
  void Purge() override {
    if (IsOpen()) Instrument().HostPurge(At(Now()));
  }

 private:
  uint32_t Now() { return port_->clock_.NowMs(); }
  SimInstrument& Instrument() { return *port_->instrument_; }

  SimulatedPort* port_;
};

void SimulatedPort::Lend(MorvSerial* engine) { DSUseLine(engine, std::make_shared<SimulatedLine>(this)); }
