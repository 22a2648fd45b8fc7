// The instrument's end of the serial line: a pseudo-terminal whose slave the
// host opens. It emulates what a real line does to bytes: the time each takes
// at the current rate (when asked), garbage when the host's rate differs from
// the instrument's, and the seeded drop/corrupt/delay faults.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "sim_config.h"
#include "sim_random.h"
#include "sim_transcript.h"

class SimLine {
 public:
  using Clock = std::chrono::steady_clock;

  SimLine(const SimConfig& config, SimTranscript* transcript);
  ~SimLine();
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  // Creates the pseudo-terminal (raw, 9600 baud). 1 or -errno.
  int Open();
  const std::string& SlavePath() const { return slavePath_; }

  void SetSpeed(int baud);  // the rate the instrument's UART runs at
  int Speed() const { return speed_; }
  // The rate the host set on its side (from the slave's settings); 0 if unknown.
  int HostSpeed() const;

  // Waits until received bytes are due, Wake() is called or the deadline
  // passes; returns the bytes due (possibly none).
  std::string Receive(Clock::time_point deadline);
  void Send(std::string_view text);
  // Forgets what was received and not yet taken (the instrument was off).
  void DiscardInput();
  // Makes a waiting Receive() return; safe from any thread.
  void Wake();
  // Ends the drop/corrupt/delay faults from now on (the cable was fixed); safe from any thread.
  void Mend() { mended_ = true; }
  // Bytes that crossed the line so far, from the host and to it; safe from any thread.
  uint64_t BytesHeard() const { return heard_; }
  uint64_t BytesSaid() const { return said_; }

 private:
  struct Pending {
    char byte;
    Clock::time_point due;
  };
  void TakeFromHost();
  bool Garbled();  // the host's rate differs from the instrument's
  Clock::duration ByteTime() const;
  void WriteOut(const char* bytes, size_t count);

  const SimConfig& config_;
  SimTranscript* transcript_;
  int master_ = -1;
  int keeper_ = -1;  // our own slave handle: the master never sees a hang-up
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  int speed_ = 9600;
  bool garbling_ = false;
  std::atomic<uint64_t> heard_{0};
  std::atomic<uint64_t> said_{0};
  std::atomic<bool> mended_{false};
  std::deque<Pending> received_;
  Clock::time_point receiveFree_{};
  Clock::time_point sendFree_{};
  SimRandom inFaults_, outFaults_, garble_;
};
