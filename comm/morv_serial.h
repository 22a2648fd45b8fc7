// The serial port every protocol talks through, and the timing helpers that
// all layers share. Operations return a signed status: positive success, 0
// nothing done, negative failure; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morv_log.h"
#include "morv_status.h"

inline constexpr uint32_t kReadAheadSize = 2048;
inline constexpr size_t kPortNameCapacity = 64;

inline constexpr int kClosedHandle = -1;

struct MorvSerial {
  MorvLog* log = nullptr;
  int handle = kClosedHandle;
  uint32_t baud = 0;
  char name[kPortNameCapacity + 1] = {};
  // Text received by DSWait and not yet taken by DSRead, zero-terminated.
  char* gReadBuffer = nullptr;
  bool complete = false;
  bool ownsBuffer = false;

  MorvSerial() = default;
  explicit MorvSerial(MorvLog* logger) : log(logger) {}
  MorvSerial(const MorvSerial&) = delete;
  MorvSerial& operator=(const MorvSerial&) = delete;
  // Closes the port if it is still open.
  virtual ~MorvSerial();
};

// Maps an errno value to this layer's status: kPortMissing, kPortBusy,
// kPermissionDenied, or a system status.
int32_t SerialErrorStatus(int error);

// Opens a port by name ("ttyUSB0", "pts/3", or an absolute path) exclusively,
// raw 8N1 without flow control, DTR and RTS raised, at baud (0 means 9600).
int32_t DSOpen(MorvSerial* port, const char* name, uint32_t baud);
int32_t DSClose(MorvSerial* port);
int32_t DSWrite(MorvSerial* port, const void* bytes, uint32_t length, uint32_t* written);
// Waits up to timeoutMs for character c; what arrives stays in the read-ahead
// buffer for DSRead. Returns c, 0 on time-out, or a negative status.
int32_t DSWait(MorvSerial* port, uint32_t timeoutMs, char c);
// Takes the buffered text (at most max bytes; the rest is dropped) and, unless
// a wait completed, reads the port for up to 100 ms more. Does not terminate.
int32_t DSRead(MorvSerial* port, char* buffer, uint32_t max, uint32_t* count);
int32_t DSHostBaud(MorvSerial* port, uint32_t baud);
int32_t DSPurge(MorvSerial* port);

// True for the rates the serial line can be set to.
bool DSIsStandardBaud(uint32_t baud);

// Millisecond clock (monotonic, wraps at 2^32).
uint32_t DSMilliseconds();
// Waits ms milliseconds; from 170 ms on it runs the message pump while waiting.
int32_t DSDelay(uint32_t ms);
// Seconds to add to UTC to get local time, daylight saving included.
int32_t UtcOffsetSeconds();

// The process-wide message pump: called by long waits with the time left; it
// must dispatch pending user-interface events and return within that time.
// Without a pump, long waits simply sleep.
using MessagePump = void (*)(uint32_t remainingMs);
void SetMessagePump(MessagePump pump);
