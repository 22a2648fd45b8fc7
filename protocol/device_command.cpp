// One command transaction of the command shell, and the device-name rule.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "answer_text.h"
#include "comm_session.h"
#include "morv_status.h"

namespace {

// Pause after a read that brought nothing, before the next attempt.
constexpr uint32_t kEmptyAnswerPauseMs = 50;

// Answers are searched as bytes: a NUL on the line must not hide what follows.
bool AnswerHas(const char* answer, uint32_t length, std::string_view needle) {
  return std::string_view(answer, length).find(needle) != std::string_view::npos;
}

// An answer holding "ERROR", "?" or "Unsupported" anywhere counts as a rejection and is tried
// again.
bool IsRejection(const char* answer, uint32_t length) {
  return AnswerHas(answer, length, "ERROR") || AnswerHas(answer, length, "?") ||
         AnswerHas(answer, length, "Unsupported");
}

// Names the shell reserves; compared case-sensitively, so "Help" passes.
constexpr const char* kReservedNames[] = {
    "ERROR", "Unsupported", "volt",   "show", "yes",  "hertz", "time", "dump", "erase",
    "login", "logout",      "query",  "help", "temp", "scan",  "term", "ping", "post",
    "get",   "set",         "teltst", "ack",  "nack", "OK",    "boot",
};

}  // namespace

// Each attempt drains an unsure line, purges, writes, waits for waitChar and reads up to
// kAnswerCapacity bytes into comm->answer; an empty read or a rejection tries again, an echo or
// port error stops.
int32_t DeviceCommand(MorvComm* comm, const char* command, char waitChar, uint32_t timeoutMs,
                      char* answer, uint32_t* answerLength, uint32_t* elapsedMs) {
  const uint32_t start = DSMilliseconds();
  char* raw = comm->answer.get();
  int32_t status = 1;
  uint32_t emptyCount = 0;
  uint32_t got = 0;
  const uint32_t commandLength = command != nullptr ? static_cast<uint32_t>(std::strlen(command)) : 0;
  if (raw == nullptr || command == nullptr) {
    status = raw == nullptr ? kOutOfMemory : kMissingArgument;
  } else {
    // With tries at 0 nothing is sent and the call returns 0.
    for (uint32_t attempt = 1; attempt <= comm->tries; ++attempt) {
      // A purge drops only what has arrived; the rest of an answer cut off by
      // its time-out would come in answer to this command.
      if (comm->lineUnsure) DeviceDrain(comm);
      DSPurge(comm);
      raw[0] = '\0';
      got = 0;
      int32_t result = DSWrite(comm, command, commandLength, nullptr);
      if (result < 0) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                      "DeviceCommand got unexpected response (%d) from DCommWrite", result);
        status = result;
        break;
      }
      // The caller's time-out plus the options' extra wait.
      result = DSWait(comm, timeoutMs + comm->options.extraWaitMs, waitChar);
      // After a wait that ran out of time, the answer taken next may be that
      // one, its own still on its way; waiting for anything but the prompt
      // stops before the prompt.
      comm->lineUnsure = result == 0 || comm->ranOut || waitChar != '>';
      comm->ranOut = result == 0;
      if (result < 0) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                      "DeviceCommand got unexpected response (%d) from DCommWait", result);
        status = result;
        break;
      }
      result = DSRead(comm, raw, kAnswerCapacity, &got);
      if (result < 0) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                      "DeviceCommand got unexpected response (%d) from DCommRead", result);
        status = result;
        got = 0;
        break;
      }
      if (got == 0) {
        ++emptyCount;
        DSDelay(kEmptyAnswerPauseMs);
        status = kNoAnswerThisTry;
        continue;
      }
      raw[got] = '\0';
      // An answer holding the command itself, line end included, means the line echoes; retrying
      // would not help.
      if (AnswerHas(raw, got, std::string_view(command, commandLength))) {
        ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm),
                      "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
        status = kEchoing;
        break;
      }
      if (IsRejection(raw, got)) {
        status = kRejected;
        continue;
      }
      status = 1;
      break;
    }
  }
  if (elapsedMs != nullptr) *elapsedMs = DSMilliseconds() - start;
  // Every attempt empty turns the per-try status into kNoAnswer.
  if (comm->tries > 0 && emptyCount == comm->tries) status = kNoAnswer;
  if (status < 0) {
    // On any failure the caller's buffer is emptied and its length set to 0.
    if (answer != nullptr && answerLength != nullptr && *answerLength > 0) answer[0] = '\0';
    if (answerLength != nullptr) *answerLength = 0;
    return status;
  }
  if (answer != nullptr && answerLength != nullptr && *answerLength > 0) {
    // At most capacity - 1 bytes are copied: capacity 32 and 50 bytes read give 31.
    uint32_t copied = got < *answerLength - 1 ? got : *answerLength - 1;
    std::memcpy(answer, raw, copied);
    answer[copied] = '\0';
    *answerLength = static_cast<uint32_t>(std::strlen(answer));
    if (*answerLength < got) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                    "DeviceCommand got %d more bytes than expected (%s)",
                    static_cast<int>(got - *answerLength), command);
    }
  }
  // An answer that starts with two line ends and the prompt says nothing, though it was still
  // copied out.
  if (got >= 3 && raw[0] == '\r' && raw[1] == '\r' && raw[2] == '>') {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceCommand: device returned empty answer");
    return kEmptyAnswer;
  }
  // The bytes read, not the bytes copied to the caller.
  return static_cast<int32_t>(got);
}

int32_t CheckDeviceName(const char* name) {
  if (name == nullptr || name[0] == '\0') return kNameMissing;
  if (std::strlen(name) > kDeviceNameLength) return kNameTooLong;
  for (const char* reserved : kReservedNames) {
    if (std::strcmp(name, reserved) == 0) return kNameReservedWord;
  }
  for (const char* p = name; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Control characters, space, DEL and 0xFF are refused.
    if (c <= 0x20 || c == 0x7F || c == 0xFF) return kNameIllegalCharacter;
    if (std::strchr("?\\\"/<>*|:;,", c) != nullptr) return kNameReservedCharacter;
  }
  return 1;
}

ShortAnswer AskShort(MorvComm* comm, const char* command, char waitChar, uint32_t timeoutMs) {
  ShortAnswer answer{};
  // The full 32-byte text is offered as capacity, so at most 31 bytes of answer are kept.
  answer.length = sizeof answer.text;
  answer.status = DeviceCommand(comm, command, waitChar, timeoutMs, answer.text, &answer.length, &answer.elapsed);
  return answer;
}
