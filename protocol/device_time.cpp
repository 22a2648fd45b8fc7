// The logger clock: local wall-clock seconds since 2000-01-01 00:00:00, set
// and read either as seconds or as time and date fields.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "answer_text.h"
#include "clock.h"
#include "local_time.h"
#include "logger_commands.h"
#include "morv_status.h"

namespace {

// Subtracting this offset turns Unix seconds into the device's seconds.
constexpr int64_t kEpoch2000 = 946684800;  // 2000-01-01 00:00:00 in seconds since 1970
// Both clock commands share this buffer size.
constexpr uint32_t kClockAnswer = 48;
constexpr uint32_t kSetTimeoutMs = 1000;
constexpr uint32_t kGetTimeoutMs = 2000;

bool HasCapability(const MorvComm* comm, uint32_t capability) {
  return (comm->logger.capabilityMask & capability) != 0;
}

// A zero *seconds means "now": the local wall time is taken and the resulting device seconds are
// written back into *seconds. A non-zero value is split into fields as if it were UTC. For
// example, 86400 becomes 946771200, which is 00:00:00 on the second day.
int32_t WriteClock(MorvComm* comm, int64_t* seconds, uint32_t* elapsed) {
  if (*seconds < 0) return kOutOfRange;
  std::tm fields{};
  if (*seconds != 0) {
    const std::time_t utc = static_cast<std::time_t>(*seconds + kEpoch2000);
    UtcFields(utc, &fields);
  } else {
    Clock& clock = ThreadClock();
    const std::time_t now = clock.WallTime();
    int32_t offset = 0;
    if (now == static_cast<std::time_t>(-1) || !clock.LocalTime(now, &fields, &offset)) {
      ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "DeviceTime failed to get system time with error %d", errno);
      return kNotUnderstood;
    }
    *seconds = static_cast<int64_t>(now) - kEpoch2000 + offset;
  }
  char answer[kClockAnswer];
  uint32_t length = sizeof answer;
  char command[64];
  const bool inSeconds = HasCapability(comm, kClockInSeconds);
  const bool oldFirmware = comm->logger.newFirmware == 0;
  // Without the seconds capability the clock is set by two commands, the time first and then the
  // date.
  if (!inSeconds) {
    std::snprintf(command, sizeof command, "set -t %d:%d:%d\r", fields.tm_hour, fields.tm_min, fields.tm_sec);
    int32_t status = DeviceCommand(comm, command, '>', kSetTimeoutMs, answer, &length, elapsed);
    if (status < 0) return status;
    // Old firmware answers with only the prompt after a return; newer firmware answers "OK".
    if (!Contains(answer, oldFirmware ? "\r>" : "OK")) return kNotUnderstood;
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceTime set device time to %d:%02d:%02d (%d ms)",
                  fields.tm_hour, fields.tm_min, fields.tm_sec, static_cast<int>(*elapsed));
  }
  if (inSeconds) {
    std::snprintf(command, sizeof command, "set -sec %lld\r", static_cast<long long>(*seconds));
  } else {
    std::snprintf(command, sizeof command, "set -d %d-%d-%d\r", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday);
  }
  // The length is reset because the first DeviceCommand changed it.
  length = sizeof answer;
  int32_t status = DeviceCommand(comm, command, '>', kSetTimeoutMs, answer, &length, elapsed);
  if (status < 0) return status;
  if (!Contains(answer, "OK") && !(oldFirmware && Contains(answer, ">"))) return kNotUnderstood;
  if (inSeconds) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceTime set device morvseconds to %d (%d ms)",
                  static_cast<int>(*seconds), static_cast<int>(*elapsed));
  } else {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceTime set device date to %d-%d-%d (%d ms)",
                  fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, static_cast<int>(*elapsed));
  }
  return 1;
}

int32_t ReadClock(MorvComm* comm, int64_t* seconds, uint32_t* elapsed) {
  const bool inSeconds = HasCapability(comm, kClockInSeconds);
  // There are three forms: seconds for the seconds capability, "get -t" for newer firmware and
  // "time" for older firmware.
  const char* command = inSeconds ? "get -sec\r" : (comm->logger.newFirmware != 0 ? "get -t\r" : "time\r");
  char answer[kClockAnswer];
  uint32_t length = sizeof answer;
  // Any failure of the command is reported as kNotUnderstood, not as the session's own status.
  if (DeviceCommand(comm, command, '>', kGetTimeoutMs, answer, &length, elapsed) < 0) return kNotUnderstood;
  if (inSeconds) {
    const char* cursor = answer;
    int64_t value = 0;
    if (!ScanLong(&cursor, &value)) return kNotUnderstood;
    // A negative count is refused, and *seconds is set to zero.
    if (value < 0) {
      *seconds = 0;
      return kNotUnderstood;
    }
    *seconds = value;
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceTime found device date/timr %ld MorvSeconds (%d ms)",
                  static_cast<long>(value), static_cast<int>(*elapsed));
    return 1;
  }
  const char* text = std::strstr(answer, "Date\\Time:");
  // The "Date\Time:" label is optional; without it, parsing starts at the beginning of the answer.
  const char* cursor = text != nullptr ? text + std::strlen("Date\\Time:") : answer;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The answer must read year-month-day, then hour:minute:second. Each separator is checked as a
  // single character, and a mismatch makes the answer not understood.
  if (!ScanInt(&cursor, &year) || *cursor++ != '-' || !ScanInt(&cursor, &month) || *cursor++ != '-' ||
      !ScanInt(&cursor, &day) || !ScanInt(&cursor, &hour) || *cursor++ != ':' || !ScanInt(&cursor, &minute) ||
      *cursor++ != ':' || !ScanInt(&cursor, &second)) {
    return kNotUnderstood;
  }
  // The instrument's clock reads local wall-clock time: counted as it reads,
  // without a zone.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // The local fields are converted as if they were UTC, the inverse of WriteClock's UtcFields, so
  // no zone shift enters the device seconds.
  const std::time_t converted = UtcSecondsOf(fields);
  if (converted == static_cast<std::time_t>(-1)) {
    *seconds = 0;
    return kNotUnderstood;
  }
  *seconds = static_cast<int64_t>(converted) - kEpoch2000;
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                "DeviceTime found device date/time %d-%d-%d %d:%02d:%02d or %ld (%d ms)", year, month, day, hour,
                minute, second, static_cast<long>(*seconds), static_cast<int>(*elapsed));
  return 1;
}

}  // namespace

int32_t DeviceTime(MorvComm* comm, int64_t* seconds, int mode) {
  // The capability check comes first, so a logger without a clock gives kRefused and sets *seconds
  // to -1, even for a write.
  if (!HasCapability(comm, kHasClock)) {
    if (seconds != nullptr) *seconds = -1;
    return kRefused;
  }
  if (seconds == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  uint32_t elapsed = 0;
  int32_t status = mode == kModeWrite ? WriteClock(comm, seconds, &elapsed) : ReadClock(comm, seconds, &elapsed);
  if (status < 0) {
    // A failed read sets -1. A failed write leaves *seconds as it stands, which may already hold
    // the "now" value WriteClock computed.
    if (mode == kModeRead) *seconds = -1;
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "DeviceTime failed with error %d (%d ms)", status,
                  static_cast<int>(elapsed));
  }
  return status;
}
