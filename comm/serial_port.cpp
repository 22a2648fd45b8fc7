// The port's operations on top of its line: the read-ahead buffer, the
// waits and the log lines, the same on every platform.
#include <cstdio>
#include <cstring>
#include <new>

#include "morv_serial.h"

namespace {

// After more than five empty reads, a wait longer than 400 ms sleeps 200 ms between reads instead
// of only waiting on each read's own time-out.
constexpr uint32_t kIdleReadsBeforeSleep = 5;
constexpr uint32_t kSleepingWaitMs = 400;
constexpr uint32_t kIdleSleepMs = 200;

}  // namespace

// The platform's line is made here; DSUseLine can replace it later, for example with a test's
// line.
MorvSerial::MorvSerial(MorvLog* logger) : log(logger), line_(MakePlatformLine()) {}

MorvSerial::~MorvSerial() { DSClose(this); }

void DSUseLine(MorvSerial* port, std::shared_ptr<SerialLine> line) {
  // Closing first releases the old line and any buffer DSOpen allocated before the swap. A null
  // line restores the platform's own.
  DSClose(port);
  port->line_ = line != nullptr ? std::move(line) : MakePlatformLine();
}

bool DSIsOpen(const MorvSerial* port) { return port->line().IsOpen(); }

bool DSIsStandardBaud(uint32_t baud) { return IsStandardRate(baud); }

int32_t DSOpen(MorvSerial* port, const char* name, uint32_t baud) {
  // A port that is already open is closed, and DSDelay(100) runs, before the new name is opened,
  // so the old line is not kept open.
  if (DSIsOpen(port)) {
    ErrorLogPrint(port->log, LOG_TRACE, "MorvSerial", "DSOpen found port \"%s\" already open", port->name);
    DSClose(port);
    DSDelay(100);
  }
  std::snprintf(port->name, sizeof port->name, "%s", name != nullptr ? name : "");
  // A rate of 0 means 9600.
  port->baud = baud == 0 ? 9600 : baud;
  if (int32_t status = port->line().Open(port->name); status < 0) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSOpen failed to open comm port (error %d)", -status);
    return status;
  }
  if (int32_t status = port->line().Configure(port->baud); status < 0) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSOpen failed to apply DCB on comm port (error %d)", -status);
    // Closed again, so a port that cannot be used is not held either.
    port->line().Close();
    return status;
  }

  // A buffer the caller set before DSOpen is used but never freed here. Only a buffer allocated
  // here is marked owned, and DSClose deletes it.
  if (port->gReadBuffer == nullptr) {
    port->gReadBuffer = new (std::nothrow) char[kReadAheadSize];
    if (port->gReadBuffer == nullptr) return kOutOfMemory;
    port->ownsBuffer = true;
  } else {
    port->ownsBuffer = false;
  }
  // Cleared, with complete reset, so the first DSRead finds no text left from an earlier run and
  // goes to the line.
  std::memset(port->gReadBuffer, 0, kReadAheadSize);
  port->complete = false;
  ErrorLogPrint(port->log, LOG_VERBOSE, port->name,
                "DSOpen successfully opened and configured comm port at %d baud",
                static_cast<int>(port->baud));
  return 1;
}

int32_t DSClose(MorvSerial* port) {
  // A closed port returns 0, not 1, and keeps its buffer.
  if (!DSIsOpen(port)) return 0;
  const int error = port->line().Close();
  // The owned buffer is freed even when Close fails, since the line is closed either way.
  if (port->ownsBuffer) {
    delete[] port->gReadBuffer;
    port->gReadBuffer = nullptr;
    port->ownsBuffer = false;
  }
  if (error != 0) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSClose failed to close comm port (error %d)", error);
    return SystemErrorStatus(error);
  }
  ErrorLogPrint(port->log, LOG_VERBOSE, port->name, "DSClose closed comm port");
  return 1;
}

int32_t DSWrite(MorvSerial* port, const void* bytes, uint32_t length, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (!DSIsOpen(port)) {
    ErrorLogPrint(port->log, LOG_ERROR, "MorvSerial", "DSWrite tried to write to a closed port");
    return kNoAnswer;
  }
  const int32_t done = port->line().Write(bytes, length);
  if (done < 0) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSWrite WriteFile failed (error %d)", static_cast<int>(-done));
    return kNoAnswer;
  }
  if (written != nullptr) *written = static_cast<uint32_t>(done);
  ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSWrite wrote %d bytes", static_cast<int>(done));
  return done;
}

