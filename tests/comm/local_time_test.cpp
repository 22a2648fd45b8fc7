// Local time is the zone's own at each moment, whatever its daylight saving
// does: an hour back in winter, half an hour, two hours. Each zone is tried
// in a child process that sets it (this process's zone is every other
// test's too), through a clock fixed at the moment in the system's zone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "clock.h"
#include "local_time.h"

namespace {

class FixedMoment final : public Clock {
 public:
  explicit FixedMoment(std::time_t t) : t_(t) {}
  uint32_t NowMs() override { return 0; }
  void Sleep(uint32_t) override {}
  void Pump(uint32_t) override {}
  std::time_t WallTime() override { return t_; }
  bool LocalTime(std::time_t t, std::tm* fields, int32_t* utcOffset) override {
    return SystemLocalTime(t, fields, utcOffset);
  }

 private:
  std::time_t t_;
};

// "<offset> <HH:MM> <fields counted as UTC, less the moment>" as a child
// whose zone is zone finds them now.
std::string InZone(const char* zone) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    ::setenv("TZ", zone, 1);
    ::tzset();
    Clock& clock = ThreadClock();
    const std::time_t now = clock.WallTime();
    std::tm fields{};
    int32_t offset = 0;
    const bool converted = clock.LocalTime(now, &fields, &offset);
    char text[96];
    const int length =
        std::snprintf(text, sizeof text, "%d %02d:%02d %lld", static_cast<int>(UtcOffsetSeconds(now)), fields.tm_hour,
                      fields.tm_min, converted ? static_cast<long long>(UtcSecondsOf(fields) - now) : -1LL);
    (void)::write(pipeEnds[1], text, static_cast<size_t>(length));
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string found;
  char block[96];
  for (ssize_t n = 0; (n = ::read(pipeEnds[0], block, sizeof block)) > 0;) found.append(block, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return found;
}

constexpr std::time_t kJanuary = 1736942400;  // 15 January 2025 12:00 UTC
constexpr std::time_t kJuly = 1752580800;     // 15 July 2025 12:00 UTC

TEST(LocalTime, OffsetIsTheZonesOwnAtThatMoment) {
  const struct {
    const char* zone;
    const char* season;
    std::time_t utc;
    int32_t offset;
    const char* local;
  } cases[] = {
      // Its summer time is its standard time; winter is "daylight saving" of minus an hour.
      {"Europe/Dublin", "winter", kJanuary, 0, "12:00"},
      {"Europe/Dublin", "summer", kJuly, 3600, "13:00"},
      {"Australia/Lord_Howe", "summer", kJanuary, 39600, "23:00"},  // half an hour ahead in summer
      {"Australia/Lord_Howe", "winter", kJuly, 37800, "22:30"},
      {"Antarctica/Troll", "summer", kJuly, 7200, "14:00"},  // two hours ahead in summer
      {"Antarctica/Troll", "winter", kJanuary, 0, "12:00"},
      {"America/St_Johns", "winter", kJanuary, -12600, "08:30"},
      {"America/St_Johns", "summer", kJuly, -9000, "09:30"},
      {"UTC", "summer", kJuly, 0, "12:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " in " + c.season);
    ASSERT_TRUE(std::filesystem::exists(std::string("/usr/share/zoneinfo/") + c.zone)) << "the system's zone files";
    FixedMoment moment(c.utc);
    ClockScope fixed(moment);
    // The local fields read as UTC are the moment plus the offset.
    const std::string expected = std::to_string(c.offset) + " " + c.local + " " + std::to_string(c.offset);
    EXPECT_EQ(InZone(c.zone), expected);
  }
}

TEST(LocalTime, FieldsCountedWithoutAZone) {
  std::tm fields{};
  ASSERT_TRUE(UtcFields(951782400, &fields));  // 29 February 2000
  EXPECT_EQ(fields.tm_mday, 29);
  EXPECT_EQ(fields.tm_mon, 1);
  EXPECT_EQ(UtcSecondsOf(fields), 951782400);
}

}  // namespace
