/*
 * Runs the host side of the serial loader protocol. Each command is framed in the host's command
 * buffer as a letter followed by a payload or fixed-width hex values, then ".", a four-digit
 * checksum and a carriage return. Exchange purges input, writes the frame, waits for the awaited
 * character and judges the reply by a '+' in its first two characters. BSLConnect opens the port
 * at the shell baud, invokes the loader and asks for its version with 'g' until it gets a
 * well-formed answer or runs out of tries. The constructor seeds the image from the built-in
 * record.
 */
#include "morv_bsl_host.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bsl_operations.h"
#include "embedded_image.h"
#include "morv_status.h"

namespace {

constexpr char kTag[] = "MorvBSL";
constexpr uint32_t kReplyWaitMs = 1000;
constexpr int32_t kChecksumModulus = 0xFFFF;
constexpr uint32_t kFrameTrailer = 6;  // ".", four checksum digits, carriage return
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kRetryPauseMs = 175;
constexpr uint32_t kCloseSettleMs = 100;
constexpr int kMaxVersionDigits = 9;

// Appends ".", the checksum of letter and payload (characters as signed 8-bit
// values, "." included, modulo 0xFFFF) and the carriage return to the body
// already in the frame; returns the frame's length.
uint32_t SealFrame(char* frame, uint32_t body) {
  int32_t sum = '.';
  for (uint32_t i = 0; i < body; ++i) sum += static_cast<signed char>(frame[i]);
  // C++ % keeps the sign of a negative sum, hence the correction. A bare 'g' gives 46 + 103 = 149,
  // sent as "g.0095\r".
  sum %= kChecksumModulus;
  if (sum < 0) sum += kChecksumModulus;  // characters above 127 count negative
  // snprintf also writes a NUL after the carriage return; it is not counted in the frame's length
  // and is not sent.
  std::snprintf(frame + body, kBSLBufferSize - body, ".%04X\r", static_cast<unsigned>(sum));
  return body + kFrameTrailer;
}

// Sends the frame in the command buffer and judges the reply.
int32_t Exchange(MorvBSLHost* host, uint32_t frameLength, char awaited, char* reply,
                 uint32_t* elapsedMs) {
  if (elapsedMs != nullptr) *elapsedMs = 0;
  const uint32_t start = DSMilliseconds();
  // Dropping stale input first ties the reply read below to this frame.
  DSPurge(host);
  int32_t status = DSWrite(host, host->commandBuffer.get(), frameLength, nullptr);
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from DCommWrite",
                  status);
    return status;
  }
  status = DSWait(host, kReplyWaitMs, awaited);
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from DCommWait",
                  status);
    return status;
  }
  uint32_t count = 0;
  status = DSRead(host, reply, kBSLReplyCapacity, &count);
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from DCommRead",
                  status);
    return status;
  }
  // The terminator goes one past the capacity, so reply must hold kBSLReplyCapacity + 1
  // characters.
  reply[count] = '\0';
  if (elapsedMs != nullptr) *elapsedMs = DSMilliseconds() - start;
  if (count == 0) return kNoAnswer;
  // A reply with '+' first or second is accepted and its length returned; any other non-empty
  // reply is a refusal.
  if (reply[0] == '+' || reply[1] == '+') return static_cast<int32_t>(count);
  return kRefused;
}

// "+<digits>+", the loader's version answer.
bool ReadLoaderVersion(const char* reply, uint32_t* version) {
  if (reply[0] != '+') return false;
  uint32_t value = 0;
  int digits = 0;
  const char* p = reply + 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // At most nine digits, so the value stays below 2^32.
    if (++digits > kMaxVersionDigits) return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  }
  // At least one digit and a closing '+' are required: "+12+" gives 12, "+12" or "++" nothing.
  if (digits == 0 || *p != '+') return false;
  *version = value;
  return true;
}

}  // namespace

MorvBSLHost::MorvBSLHost(MorvLog* logger) : MorvSerial(logger) {
  commandBuffer.reset(new (std::nothrow) char[kBSLBufferSize]);
  blockBuffer.reset(new (std::nothrow) char[kBSLBufferSize]);
  BSLInitImage(&image, kEmbeddedImage);
  // A missing buffer overrides whatever status BSLInitImage stored, since no command can be framed
  // without it.
  if (commandBuffer == nullptr || blockBuffer == nullptr) image.status = kOutOfMemory;
}

// BSLDisconnect does nothing when the host is not connected.
MorvBSLHost::~MorvBSLHost() { BSLDisconnect(this); }

