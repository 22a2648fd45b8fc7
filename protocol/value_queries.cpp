// Reading one value of a connected instrument: "get -..." answered with the
// value on the first line.
#include <cstdio>
#include <cstring>

#include "answer_text.h"
#include "morv_protocol.h"
#include "morv_status.h"

namespace {

constexpr int kValueAttempts = 3;
constexpr size_t kLongestCommand = 511;
constexpr uint32_t kValueAnswer = 512;

// The command line: the command and a carriage return; false when it doesn't fit.
bool BuildLine(const char* command, char (&line)[kLongestCommand + 1]) {
  if (std::strlen(command) + 1 > kLongestCommand) return false;
  std::snprintf(line, sizeof line, "%s\r", command);
  return true;
}

// Where a value starts: after one carriage return, then after one line feed.
const char* ValueStart(const char* answer) {
  if (*answer == '\r') ++answer;
  if (*answer == '\n') ++answer;
  return answer;
}

// A value line that carries the prompt or a byte no value holds was garbled
// on the line (a lost line end, a flipped bit): it is asked for again.
bool Garbled(const char* value) {
  for (const char* c = value; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '>' || byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// An answer without its prompt was cut off by the time-out: its value may be
// cut too, and the rest of it is still on its way.
bool CutOff(const char* answer) { return !Contains(answer, ">"); }

}  // namespace

int32_t GetValueString(Morv_protocol* protocol, const char* command, uint32_t timeoutMs, char* text,
                       size_t capacity) {
  if (command == nullptr || text == nullptr) return kMissingArgument;
  char line[kLongestCommand + 1];
  if (!BuildLine(command, line)) return kOutOfRange;
  const uint32_t start = DSMilliseconds();
  int32_t status = kNotUnderstood;
  text[0] = '\0';
  for (int attempt = 0; attempt < kValueAttempts; ++attempt) {
    char answer[kValueAnswer];
    uint32_t length = sizeof answer;
    status = DeviceCommand(&protocol->comm, line, '>', timeoutMs, answer, &length, nullptr);
    if (status < 0) continue;
    if (CutOff(answer)) {
      ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "GetValueString found a garbled answer to \"%s\"",
                    command);
      status = kNotUnderstood;
      continue;
    }
    if (Contains(answer, "Error")) {
      status = kNotUnderstood;
      continue;
    }
    const char* value = ValueStart(answer);
    if (*value == '>') {  // only the prompt: the instrument gave no value
      ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag,
                    "GetValueString found a leading prompt character executing command \"%s\" (%d ms)", command,
                    static_cast<int>(DSMilliseconds() - start));
      status = kNotUnderstood;
      continue;
    }
    status = CopyLine(value, text, capacity) > 0 ? 1 : kNotUnderstood;
    if (status == 1 && Garbled(text)) {
      ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "GetValueString found a garbled answer to \"%s\"",
                    command);
      text[0] = '\0';
      status = kNotUnderstood;
    }
    if (status == 1) break;
  }
  const int elapsed = static_cast<int>(DSMilliseconds() - start);
  if (status == 1) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "GetValueString found %s \"%s\" (%d ms)", command, text,
                  elapsed);
  } else {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag,
                  "GetValueString received error %d executing command \"%s\" (%d ms)", status, command, elapsed);
  }
  return status;
}

int32_t GetValueLong(Morv_protocol* protocol, const char* command, uint32_t timeoutMs, int32_t* value) {
  if (command == nullptr || value == nullptr) return kMissingArgument;
  char line[kLongestCommand + 1];
  if (!BuildLine(command, line)) return kOutOfRange;
  const uint32_t start = DSMilliseconds();
  int32_t status = kNotUnderstood;
  for (int attempt = 0; attempt < kValueAttempts; ++attempt) {
    char answer[kValueAnswer];
    uint32_t length = sizeof answer;
    status = DeviceCommand(&protocol->comm, line, '>', timeoutMs, answer, &length, nullptr);
    if (status < 0) continue;
    if (CutOff(answer)) {
      status = kNotUnderstood;
      continue;
    }
    const char* text = AfterFirstReturn(answer);
    if (*text == '\n') ++text;
    status = ScanInt(text, value) ? 1 : kNotUnderstood;
    if (status == 1) break;
  }
  const int elapsed = static_cast<int>(DSMilliseconds() - start);
  if (status == 1) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "GetValueLong found %s \"%ld\" (%d ms)", command,
                  static_cast<long>(*value), elapsed);
  } else {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag,
                  "GetValueLong received error %d executing command \"%s\" (%d ms)", status, command, elapsed);
  }
  return status;
}
