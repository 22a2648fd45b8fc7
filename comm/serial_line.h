// The serial line the engines talk through, as one platform (or a test)
// provides it. The operations map one to one onto a POSIX terminal
// (termios, poll) and onto a Win32 communications handle (CreateFile,
// SetCommState, COMMTIMEOUTS, PurgeComm, EscapeCommFunction); no handle
// shows here. Statuses are those of morv_serial.h.
#pragma once

#include <cstdint>
#include <memory>

// How long a read waits for its first byte when nothing is queued.
inline constexpr uint32_t kLineReadTimeoutMs = 100;

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Opens the port called name exclusively. 1, or kPortMissing, kPortBusy,
  // kPermissionDenied or another system status (the line stays closed).
  virtual int32_t Open(const char* name) = 0;
  // Sets the open line to raw 8N1 without flow control at rate, raises DTR
  // and RTS and purges both directions: 1, or a status.
  virtual int32_t Configure(uint32_t rate) = 0;
  virtual bool IsOpen() const = 0;
  // Lowers DTR and RTS and closes; 0, or the system's error number when it
  // refused (the line is closed either way).
  virtual int Close() = 0;
  // Writes all of length bytes: the count, or minus the system's error number.
  virtual int32_t Write(const void* bytes, uint32_t length) = 0;
  // Returns at once with what is queued (at most max bytes), else waits up to
  // kLineReadTimeoutMs for a first byte: the count (0 on time-out), or minus
  // the system's error number (the device went away).
  virtual int32_t Read(char* into, uint32_t max) = 0;
  // Sets the line to rate: 1, or a status.
  virtual int32_t SetRate(uint32_t rate) = 0;
  // Drops what was received and not yet read.
  virtual void Purge() = 0;
};

// The platform's serial port (serial_<platform>.cpp).
std::unique_ptr<SerialLine> MakePlatformLine();

// True for the rates the platform's serial port can be set to.
bool IsStandardRate(uint32_t rate);
