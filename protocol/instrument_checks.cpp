// The checks and operations of a connected instrument that an update needs:
// firmware self-test, battery, data erase and clock.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "answer_text.h"
#include "clock.h"
#include "instrument_models.h"
#include "local_time.h"
#include "logger_commands.h"
#include "morv_protocol.h"
#include "morv_status.h"

namespace {

constexpr uint32_t kPostTimeoutMs = 6000;
constexpr uint32_t kBatteryTimeoutMs = 1000;
constexpr uint32_t kEraseTimeoutMs = 15000;
constexpr uint32_t kClockTimeoutMs = 10000;
// This is the same offset from 1970 to 2000 that the device clock counts from.
constexpr int64_t kEpoch2000 = 946684800;

// The answer is not checked for shape here; only DPSetTime's seconds path uses Ask.
ShortAnswer Ask(Morv_protocol* protocol, const char* command, uint32_t timeoutMs) {
  return AskShort(&protocol->comm, command, '>', timeoutMs);
}

// What each check's answer must look like; the answer to another command
// (one left on the line, say) does not.
bool PostAnswer(const char* text) { return Contains(text, "Code Good!") || Contains(text, "Code Corrupt!"); }
bool EraseAnswer(const char* text) { return Contains(text, "OK") || Contains(text, "DataFlash FAIL"); }

// A whole percentage on the first line: digits, at most 100, and a percent
// sign or nothing after them.
bool PercentAnswer(const char* text) {
  // The echoed command up to the first return is skipped, along with a newline after it. For
  // example, "get -batt\r\n87%\r>" gives 87, then '%', then '\r', which passes. The four-digit cap
  // means "1000" stops at 1000 and fails the 100 limit, and "12a" fails on the 'a'.
  const char* p = AfterFirstReturn(text);
  if (*p == '\n') ++p;
  int digits = 0;
  int value = 0;
  for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) value = value * 10 + (*p - '0');
  if (*p == '%') ++p;
  return digits > 0 && value <= 100 && (*p == '\r' || *p == '\n' || *p == '>' || *p == '\0');
}

}  // namespace

// Sends "post -init" when postWithInit is set. It returns 1 for good code, kRefused for corrupt
// code, kNotUnderstood for any other answer, or the session status.
int32_t DPCheckFirmware(Morv_protocol* protocol, bool postWithInit) {
  ShortAnswer answer =
      AskInStep(&protocol->comm, postWithInit ? "post -init\r" : "post\r", kPostTimeoutMs, PostAnswer);
  if (answer.status < 0) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPCheckFirmware can't determine firmware code status (error %d)", answer.status);
    return answer.status;
  }
  if (Contains(answer.text, "Code Good!")) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "DPCheckFirmware: Device reports good firmware code!");
    return 1;
  }
  if (Contains(answer.text, "Code Corrupt!")) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPCheckFirmware: Device reports corrupt firmware code!");
    return kRefused;
  }
  ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPCheckFirmware can't determine firmware code status");
  return kNotUnderstood;
}

int32_t DPEraseData(Morv_protocol* protocol) {
  // The erase kind comes from the model table: loggers go through EraseData, the "yes" kind is
  // handled here, and any other kind gives kTypeNotSupported.
  const EraseKind kind = InstrumentModelOf(protocol->typeCode).erase;
  if (kind == EraseKind::kLoggerErase) return EraseData(&protocol->comm);
  if (kind != EraseKind::kYesCommand) return kTypeNotSupported;
  ShortAnswer answer = AskInStep(&protocol->comm, "yes\r", kEraseTimeoutMs, EraseAnswer);
  int32_t status = answer.status;
  if (status >= 0 && Contains(answer.text, "OK")) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "DPEraseData erased device data (%d ms)",
                  static_cast<int>(answer.elapsed));
    return 1;
  }
  if (status >= 0 && Contains(answer.text, "DataFlash FAIL")) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPEraseData failed due to a broken DataFlash (%d ms)",
                  static_cast<int>(answer.elapsed));
    return kDataFlashFailed;
  }
  // An answer with neither marker becomes kNotUnderstood.
  if (status >= 0) status = kNotUnderstood;
  ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPEraseData failed with error %d (%d ms)", status,
                static_cast<int>(answer.elapsed));
  return status;
}

int32_t DPCheckBattery(Morv_protocol* protocol, int32_t* percent) {
  if (percent == nullptr) return kMissingArgument;
  ShortAnswer answer = AskInStep(&protocol->comm, "get -batt\r", kBatteryTimeoutMs, PercentAnswer);
  if (answer.status < 0) {
    *percent = -1;
    return answer.status;
  }
  // The shape is checked again on the returned text, so a percentage is scanned only from an
  // answer of that form.
  if (!PercentAnswer(answer.text) || !ScanInt(answer.text, percent)) {
    *percent = -1;
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPCheckBattery failed to parse battery power (%d ms)",
                  static_cast<int>(answer.elapsed));
    return kNotUnderstood;
  }
  ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "DPCheckBattery: %d%% battery (%d ms)", *percent,
                static_cast<int>(answer.elapsed));
  return 1;
}

int32_t DPSetTime(Morv_protocol* protocol) {
  // setClock is true only when the model row names a clock kind.
  if (!protocol->identity.setClock) return kTypeNotSupported;
  int32_t status = 1;
  int64_t seconds = 0;
  uint32_t elapsed = 0;
  // A seconds clock is set directly with "set -sec" and must answer "OK"; other clocks go through
  // DeviceTime, where a zero seconds value means "now".
  if (InstrumentModelOf(protocol->typeCode).clock == ClockKind::kSeconds) {
    const std::time_t now = ThreadClock().WallTime();
    if (now == static_cast<std::time_t>(-1)) {
      ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPSetTime failed to get system time with error %d",
                    errno);
      return kNotUnderstood;
    }
    // For example, a now of 946688400 with a local offset of 3600 gives 7200.
    seconds = static_cast<int64_t>(now) - kEpoch2000 + UtcOffsetSeconds(now);
    char command[48];
    std::snprintf(command, sizeof command, "set -sec %lld\r", static_cast<long long>(seconds));
    ShortAnswer answer = Ask(protocol, command, kClockTimeoutMs);
    elapsed = answer.elapsed;
    status = answer.status < 0 ? answer.status : (Contains(answer.text, "OK") ? 1 : kNotUnderstood);
  } else {
    const uint32_t start = DSMilliseconds();
    status = DeviceTime(&protocol->comm, &seconds, kModeWrite);
    // The elapsed time covers the whole DeviceTime call, which on that path can take two commands.
    elapsed = DSMilliseconds() - start;
  }
  if (status > 0) {
    // On the DeviceTime path, the seconds logged are the ones WriteClock computed.
    ErrorLogPrint(protocol->log, LOG_VERBOSE, kProtocolTag, "DPSetTime set the time to: %ld", static_cast<long>(seconds));
  } else {
    ErrorLogPrint(protocol->log, LOG_VERBOSE, kProtocolTag, "DPSetTime got error %d (%d ms)", status,
                  static_cast<int>(elapsed));
  }
  return status;
}
