// Calendar time: a moment as UTC or local fields, and the zone's offset.
#pragma once

#include <cstdint>
#include <ctime>

// The fields of t in UTC, and in the local zone; false when t has none.
bool UtcFields(std::time_t t, std::tm* fields);
bool LocalFields(std::time_t t, std::tm* fields);

// Seconds to add to UTC to get local time, daylight saving included.
int32_t UtcOffsetSeconds();
