// The instrument's end of a pseudo-terminal whose slave a host in another
// process opens like a serial port. The slave keeps the host's line
// settings, so the master reads the rate the host set.
#pragma once

#include <string>

#include "sim_port.h"

class SimPty final : public SimPort {
 public:
  SimPty() = default;
  ~SimPty() override;
  SimPty(const SimPty&) = delete;
  SimPty& operator=(const SimPty&) = delete;

  // Creates the pseudo-terminal (raw, 9600 baud). 1 or -errno.
  int Open();
  const std::string& SlavePath() const { return slavePath_; }

  int HostSpeed() const override;
  // Waits until due, then writes: the host reads the bytes when they arrive.
  void Deliver(std::string_view bytes, SimTime due) override;

  // Waits until the host writes, Wake() is called or the deadline passes;
  // returns what the host wrote (possibly nothing).
  std::string Wait(SimTime deadline);
  // Drops what the host wrote and nobody read (the instrument was off).
  void Drain();
  // Makes a waiting Wait() return; safe from any thread.
  void Wake();

 private:
  std::string ReadAll();
  void WriteOut(const char* bytes, size_t count);

  int master_ = -1;
  int keeper_ = -1;  // our own slave handle: the master never sees a hang-up
  int wake_[2] = {-1, -1};
  std::string slavePath_;
};
