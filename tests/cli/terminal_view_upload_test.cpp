// The upload's measure in the terminal view: bytes of the image (not the
// characters on the line), and a rate told once the upload has run a second
// on the run's clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_clock.h"
#include "terminal_view.h"

namespace {

class MeterReport : public UpdateReport {
 public:
  void Status(const std::string&) override {}
  void Progress(int32_t, const std::optional<UploadMeter>& meter) override { upload = meter; }
  void Connect(const std::string&) override {}
  void Box(int32_t, const std::string&, const std::string&) override {}
  void Note(const std::string&) override {}
  void Question(const std::string&, const std::string&) override {}
  void Prompt() override {}
  void Answer(bool, AnswerSource) override {}

  std::optional<UploadMeter> upload;
};

TEST(TerminalViewUpload, RateIsToldAfterASecondOnTheRunsClock) {
  FakeClock clock;
  ClockScope lent(clock);
  MeterReport report;
  TerminalView view(&report, nullptr, kAnswerOk, "", 4000, "LumiBar LB-60");
  const struct {
    const char* when;
    uint32_t afterMs;  // since the row before
    uint32_t sent;     // characters of 10000
    uint32_t bytes;
    std::optional<double> bytesPerSecond;
    std::optional<double> secondsLeft;
  } rows[] = {
      {"at the start", 0, 0, 0, std::nullopt, std::nullopt},
      {"just under a second", 999, 2000, 800, std::nullopt, std::nullopt},
      {"at a second", 1, 2500, 1000, 1000.0, 3.0},
      {"at two and a half seconds", 1500, 5000, 2000, 800.0, 2.5},
      {"a new upload starts over", 4000, 0, 0, std::nullopt, std::nullopt},
      {"half a second into it", 500, 5000, 2000, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.when);
    clock.Sleep(row.afterMs);
    view.UploadProgress(row.sent, 10000);
    view.SetProgress(50);
    ASSERT_TRUE(report.upload.has_value());
    EXPECT_EQ(report.upload->bytesTotal, 4000u);
    EXPECT_EQ(report.upload->bytesSent, row.bytes);
    EXPECT_EQ(report.upload->bytesPerSecond, row.bytesPerSecond);
    EXPECT_EQ(report.upload->secondsLeft, row.secondsLeft);
  }
}

}  // namespace
