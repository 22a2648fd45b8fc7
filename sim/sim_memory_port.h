// The instrument's end of a line in memory, for a host in the same process
// that keeps time of its own (a test's fake clock): what the instrument says
// waits here, stamped with when it arrives, until the host takes it.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "sim_port.h"

class SimMemoryPort final : public SimPort {
 public:
  int HostSpeed() const override { return hostSpeed_; }
  void Deliver(std::string_view bytes, SimTime due) override;

  void SetHostSpeed(int baud) { hostSpeed_ = baud; }
  // What has arrived by now, at most max bytes.
  std::string Take(SimTime now, size_t max);
  // When the next byte arrives, if any is on its way.
  std::optional<SimTime> NextDue() const;
  // Drops what has arrived and was not taken.
  void Purge(SimTime now);

 private:
  struct Pending {
    char byte;
    SimTime due;
  };
  int hostSpeed_ = 9600;  // as a port nobody has set yet
  std::deque<Pending> toHost_;
};
