// Calendar time: a moment as UTC or local fields, and the zone's offset.
#pragma once

#include <cstdint>
#include <ctime>

// The fields of t in UTC; false when t has none.
bool UtcFields(std::time_t t, std::tm* fields);

// t in the system's zone: its fields and the zone's own offset from UTC at t
// (seconds to add to UTC); false when t has none. The real clock's zone.
bool SystemLocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset);

// The seconds since 1970 of fields read as UTC: a wall-clock reading counted
// without any zone (the inverse of UtcFields).
std::time_t UtcSecondsOf(const std::tm& fields);

// Seconds to add to UTC to get local time at the moment at, in the zone of
// the calling thread's clock: the zone's own offset then (0 when at has no
// local time).
int32_t UtcOffsetSeconds(std::time_t at);

// The calling thread's clock now, as fields in its zone; false when that
// moment has no local time.
bool LocalFieldsNow(std::tm* fields);
