// What carries the instrument's bytes to and from the host: a pseudo-terminal
// for a host in another process (sim_pty.h), or a queue in memory for a host
// in the same process that runs on a clock of its own (sim_memory_port.h).
#pragma once

#include <chrono>
#include <string_view>

// The instrument's time. A pseudo-terminal runs on the steady clock; an
// in-memory line on whatever time its host gives, which the instrument follows.
using SimTime = std::chrono::steady_clock::time_point;

class SimPort {
 public:
  virtual ~SimPort() = default;
  // The rate the host set on its side; 0 if unknown.
  virtual int HostSpeed() const = 0;
  // Hands bytes to the host, arriving there at due.
  virtual void Deliver(std::string_view bytes, SimTime due) = 0;
};
