// A simulated instrument on a line in memory, in fake time: the engines lent
// this port talk to the instrument as to a serial port of that name, and the
// instrument follows the port's fake clock, so a restart of seconds or a
// silent instrument costs no real time. Lend the clock to the thread that
// runs the engines (ClockScope) so that their waits run on it too.
#pragma once

#include <memory>

#include "fake_clock.h"
#include "sim_instrument.h"

struct MorvSerial;

class SimulatedPort {
 public:
  SimulatedPort() = default;
  SimulatedPort(const SimulatedPort&) = delete;
  SimulatedPort& operator=(const SimulatedPort&) = delete;

  // The instrument at the other end (started with SimInstrument::Carrier::kMemory);
  // null: nothing is plugged in and the port is missing.
  void Plug(SimInstrument* instrument) { instrument_ = instrument; }
  // Gives engine a line of its own to this port; like a real port, it opens
  // for one line at a time.
  void Lend(MorvSerial* engine);
  FakeClock& clock() { return clock_; }

 private:
  friend class SimulatedLine;
  SimInstrument* instrument_ = nullptr;
  FakeClock clock_;
  const void* openBy_ = nullptr;  // the line that has the port open
};
