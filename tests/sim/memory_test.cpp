// The instrument on an in-memory line: it follows the host's time, not the
// steady clock, so a line's byte times and delays pass exactly and at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim_harness.h"
#include "sim_instrument.h"

namespace {
using std::chrono::milliseconds;

// Plays the host: says a line at now and reads until the prompt, moving its
// time on to each moment the instrument next acts.
struct MemoryHost {
  explicit MemoryHost(SimInstrument& instrument) : sim(instrument) {}

  std::string Command(const std::string& line) {
    sim.HostWrite(line + "\r", now);
    std::string heard;
    while (heard.empty() || heard.back() != '>') {
      std::optional<SimTime> next = sim.HostNextEvent();
      if (!next) break;  // nothing more will come
      now = std::max(now, *next);
      heard += sim.HostRead(now, 4096);
    }
    return heard;
  }

  SimInstrument& sim;
  SimTime now = SimTime(milliseconds(1'000'000));
};

TEST(SimInMemory, AnswersAtTheTimesTheLineTakes) {
  struct Case {
    const char* name;
    bool lineSpeed;
    double delayRate;
    milliseconds atLeast, below;
  };
  // "get -ver\r" is 9 bytes in, "\rLB60 1.50\r>" 12 out.
  const Case cases[] = {
      {"instant line", false, 0.0, milliseconds(0), milliseconds(1)},
      {"ten bits a byte at 9600", true, 0.0, milliseconds(21), milliseconds(23)},
      {"every byte held 20 ms", false, 1.0, milliseconds(420), milliseconds(421)},
  };
  for (const Case& c : cases) {
    SimConfig config = LumiBar150();
    config.lineSpeed = c.lineSpeed;
    config.faults.delayRate = c.delayRate;
    config.faults.delayMs = 20;
    SimInstrument sim(config);
    ASSERT_EQ(sim.Start(SimInstrument::Carrier::kMemory), 1) << sim.LastError();
    MemoryHost host(sim);
    const SimTime start = host.now;
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Command("get -ver"), "\rLB60 1.50\r>") << c.name;
    EXPECT_GE(host.now - start, c.atLeast) << c.name;
    EXPECT_LT(host.now - start, c.below) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, milliseconds(100)) << c.name << ": no real waiting";
  }
}

TEST(SimInMemory, AHostAtAnotherSpeedIsNotUnderstood) {
  SimInstrument sim(LumiBar150());
  ASSERT_EQ(sim.Start(SimInstrument::Carrier::kMemory), 1);
  MemoryHost host(sim);
  sim.HostSetSpeed(19200);
  EXPECT_EQ(host.Command("set -loc Wrong").find("OK"), std::string::npos);
  sim.HostSetSpeed(9600);
  host.Command("");  // ends whatever the garbage started
  EXPECT_EQ(host.Command("get -loc"), "\rField 7\r>");
}

TEST(SimInMemory, AnInstrumentThatIsOffHearsNothingAndForgetsIt) {
  SimInstrument sim(LumiBar150());
  ASSERT_EQ(sim.Start(SimInstrument::Carrier::kMemory), 1);
  MemoryHost host(sim);
  sim.PowerCut();
  EXPECT_EQ(host.Command("set -loc Lost"), "");
  EXPECT_FALSE(sim.HostNextEvent().has_value());
  ASSERT_EQ(sim.PowerOn(), 1);
  EXPECT_EQ(host.Command("get -loc"), "\rField 7\r>");
}

}  // namespace
