// What a real line does to bytes between the host and the instrument: the
// time each takes at the current rate (when asked), garbage when the host's
// rate differs from the instrument's, and the seeded drop/corrupt/delay
// faults. It keeps the bytes heard until they are due and hands what the
// instrument says to its port stamped with the time it arrives.
#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "sim_config.h"
#include "sim_port.h"
#include "sim_random.h"
#include "sim_transcript.h"

class SimLine {
 public:
  SimLine(const SimConfig& config, SimTranscript* transcript);
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  // The port the line carries bytes through; set before any byte moves.
  void Attach(SimPort* port) { port_ = port; }

  void SetSpeed(int baud);  // the rate the instrument's UART runs at
  int Speed() const { return speed_; }

  // Bytes from the host, heard at now.
  void Hear(std::string_view bytes, SimTime now);
  // When the next byte heard is due for the instrument, if any.
  std::optional<SimTime> NextDue() const;
  // The next byte heard, once it is due by now.
  std::optional<char> TakeDue(SimTime now);
  // Forgets what was heard and not yet taken (the instrument was off).
  void DiscardInput() { received_.clear(); }
  // Says text to the host from now on.
  void Send(std::string_view text, SimTime now);

  // Ends the drop/corrupt/delay faults from now on (the cable was fixed); safe from any thread.
  void Mend() { mended_ = true; }
  // Bytes that crossed the line so far, from the host and to it; safe from any thread.
  uint64_t BytesHeard() const { return heard_; }
  uint64_t BytesSaid() const { return said_; }

 private:
  struct Pending {
    char byte;
    SimTime due;
  };
  bool Garbled();  // the host's rate differs from the instrument's
  SimTime::duration ByteTime() const;

  const SimConfig& config_;
  SimTranscript* transcript_;
  SimPort* port_ = nullptr;
  int speed_ = 9600;
  bool garbling_ = false;
  std::atomic<uint64_t> heard_{0};
  std::atomic<uint64_t> said_{0};
  std::atomic<bool> mended_{false};
  std::deque<Pending> received_;
  SimTime receiveFree_{};
  SimTime sendFree_{};
  SimRandom inFaults_, outFaults_, garble_;
};