// Reads into the read-ahead buffer until byte c arrives or timeoutMs passes. It returns c as an
// unsigned value, 0 on time-out, or kNoAnswer on a closed port or a failed read. The bytes read
// stay in the buffer for DSRead, and complete marks them as a full answer.
int32_t DSWait(MorvSerial* port, uint32_t timeoutMs, char c) {
  if (!DSIsOpen(port)) {
    ErrorLogPrint(port->log, LOG_ERROR, "MorvSerial", "DSWait tried to operate on a closed port");
    return kNoAnswer;
  }
  if (port->gReadBuffer == nullptr) return kOutOfMemory;

  const uint32_t start = DSMilliseconds();
  uint32_t filled = 0;
  uint32_t idleReads = 0;
  uint32_t elapsed = 0;
  // Each wait starts the buffer afresh, dropping anything an earlier wait left unread.
  port->gReadBuffer[0] = '\0';
  for (;;) {
    // One byte of the buffer is kept for the terminating NUL written after each read.
    const int32_t got = port->line().Read(port->gReadBuffer + filled, kReadAheadSize - 1 - filled);
    if (got < 0) {
      ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSWait ReadFile failed (error %d)", static_cast<int>(-got));
      return kNoAnswer;
    }
    if (got > 0) {
      filled += static_cast<uint32_t>(got);
      port->gReadBuffer[filled] = '\0';
      // Search the bytes received, not the string: a NUL on the line must not hide c.
      if (std::memchr(port->gReadBuffer, c, filled) != nullptr) {
        port->complete = true;
        ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSWait found '%c' in %d ms", c,
                      static_cast<int>(elapsed));
        return static_cast<unsigned char>(c);
      }
      continue;
    }
    // The time-out is checked only after a read that returned nothing.
    elapsed = DSMilliseconds() - start;
    if (elapsed > timeoutMs) {
      ErrorLogPrint(port->log, LOG_TRACE, port->name,
                    "DSWait read %d bytes, but never found '%c' in %d ms", static_cast<int>(filled),
                    c, static_cast<int>(elapsed));
      return 0;
    }
    ++idleReads;
    // For example, with timeoutMs 1000, every empty read from the sixth on is followed by a 200 ms
    // sleep. A wait of 400 ms or less never sleeps.
    if (idleReads > kIdleReadsBeforeSleep && timeoutMs > kSleepingWaitMs) DSDelay(kIdleSleepMs);
  }
}

// First hands over what DSWait left in the read-ahead buffer, up to its first NUL. If complete is
// set, it returns just that; otherwise it reads once more from the line into the rest of buffer.
// Returns the byte count, with *count set the same, or kNoAnswer.
int32_t DSRead(MorvSerial* port, char* buffer, uint32_t max, uint32_t* count) {
  uint32_t taken = 0;
  if (count != nullptr) *count = 0;
  if (port->gReadBuffer == nullptr) return kOutOfMemory;
  if (port->gReadBuffer[0] != '\0') {
    uint32_t n = static_cast<uint32_t>(std::strlen(port->gReadBuffer));
    // Text longer than max is cut and complete is set, so no line read follows. The rest of the
    // text is lost, because the buffer's first byte is cleared below.
    if (n > max) {
      n = max;
      port->complete = true;
    }
    std::memcpy(buffer, port->gReadBuffer, n);
    taken = n;
    port->gReadBuffer[0] = '\0';
    ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSRead read %d bytes from gReadBuffer",
                  static_cast<int>(n));
  }
  if (count != nullptr) *count = taken;
  // complete is consumed here, so only the first DSRead after a successful DSWait stops at the
  // buffered bytes.
  if (port->complete) {
    port->complete = false;
    return static_cast<int32_t>(taken);
  }
  if (!DSIsOpen(port)) {
    ErrorLogPrint(port->log, LOG_ERROR, "MorvSerial", "DSRead tried to read from a closed port");
    return kNoAnswer;
  }
  const int32_t got = port->line().Read(buffer + taken, max - taken);
  if (got < 0) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSRead ReadFile failed (error %d)", static_cast<int>(-got));
    return kNoAnswer;
  }
  taken += static_cast<uint32_t>(got);
  if (count != nullptr) *count = taken;
  ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSRead read %d btyes", static_cast<int>(got));
  return static_cast<int32_t>(taken);
}

int32_t DSHostBaud(MorvSerial* port, uint32_t baud) {
  // Returns 0 when the rate is already set and 1 after a change. The name check comes first, so a
  // port whose name DSOpen never set gives kPortNameMissing without touching the line.
  if (baud == port->baud) return 0;
  if (port->name[0] == '\0') return kPortNameMissing;
  const int32_t status = port->line().SetRate(baud);
  if (status < 0) {
    ErrorLogPrint(port->log, LOG_ERROR, port->name,
                  "DSHostBaud failed to apply new baud rate \"%d\" (error %d)",
                  static_cast<int>(baud), -status);
    return status;
  }
  port->baud = baud;
  return 1;
}

// Drops both the line's received data and the read-ahead text; always returns 0.
int32_t DSPurge(MorvSerial* port) {
  if (DSIsOpen(port)) port->line().Purge();
  if (port->gReadBuffer != nullptr) port->gReadBuffer[0] = '\0';
  return 0;
}

// Reads and discards until quietMs pass with no byte, or limitMs pass in all. For example, with
// quietMs 50 and limitMs 500, a line that sends every 20 ms is drained for the full 500 ms.
// Returns the number of bytes dropped.
int32_t DSDrain(MorvSerial* port, uint32_t quietMs, uint32_t limitMs) {
  if (!DSIsOpen(port)) {
    ErrorLogPrint(port->log, LOG_ERROR, "MorvSerial", "DSDrain tried to read from a closed port");
    return kNoAnswer;
  }
  if (port->gReadBuffer != nullptr) port->gReadBuffer[0] = '\0';
  port->complete = false;
  const uint32_t start = DSMilliseconds();
  uint32_t lastByte = start;
  int32_t dropped = 0;
  char chunk[256];
  for (;;) {
    const uint32_t now = DSMilliseconds();
    // Both differences are unsigned, so they stay correct when the millisecond count wraps.
    if (now - lastByte >= quietMs || now - start >= limitMs) break;
    const int32_t got = port->line().Read(chunk, sizeof chunk);
    if (got < 0) {
      ErrorLogPrint(port->log, LOG_ERROR, port->name, "DSDrain ReadFile failed (error %d)", static_cast<int>(-got));
      return kNoAnswer;
    }
    if (got > 0) {
      dropped += got;
      lastByte = DSMilliseconds();
    }
  }
  ErrorLogPrint(port->log, LOG_TRACE, port->name, "DSDrain dropped %d bytes in %d ms", static_cast<int>(dropped),
                static_cast<int>(DSMilliseconds() - start));
  return dropped;
}
