/*
 * Keeps the simulated clock as an offset added to the system's seconds since 2000, and converts
 * between that count and calendar fields with std::chrono civil-date arithmetic, with no time zone
 * involved. Each setter parses its text, checks ranges, builds the wanted fields from the clock's
 * current reading and stores a new offset, so the clock reads those fields now and then runs on
 * with the system clock. LocalTimeOffset gives the starting offset.
 */
#include "sim_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {
constexpr int64_t kEpoch2000 = 946684800;

// Unix seconds shifted to the clock's base; kEpoch2000 is subtracted again wherever a civil date
// is turned into clock seconds.
int64_t SystemSeconds() { return static_cast<int64_t>(std::time(nullptr)) - kEpoch2000; }

// The clock's calendar fields. The seconds count is wall-clock time, so
// plain calendar arithmetic gives them, without any zone.
struct Fields {
  int year, month, day, hour, minute, second;
};

Fields FieldsOf(int64_t seconds) {
  using namespace std::chrono;
  // floor<days> takes the day before midnight even for negative counts; for example, 0 seconds
  // gives 2000-01-01 00:00:00.
  const sys_seconds at{std::chrono::seconds(seconds + kEpoch2000)};
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss<std::chrono::seconds> time(at - day);
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
}

// Seconds since 2000 of the fields, or nothing for a day the month lacks.
std::optional<int64_t> SecondsOf(const Fields& f) {
  using namespace std::chrono;
  const year_month_day date{year(f.year), month(static_cast<unsigned>(f.month)), day(static_cast<unsigned>(f.day))};
  // date.ok() refuses a day past the month's end, such as 2023-02-29, which the callers' plain
  // range checks let through.
  if (!date.ok()) return std::nullopt;
  const int64_t days = sys_days(date).time_since_epoch().count();
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - kEpoch2000;
}

// The optional is dereferenced unchecked, so callers pass only fields SecondsOf accepts; the new
// offset makes ClockSeconds return exactly these fields' count at this moment.
void SetFields(int64_t* offset, const Fields& fields) { *offset = *SecondsOf(fields) - SystemSeconds(); }

// Exactly three numbers separated by sep, nothing else.
bool ScanThree(const std::string& text, char sep, int* a, int* b, int* c) {
  int used = 0;
  // %n stores how many characters were consumed and is not counted in the return, so "9:30:00"
  // gives 3 fields and 7 characters, while "9:30:00x" fails the length check.
  int fields = sep == ':' ? std::sscanf(text.c_str(), "%d:%d:%d%n", a, b, c, &used)
                          : std::sscanf(text.c_str(), "%d-%d-%d%n", a, b, c, &used);
  return fields == 3 && static_cast<size_t>(used) == text.size();
}
}  // namespace

int64_t ClockSeconds(int64_t offset) { return SystemSeconds() + offset; }

int64_t LocalTimeOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  const Fields fields{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     local.tm_sec};
  // The local fields read as if they were UTC, less the true count, leave the zone's distance from
  // UTC: at UTC+2 the result is 7200.
  return *SecondsOf(fields) - (static_cast<int64_t>(now) - kEpoch2000);
}

std::string ClockDateTime(int64_t offset) {
  const Fields f = FieldsOf(ClockSeconds(offset));
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return text;
}

bool ClockSetSeconds(int64_t* offset, const std::string& text) {
  unsigned long long value = 0;
  int used = 0;
  // The '-' test is needed because %llu accepts a negative number and wraps it; the size check
  // refuses trailing text, and the bound keeps the value within 32 bits.
  if (text.empty() || text[0] == '-' || std::sscanf(text.c_str(), "%llu%n", &value, &used) != 1 ||
      static_cast<size_t>(used) != text.size() || value > 0xFFFFFFFFull) {
    return false;
  }
  *offset = static_cast<int64_t>(value) - SystemSeconds();
  return true;
}

bool ClockSetTime(int64_t* offset, const std::string& text) {
  int hour = 0, minute = 0, second = 0;
  if (!ScanThree(text, ':', &hour, &minute, &second) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return false;
  }
  // Only the time of day is replaced; the date stays the clock's current one.
  Fields fields = FieldsOf(ClockSeconds(*offset));
  fields.hour = hour;
  fields.minute = minute;
  fields.second = second;
  SetFields(offset, fields);
  return true;
}

bool ClockSetDate(int64_t* offset, const std::string& text) {
  int year = 0, month = 0, day = 0;
  if (!ScanThree(text, '-', &year, &month, &day) || year < 2000 || year > 2135 || month < 1 || month > 12 ||
      day < 1 || day > 31) {
    return false;
  }
  // The time of day is kept, and only year, month and day are replaced, after the range checks
  // above.
  Fields fields = FieldsOf(ClockSeconds(*offset));
  fields.year = year;
  fields.month = month;
  fields.day = day;
  if (!SecondsOf(fields)) return false;  // 31 April and the like
  SetFields(offset, fields);
  return true;
}
