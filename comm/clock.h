// The clock every wait of the core goes through: the time, sleeping, the
// user interface's message pump, and the calendar time with its zone. The
// real clock serves the program; tests lend a fake one to a thread, so that
// a wait of seconds costs no real time and a date and zone are fixed.
#pragma once

#include <cstdint>
#include <ctime>

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic count; wraps at 2^32.
  virtual uint32_t NowMs() = 0;
  // Waits ms without dispatching user-interface events.
  virtual void Sleep(uint32_t ms) = 0;
  // Dispatches pending user-interface events, returning within remainingMs;
  // without a user interface it simply waits that long.
  virtual void Pump(uint32_t remainingMs) = 0;
  // Seconds since 1970-01-01 00:00:00 UTC; -1 when the system has no time.
  virtual std::time_t WallTime() = 0;
  // The fields of t in the clock's time zone and the zone's own offset from
  // UTC at t (seconds to add to UTC), daylight saving of whatever size and
  // sign included; false when t has none.
  virtual bool LocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset) = 0;
};

// The steady clock, with the process-wide message pump below, and the
// system's calendar time in the system's zone.
Clock& RealClock();

// The clock of the calling thread: the real one unless a ClockScope lends
// another. A run's waits happen on its own thread, so two runs on two
// threads may each wait on a clock of their own.
Clock& ThreadClock();

// Lends clock to the calling thread for the scope's lifetime.
class ClockScope {
 public:
  explicit ClockScope(Clock& clock);
  ~ClockScope();
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;

 private:
  Clock* previous_;
};

// The message pump the real clock runs: called by long waits with the time
// left; it must dispatch pending user-interface events and return within that
// time. Without a pump, long waits simply sleep. The window installs one, the
// command-line updater one that looks at its view's stop signals; each pump
// carries what it needs.
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void Run(uint32_t remainingMs) = 0;
};
// Installs pump for the process (null: none); it must outlive its installation.
void SetMessagePump(MessagePump* pump);

// Millisecond count of the thread's clock.
uint32_t DSMilliseconds();
// Waits ms milliseconds on the thread's clock; from 170 ms on it runs the
// message pump while waiting.
int32_t DSDelay(uint32_t ms);
