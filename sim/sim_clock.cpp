#include "sim_clock.h"

#include <cstdio>
#include <ctime>

namespace {
constexpr int64_t kEpoch2000 = 946684800;

int64_t SystemSeconds() { return static_cast<int64_t>(std::time(nullptr)) - kEpoch2000; }

// The clock's fields; the seconds count is wall-clock time, so UTC arithmetic
// gives its calendar without any zone.
std::tm Fields(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds + kEpoch2000);
  std::tm fields{};
  gmtime_r(&t, &fields);
  return fields;
}

void SetFields(int64_t* offset, std::tm fields) {
  int64_t seconds = static_cast<int64_t>(timegm(&fields)) - kEpoch2000;
  *offset = seconds - SystemSeconds();
}

// Exactly three numbers separated by sep, nothing else.
bool ScanThree(const std::string& text, char sep, int* a, int* b, int* c) {
  int used = 0;
  int fields = sep == ':' ? std::sscanf(text.c_str(), "%d:%d:%d%n", a, b, c, &used)
                          : std::sscanf(text.c_str(), "%d-%d-%d%n", a, b, c, &used);
  return fields == 3 && static_cast<size_t>(used) == text.size();
}
}  // namespace

int64_t ClockSeconds(int64_t offset) { return SystemSeconds() + offset; }

std::string ClockDateTime(int64_t offset) {
  std::tm f = Fields(ClockSeconds(offset));
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

bool ClockSetSeconds(int64_t* offset, const std::string& text) {
  unsigned long long value = 0;
  int used = 0;
  if (text.empty() || text[0] == '-' ||
      std::sscanf(text.c_str(), "%llu%n", &value, &used) != 1 ||
      static_cast<size_t>(used) != text.size() || value > 0xFFFFFFFFull) {
    return false;
  }
  *offset = static_cast<int64_t>(value) - SystemSeconds();
  return true;
}

bool ClockSetTime(int64_t* offset, const std::string& text) {
  int hour = 0, minute = 0, second = 0;
  if (!ScanThree(text, ':', &hour, &minute, &second) || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return false;
  }
  std::tm fields = Fields(ClockSeconds(*offset));
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  SetFields(offset, fields);
  return true;
}

bool ClockSetDate(int64_t* offset, const std::string& text) {
  int year = 0, month = 0, day = 0;
  if (!ScanThree(text, '-', &year, &month, &day) || year < 2000 || year > 2135 || month < 1 ||
      month > 12 || day < 1 || day > 31) {
    return false;
  }
  std::tm fields = Fields(ClockSeconds(*offset));
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  std::tm check = fields;
  int64_t seconds = static_cast<int64_t>(timegm(&check));
  std::tm back = Fields(seconds - kEpoch2000);
  if (back.tm_mday != day) return false;  // 31 April and the like
  SetFields(offset, fields);
  return true;
}
