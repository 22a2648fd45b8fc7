// The line: speeds, their emulation, byte faults, and the port's life.
#include <gtest/gtest.h>

#include <chrono>

#include "sim_client.h"
#include "sim_harness.h"

namespace {
// The instrument starts at 9600, so bytes sent at 19200 reach its shell as garbage. No OK comes
// back within the 200 ms wait.
TEST(SimLine, AHostAtTheWrongSpeedHearsGarbageAndIsNotUnderstood) {
  SimHarness sim(LumiBar150(), false);
  SimClient client(sim->PortPath(), 19200);
  std::string answer = client.Command("set -loc Wrong", 200);
  EXPECT_EQ(answer.find("OK"), std::string::npos) << answer;
  client.SetSpeed(9600);
  client.Command("");  // ends whatever the garbage started, as a host's retry would
  EXPECT_EQ(client.Value("get -loc"), "Field 7");  // nothing was changed
}

TEST(SimLine, SetBaudAnswersThenSwitchesUntilTheNextStart) {
  SimHarness sim(LumiBar150(), false);
  SimClient client(sim->PortPath());
  EXPECT_EQ(client.Command("set -baud 4"), "\rOK\r>");  // still at 9600
  EXPECT_EQ(sim->LineSpeed(), 115200);
  // The reply is now sent at 115200 while the host still listens at 9600, so the version text
  // cannot be read from it.
  EXPECT_EQ(client.Command("get -ver", 200).find("LB60"), std::string::npos);
  client.SetSpeed(115200);
  client.Command("");
  EXPECT_EQ(client.Value("get -ver"), "LB60 1.50");
  // Code 7 is refused, while 0 brings the line back to 9600, as the next read at 9600 shows.
  EXPECT_NE(client.Command("set -baud 7").find("ERROR"), std::string::npos);
  EXPECT_EQ(client.Command("set -baud 0"), "\rOK\r>");
  client.SetSpeed(9600);
  EXPECT_EQ(client.Value("get -ver"), "LB60 1.50");

  // The speed chosen here is lost at the power cut, as the check after PowerOn shows.
  EXPECT_EQ(client.Command("set -baud 2"), "\rOK\r>");
  sim->PowerCut();
  ASSERT_EQ(sim->PowerOn(), 1);
  EXPECT_EQ(sim->LineSpeed(), 9600);  // every start is at 9600
  EXPECT_EQ(client.Value("get -ver"), "LB60 1.50");
}

// A type 15 model's loader acknowledges the boot request at 9600 and only then moves the line to
// 57600.
TEST(SimLine, TheLoaderRunsAtItsModelsSpeed) {
  SimConfig config = LumiBar150();
  config.type = 15;
  SimHarness sim(config, false);
  SimClient client(sim->PortPath());
  client.Command("login *7302");
  client.Write("boot ZFGV\r");
  EXPECT_EQ(client.ReadUntil("OK\r"), "\rOK\r");  // said at 9600
  EXPECT_EQ(sim->LineSpeed(), 57600);
  client.Write("\r");
  // A carriage return sent at 9600 onto a 57600 line does not bring the loader's "$" prompt within
  // 100 ms.
  EXPECT_NE(client.ReadFor(100), "$");  // the host is still at 9600
  client.SetSpeed(57600);
  // Drains whatever the mismatched exchange left on the line, so the later ReadUntil sees only the
  // prompt.
  client.ReadFor(20);
  client.Write("\r");
  EXPECT_EQ(client.ReadUntil("$", 300), "$");
}

TEST(SimLine, EmulatedLineSpeedCostsTenBitsPerByte) {
  SimConfig config = LumiBar150();
  config.lineSpeed = true;
  SimHarness sim(config, false);
  SimClient client(sim->PortPath());
  const std::string value(60, 'L');
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(client.Command("set -loc " + value), "\rOK\r>");
  ASSERT_EQ(client.Value("get -loc"), value);
  // The 0.95 factor leaves a 5% margin for timer granularity: the bound is about 145 ms against
  // the 153 ms the line takes.
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 70 + 5 + 9 + 63 bytes at 9600 baud: at least 153 ms on the line.
  EXPECT_GE(elapsed, 0.95 * 147 * 10 / 9600.0);
}

TEST(SimLine, ByteFaultsRepeatForTheSameSeed) {
  // Each run builds a fresh instrument with 5% of bytes dropped and 5% corrupted. It joins eight
  // replies, each with a 150 ms wait, so the same seed must give the same string.
  auto run = [](uint32_t seed) {
    SimConfig config = LumiBar150();
    config.seed = seed;
    config.faults.dropRate = 0.05;
    config.faults.corruptRate = 0.05;
    SimHarness sim(config, false);
    SimClient client(sim->PortPath());
    std::string heard;
    for (int i = 0; i < 8; ++i) heard += client.Command("get -loc", 150) + "|";
    return heard;
  };
  std::string first = run(7);
  EXPECT_EQ(first, run(7));
  EXPECT_NE(first, run(8));
  std::string clean;
  // Eight fault-free replies joined with the same separators. A faulted run that equalled this
  // would mean no fault fired.
  for (int i = 0; i < 8; ++i) clean += "\rField 7\r>|";
  EXPECT_NE(first, clean);
}

// A mended line carries every byte again; the instrument keeps its state.
TEST(SimLine, AMendedLineLosesNothingMore) {
  SimConfig config = LumiBar150();
  config.faults.dropRate = 0.5;
  config.faults.corruptRate = 0.5;
  SimHarness sim(config, false);
  SimClient client(sim->PortPath());
  // At these fault rates the baud command may or may not arrive intact, so the test reads the
  // speed the instrument ended up with instead of assuming one.
  client.Write("set -baud 2\r");
  client.ReadFor(100);
  const int speed = sim->LineSpeed();
  sim->MendLine();
  client.SetSpeed(speed);
  client.Command("", 150);  // ends a line the noise left half-said
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client.Command("get -loc", 500), "\rField 7\r>");
  // Mending the line does not reset the speed chosen before it.
  EXPECT_EQ(sim->LineSpeed(), speed);
}

