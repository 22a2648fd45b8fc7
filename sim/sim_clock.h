// The instrument's real-time clock: local wall-clock seconds since
// 2000-01-01 00:00:00, kept as an offset from the system clock so that it runs
// on while the simulator is off, as a battery-backed clock does.
#pragma once

#include <cstdint>
#include <string>

int64_t ClockSeconds(int64_t offset);
// The offset of a clock set to the computer's local time now.
int64_t LocalTimeOffset();
// "2024-05-17 09:30:00"
std::string ClockDateTime(int64_t offset);
// Each setter changes the offset and returns true, or leaves it and returns
// false for a malformed or out-of-range argument.
bool ClockSetSeconds(int64_t* offset, const std::string& text);  // "%lu"
bool ClockSetTime(int64_t* offset, const std::string& text);     // "h:m:s"
bool ClockSetDate(int64_t* offset, const std::string& text);     // "y-m-d"
