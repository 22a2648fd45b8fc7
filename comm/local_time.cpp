#include "local_time.h"

int32_t UtcOffsetSeconds() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  UtcFields(now, &utc);
  utc.tm_isdst = 0;
  // mktime reads the UTC fields as local standard time; the difference is the
  // zone's standard offset, and daylight saving adds its hour on top.
  std::time_t asLocal = std::mktime(&utc);
  std::tm local{};
  LocalFields(now, &local);
  return static_cast<int32_t>(now - asLocal) + (local.tm_isdst > 0 ? 3600 : 0);
}