TEST(SimLine, DelayedBytesArriveLate) {
  SimConfig config = LumiBar150();
  config.faults.delayRate = 1.0;
  // With a rate of 1.0 every byte is held for 20 ms. The 21 bytes take 420 ms, checked against 400
  // for slack.
  config.faults.delayMs = 20;
  SimHarness sim(config, false);
  SimClient client(sim->PortPath());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Value("get -ver"), "LB60 1.50");
  // 9 bytes in and 12 out, each held 20 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

TEST(SimLine, ThePortSurvivesTheHostClosingAndReopeningIt) {
  SimHarness sim(LumiBar150(), false);
  // Each pass opens and then destroys a client on the same port path, and the port still answers
  // on the third opening.
  for (int i = 0; i < 3; ++i) {
    SimClient client(sim->PortPath());
    EXPECT_EQ(client.Value("get -ver"), "LB60 1.50") << i;
  }
}

TEST(SimLine, TheTranscriptShowsBothDirectionsLineByLine) {
  SimHarness sim(LumiBar150(), false);
  SimClient client(sim->PortPath());
  client.Value("get -ver");
  client.Attach();
  // Sends a loader frame after Attach, so the transcript also records the handover note and the
  // frame as sent with its checksum. Carriage returns appear escaped as \r.
  client.Frame('g', "");
  std::string transcript = sim.Transcript();
  EXPECT_NE(transcript.find("] -> get -ver\\r\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("] <- \\rLB60 1.50\\r>\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("] -> g.0095\\r\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("] <- +3+\\r\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("] ** the shell hands over to the loader\n"), std::string::npos) << transcript;
}
}  // namespace
