// Win32 back end of calendar time: the C runtime's secure conversions, and
// the system's own zone for the offset.
#include <windows.h>

#include <cstdint>
#include <ctime>

#include "local_time.h"

namespace {

constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kFileTimeAt1970 = 11644473600LL * kFileTimeTicksPerSecond;

int64_t Ticks(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<int64_t>(value.QuadPart);
}

}  // namespace

bool UtcFields(std::time_t t, std::tm* fields) { return gmtime_s(fields, &t) == 0; }

// The offset is the difference the system's own conversion makes at t, with
// the bias of whichever period (standard or daylight) is in force then.
bool SystemLocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset) {
  if (t < 0) return false;
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(static_cast<int64_t>(t) * kFileTimeTicksPerSecond + kFileTimeAt1970);
  const FILETIME utc{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utcFields;
  SYSTEMTIME localFields;
  FILETIME local;
  if (!FileTimeToSystemTime(&utc, &utcFields) || !SystemTimeToTzSpecificLocalTime(nullptr, &utcFields, &localFields) ||
      !SystemTimeToFileTime(&localFields, &local)) {
    return false;
  }
  const int64_t offset = (Ticks(local) - Ticks(utc)) / kFileTimeTicksPerSecond;
  *utcOffset = static_cast<int32_t>(offset);
  const std::time_t shifted = t + static_cast<std::time_t>(offset);
  return gmtime_s(fields, &shifted) == 0;
}

std::time_t UtcSecondsOf(const std::tm& fields) {
  std::tm copy = fields;
  return _mkgmtime(&copy);
}
