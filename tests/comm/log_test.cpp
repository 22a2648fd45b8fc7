/*
 * Tests the error log against a temporary folder and a fake UTC clock, which ClockScope installs
 * for each test. The tests cover the line layout, the level threshold, creating the file only on
 * the first line that passes, appending versus truncating, arguments written verbatim, and
 * dropping lines for links, pipes, null logs and missing folders. Tests open a log on the
 * fixture's path, print, read the file back through Contents and close the log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_clock.h"
#include "morv_log.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class LogTest : public ::testing::Test {
 protected:
  // The file name contains spaces, so the log must take the path as one string; SetUp only builds
  // the path and creates no file.
  void SetUp() override { path_ = (folder_.path() / "LumiBar LB-60 Firmware Updater.errors.txt").string(); }

  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempFolder folder_;
  std::string path_;
  FakeClock clock_;  // in UTC
  // Declared after clock_ because members are built in declaration order, so the clock exists
  // before the scope installs it.
  ClockScope fakeTime_{clock_};
};

TEST_F(LogTest, LineFormatHasUnpaddedDayAndHourAndEndsInCrLf) {
  // The day and the hour are both below ten, so the expected line shows "5" and "9" unpadded,
  // while minutes and seconds keep two digits.
  clock_.SetDate(1799140023);  // 5 January 2027, 9:07:03 UTC
  MorvLog* log = ErrorLogOpen(path_.c_str(), LOG_VERBOSE, false);
  int written = ErrorLogPrint(log, LOG_ERROR, "MorvBSL", "BSLEraseFlash successful: segment %X to %X (%d s)",
                              0x1100u, 0xF9FFu, 4);
  const std::string expected = "5 Jan 2027 9:07:03 - MorvBSL: BSLEraseFlash successful: segment 1100 to F9FF (4 s)\r\n";
  EXPECT_EQ(Contents(), expected);
  // Both the print's return value and ErrorLogSize count every byte of the line, the CRLF
  // included.
  EXPECT_EQ(written, static_cast<int>(expected.size()));
  EXPECT_EQ(ErrorLogSize(log), static_cast<int>(expected.size()));
  ErrorLogClose(log);
}

TEST_F(LogTest, ThresholdFiltersAndNoFileUntilALinePasses) {
  MorvLog* log = ErrorLogOpen(path_.c_str(), LOG_INFO, false);
  EXPECT_EQ(ErrorLogPrint(log, LOG_VERBOSE, "COM3", "hidden"), 0);
  EXPECT_FALSE(fs::exists(path_));
  // A negative size reports that no file exists yet, because the hidden line was never written.
  EXPECT_LT(ErrorLogSize(log), 0);
  EXPECT_GT(ErrorLogPrint(log, LOG_INFO, "COM3", "shown"), 0);  // equal to the threshold passes
  EXPECT_TRUE(fs::exists(path_));
  ErrorLogClose(log);
}

TEST_F(LogTest, LevelsOutsideTheFiveAreRefused) {
  // Level 5 lies outside the five accepted levels, so the open falls back to LOG_ERROR, and a
  // refused set leaves the previous threshold in place.
  MorvLog* log = ErrorLogOpen(path_.c_str(), 5, false);
  EXPECT_EQ(log->threshold, LOG_ERROR);
  EXPECT_TRUE(ErrorLogSetLevel(log, LOG_TRACE));
  EXPECT_FALSE(ErrorLogSetLevel(log, 5));
  EXPECT_EQ(log->threshold, LOG_TRACE);
  EXPECT_TRUE(ErrorLogSetLevel(log, LOG_OFF));
  EXPECT_EQ(ErrorLogPrint(log, LOG_ERROR, "x", "nothing passes OFF"), 0);
  ErrorLogClose(log);
}

TEST_F(LogTest, AppendsAcrossRunsUnlessTruncated) {
  for (int run = 0; run < 2; ++run) {
    MorvLog* log = ErrorLogOpen(path_.c_str(), LOG_ERROR, false);
    ErrorLogPrint(log, LOG_ERROR, "t", "run %d", run);
    ErrorLogClose(log);
  }
  EXPECT_NE(Contents().find("run 0"), std::string::npos);
  EXPECT_NE(Contents().find("run 1"), std::string::npos);
  // Opening with truncation removes the existing file at once, before any line is printed.
  MorvLog* log = ErrorLogOpen(path_.c_str(), LOG_ERROR, true);
  EXPECT_FALSE(fs::exists(path_));
  ErrorLogClose(log);
}

TEST_F(LogTest, PercentInAnArgumentIsWrittenVerbatim) {
  MorvLog* log = ErrorLogOpen(path_.c_str(), LOG_ERROR, false);
  // The text comes in through %s, so its own percent signs are never read as conversions.
  ErrorLogPrint(log, LOG_ERROR, "t", "%s", "battery 50%d%%");
  EXPECT_NE(Contents().find("t: battery 50%d%%\r\n"), std::string::npos);
  ErrorLogClose(log);
}

// A link at the log's path is not followed, a pipe is not waited on: the
// line is dropped and nothing behind them is written.
TEST_F(LogTest, LinkOrPipeAtThePathDropsTheLine) {
  const fs::path target = folder_.path() / "elsewhere.txt";
  std::ofstream(target).close();
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  MorvLog* log = ErrorLogOpen(path_.c_str(), LOG_ERROR, false);
  EXPECT_EQ(ErrorLogPrint(log, LOG_ERROR, "t", "x"), 0);
  EXPECT_EQ(fs::file_size(target), 0u);
  ASSERT_TRUE(fs::remove(path_));
  // The same log is reused after the link is replaced by a FIFO that has no reader; the print must
  // return 0 rather than block.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(ErrorLogPrint(log, LOG_ERROR, "t", "x"), 0);
  ErrorLogClose(log);
}

TEST_F(LogTest, NullLogAndUnwritablePathDropTheLine) {
  EXPECT_EQ(ErrorLogPrint(nullptr, LOG_ERROR, "t", "x"), 0);
  // The parent folder does not exist; printing through this log still returns 0.
  MorvLog* log = ErrorLogOpen((folder_.path() / "missing-dir" / "log.txt").c_str(), LOG_ERROR, false);
  EXPECT_EQ(ErrorLogPrint(log, LOG_ERROR, "t", "x"), 0);
  ErrorLogClose(log);
}

}  // namespace
