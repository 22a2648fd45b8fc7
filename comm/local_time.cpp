/*
 * Answers both calendar questions through the calling thread's clock, whose zone, not the
 * system's, decides the result.
 */
#include "local_time.h"

#include "clock.h"

int32_t UtcOffsetSeconds(std::time_t at) {
  std::tm fields{};
  int32_t offset = 0;
  return ThreadClock().LocalTime(at, &fields, &offset) ? offset : 0;
}

bool LocalFieldsNow(std::tm* fields) {
  Clock& clock = ThreadClock();
  int32_t offset = 0;
  return clock.LocalTime(clock.WallTime(), fields, &offset);
}