int32_t BSLCommand(MorvBSLHost* host, char letter, const char* payload, uint32_t length,
                   char awaited, char* reply, uint32_t* elapsedMs) {
  if (!host->connected) return kNoAnswer;
  if (length > kBSLMaxPayload) return kOutOfRange;
  // 'g' is the only letter that may be sent without a payload.
  if (reply == nullptr || (payload == nullptr && letter != 'g')) return kMissingArgument;
  if (host->commandBuffer == nullptr) return kOutOfMemory;
  if (payload == nullptr) length = 0;
  char* frame = host->commandBuffer.get();
  frame[0] = letter;
  if (length > 0) std::memcpy(frame + 1, payload, length);
  return Exchange(host, SealFrame(frame, 1 + length), awaited, reply, elapsedMs);
}

int32_t BSLCommandValues(MorvBSLHost* host, char letter, const uint32_t* values, uint32_t count,
                         char awaited, char* reply, uint32_t* elapsedMs, bool fiveDigits) {
  if (!host->connected) return kNoAnswer;
  const uint32_t digits = fiveDigits ? 5 : 4;
  // With five digits, n values need 1 + 5n + 6 characters of buffer.
  if (count > kBSLMaxValues || 1 + count * digits + kFrameTrailer > kBSLBufferSize) {
    return kOutOfRange;
  }
  if (reply == nullptr || (values == nullptr && count > 0)) return kMissingArgument;
  if (host->commandBuffer == nullptr) return kOutOfMemory;
  char* frame = host->commandBuffer.get();
  frame[0] = letter;
  uint32_t body = 1;
  for (uint32_t i = 0; i < count; ++i) {
    // A wider value would make the frame say something else than was meant.
    if (values[i] >> (4 * digits) != 0) return kOutOfRange;
    std::snprintf(frame + body, kBSLBufferSize - body, "%0*X", static_cast<int>(digits), values[i]);
    body += digits;
  }
  return Exchange(host, SealFrame(frame, body), awaited, reply, elapsedMs);
}

int32_t BSLConnect(MorvBSLHost* host, const char* portName, uint32_t loaderBaud, bool progress,
                   uint32_t tries) {
  if (portName == nullptr || portName[0] == '\0') return kMissingArgument;
  host->progress = progress;
  host->tries = tries;
  host->loaderVersion = 0;
  int32_t status = DSOpen(host, portName, kBSLShellBaud);
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag,
                  "BSLConnect received error while opening serial port (%d)", status);
    return status;
  }
  // Set before invoking the loader, since BSLCommand sends nothing while the host is not
  // connected.
  host->connected = true;
  DSDelay(kSettleMs);

  int32_t result = 1;
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    status = BSLInvocation(host, loaderBaud);
    // A failed invocation is forgiven only when BSLCheck finds the loader answering anyway;
    // otherwise the attempts end.
    if (status < 0) {
      result = status;
      if (BSLCheck(host, portName, loaderBaud) != kLoaderAnswers) break;
      result = 1;
    }
    char reply[kBSLReplyCapacity + 1] = {};
    status = BSLCommand(host, 'g', nullptr, 0, '\r', reply, nullptr);
    if (status < 0) {
      result = status;
      DSDelay(kRetryPauseMs);
      continue;
    }
    // An "ERROR" answer counts as failure for now and is retried after a pause.
    if (std::strstr(reply, "ERROR") != nullptr) {
      result = kBSLUnexpectedAnswer;
      DSDelay(kRetryPauseMs);
      continue;
    }
    uint32_t version = 0;
    // A reply that is not a version answer leaves result as it was and goes on to the next try
    // without a pause; with zero tries result stays 1 and no command is sent.
    if (ReadLoaderVersion(reply, &version)) {
      host->loaderVersion = version;
      result = static_cast<int32_t>(version);
      break;
    }
  }

  // A failed connection closes the port again.
  if (result < 0) {
    BSLDisconnect(host);
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLConnect failed to connect to device (error %d)",
                  result);
  } else {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLConnect connected to device running MorvBSL version %d",
                  static_cast<int>(host->loaderVersion));
  }
  return result;
}

int32_t BSLDisconnect(MorvBSLHost* host) {
  if (!host->connected) return 0;
  int32_t status = DSClose(host);
  // The flag is cleared even when closing reports an error.
  host->connected = false;
  DSDelay(kCloseSettleMs);
  return status;
}
