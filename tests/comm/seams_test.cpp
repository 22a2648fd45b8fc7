// The serial port on an in-memory line and a fake clock: waits and time-outs
// count the line's time, not real time, and the port's own rules hold
// whatever line it runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "fake_clock.h"
#include "memory_line.h"
#include "morv_serial.h"
#include "temp_folder.h"

namespace {

class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = ErrorLogOpen(folder_.Path("serial.txt").c_str(), LOG_TRACE, true);
    port_.log = log_;
    DSUseLine(&port_, line_);
  }
  void TearDown() override {
    DSClose(&port_);
    ErrorLogClose(log_);
  }

  TempFolder folder_;
  std::shared_ptr<MemoryLine> line_ = std::make_shared<MemoryLine>();
  ClockScope fakeTime_{line_->clock()};
  MorvLog* log_ = nullptr;
  MorvSerial port_;
};

TEST_F(SeamTest, LongDelayPumpsAndCostsNoRealTime) {
  FakeClock& clock = line_->clock();
  const auto realStart = std::chrono::steady_clock::now();
  const uint32_t start = DSMilliseconds();
  DSDelay(169);
  EXPECT_EQ(clock.pumps(), 0);
  DSDelay(7000);
  // A long wait ends once its whole milliseconds have surely passed: one more tick at most.
  EXPECT_GE(DSMilliseconds() - start, 7169u);
  EXPECT_LE(DSMilliseconds() - start, 7170u);
  EXPECT_GT(clock.pumps(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
}

TEST_F(SeamTest, WaitCountsTheLineTime) {
  ASSERT_EQ(DSOpen(&port_, "memory", 9600), 1);
  line_->Send("ready>", 2500);
  uint32_t start = DSMilliseconds();
  EXPECT_EQ(DSWait(&port_, 3000, '>'), '>');
  EXPECT_GE(DSMilliseconds() - start, 2500u);
  char text[16] = {};
  uint32_t count = 0;
  EXPECT_EQ(DSRead(&port_, text, sizeof text, &count), 6);
  EXPECT_EQ(std::string(text, count), "ready>");

  start = DSMilliseconds();
  EXPECT_EQ(DSWait(&port_, 1000, '>'), 0);
  const uint32_t elapsed = DSMilliseconds() - start;
  EXPECT_GT(elapsed, 1000u);
  EXPECT_LT(elapsed, 1000u + 400u);
}

// A port whose line can't take the settings is not left open (and held).
TEST_F(SeamTest, PortThatCannotBeConfiguredIsClosedAgain) {
  EXPECT_LT(DSOpen(&port_, "memory", 12345), 0);
  EXPECT_FALSE(DSIsOpen(&port_));
  EXPECT_NE(folder_.Read("serial.txt").find("DSOpen failed to apply DCB on comm port"), std::string::npos);
  EXPECT_EQ(DSOpen(&port_, "memory", 9600), 1);
  EXPECT_EQ(line_->rate(), 9600u);
}

TEST_F(SeamTest, RefusedOpenKeepsItsStatusAndWithoutALineThePlatformPortReturns) {
  line_->RefuseNextOpen(kPortBusy);
  EXPECT_EQ(DSOpen(&port_, "memory", 9600), kPortBusy);
  EXPECT_FALSE(DSIsOpen(&port_));
  ASSERT_EQ(DSOpen(&port_, "memory", 9600), 1);
  DSUseLine(&port_, nullptr);
  EXPECT_FALSE(DSIsOpen(&port_)) << "changing the line closes the port";
  EXPECT_EQ(line_->opens(), 1);
  EXPECT_EQ(DSOpen(&port_, "/dev/no-such-port-morvbsl", 9600), kPortMissing);
}

}  // namespace
