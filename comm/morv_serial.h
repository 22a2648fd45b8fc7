// The serial port every protocol talks through: a read-ahead buffer and the
// DS... operations on top of a serial line (serial_line.h), and the timing
// helpers that all layers share (clock.h). Operations return a signed
// status: positive success, 0 nothing done, negative failure; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clock.h"
#include "morv_log.h"
#include "morv_status.h"
#include "serial_line.h"

inline constexpr uint32_t kReadAheadSize = 2048;
inline constexpr size_t kPortNameCapacity = 64;


struct MorvSerial {
  MorvLog* log = nullptr;
  uint32_t baud = 0;
  char name[kPortNameCapacity + 1] = {};
  // Text received by DSWait and not yet taken by DSRead, zero-terminated.
  char* gReadBuffer = nullptr;
  bool complete = false;
  bool ownsBuffer = false;

  // The platform's serial port until DSUseLine lends another line.
  explicit MorvSerial(MorvLog* logger = nullptr);
  MorvSerial(const MorvSerial&) = delete;
  MorvSerial& operator=(const MorvSerial&) = delete;
  // Closes the port if it is still open.
  virtual ~MorvSerial();

  SerialLine& line() { return *line_; }
  const SerialLine& line() const { return *line_; }

 private:
  friend void DSUseLine(MorvSerial* port, std::shared_ptr<SerialLine> line);
  std::shared_ptr<SerialLine> line_;
};

// Maps a system error number (errno, GetLastError) to this layer's status:
// kPortMissing, kPortBusy, kPermissionDenied, or a system status. Each
// platform's serial file defines it.
int32_t SerialErrorStatus(int error);

// Closes the port and makes it talk through line instead of the platform's
// port (null: the platform's port again): the seam for an in-memory line.
void DSUseLine(MorvSerial* port, std::shared_ptr<SerialLine> line);

// Opens a port by name ("ttyUSB0", "pts/3", or an absolute path) exclusively,
// raw 8N1 without flow control, DTR and RTS raised, at baud (0 means 9600).
int32_t DSOpen(MorvSerial* port, const char* name, uint32_t baud);
int32_t DSClose(MorvSerial* port);
bool DSIsOpen(const MorvSerial* port);
int32_t DSWrite(MorvSerial* port, const void* bytes, uint32_t length, uint32_t* written);
// Waits up to timeoutMs for character c; what arrives stays in the read-ahead
// buffer for DSRead. Returns c, 0 on time-out, or a negative status.
int32_t DSWait(MorvSerial* port, uint32_t timeoutMs, char c);
// Takes the buffered text (at most max bytes; the rest is dropped) and, unless
// a wait completed, reads the port for up to 100 ms more. Does not terminate.
int32_t DSRead(MorvSerial* port, char* buffer, uint32_t max, uint32_t* count);
int32_t DSHostBaud(MorvSerial* port, uint32_t baud);
int32_t DSPurge(MorvSerial* port);
// Reads and drops whatever arrives until nothing has come for quietMs, or
// limitMs have passed: the bytes dropped, or a negative status. Unlike a
// purge it also takes what is still on its way.
int32_t DSDrain(MorvSerial* port, uint32_t quietMs, uint32_t limitMs);

// True for the rates the serial line can be set to.
bool DSIsStandardBaud(uint32_t baud);
