// POSIX back end of calendar time: the re-entrant conversions.
#include "local_time.h"

bool UtcFields(std::time_t t, std::tm* fields) { return gmtime_r(&t, fields) != nullptr; }

// The zone's offset as the conversion found it, not a standard offset with a
// fixed hour for daylight saving: some zones shift by half an hour, by two,
// or keep their "daylight" time in winter.
bool SystemLocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset) {
  if (localtime_r(&t, fields) == nullptr) return false;
  *utcOffset = static_cast<int32_t>(fields->tm_gmtoff);
  return true;
}

std::time_t UtcSecondsOf(const std::tm& fields) {
  std::tm copy = fields;
  return timegm(&copy);
}
