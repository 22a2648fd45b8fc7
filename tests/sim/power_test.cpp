// Non-volatile state and power cuts: what an instrument comes back as.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim_client.h"
#include "sim_harness.h"

namespace {
// Runs an update the way a host does and stops where the instrument goes silent.
void Update(SimClient& client) {
  if (!client.Attach()) return;
  if (EraseSegments(client, 0x1000, 0x1100, 0x80) != "+\r") return;
  if (EraseSegments(client, 0x1100, 0x1800, 512) != "+\r") return;
  if (ProgramImage(client, MakeTestImage("LB60", 200, 0x1100, 1000)) != "+\r") return;
  SendVectors(client, 0x1118);
}

TEST(SimPower, KilledMidUploadItComesBackInItsLoaderWithoutSettings) {
  SimConfig config = LumiBar150();
  config.faults.dieAfterFrame = 8;  // g is not sent: 2 INFO, 4 main erases, "@", first "W"
  SimHarness sim(config);
  SimClient client(sim->PortPath());
  client.SetReplyTimeout(300);
  Update(client);
  EXPECT_FALSE(sim->Running());
  EXPECT_EQ(sim->Stats().frames, 8);

  ASSERT_EQ(sim->PowerOn(), 1);
  EXPECT_TRUE(sim->InLoader());
  EXPECT_TRUE(sim->InfoErased());
  EXPECT_TRUE(sim->Settings().empty());
  client.Write("get -ver\r");
  EXPECT_EQ(client.ReadUntil("$", 500), "$");  // waiting for a host

  // A new process on the same state file finds the same instrument.
  sim->PowerCut();
  std::unique_ptr<SimInstrument> again = sim.Restart();
  ASSERT_TRUE(again->Running()) << again->LastError();
  EXPECT_TRUE(again->InLoader());
  EXPECT_NE(again->FlashByte(0x1118), 0xFF);  // the first block is there
  SimClient other(again->PortPath());
  other.Write("\r");
  EXPECT_EQ(other.ReadUntil("$", 500), "$");
}

TEST(SimPower, EachDeathPointLeavesWhatARealPowerCutWould) {
  struct Case {
    const char* dieAt;
    bool inLoader;         // after power returns
    const char* firmware;  // what "get -ver" reports when it runs
    bool settingsKept;
  };
  const Case cases[] = {
      {"settings-read", false, "LB60 1.50", true},
      {"info-erase", false, "LB60 1.50", false},  // the old code still runs, settings lost
      {"erase:1", true, "", false},
      {"last-write", true, "", false},
      {"vectors", false, "LB60 2.00", false},
      {"reboot", false, "LB60 2.00", false},
  };
  for (const Case& c : cases) {
    SimConfig config = LumiBar150();
    config.faults.dieAt = c.dieAt;
    SimHarness sim(config);
    {
      SimClient client(sim->PortPath());
      client.SetReplyTimeout(300);  // a dead instrument answers nothing
      Update(client);
    }
    EXPECT_FALSE(sim->Running()) << c.dieAt;
    sim->PowerCut();
    std::unique_ptr<SimInstrument> again = sim.Restart();
    ASSERT_TRUE(again->Running()) << again->LastError();
    EXPECT_EQ(again->InLoader(), c.inLoader) << c.dieAt;
    EXPECT_EQ(again->Setting("loc") == "Field 7", c.settingsKept) << c.dieAt;
    SimClient client(again->PortPath());
    if (c.inLoader) {
      client.Write("\r");
      EXPECT_EQ(client.ReadUntil("$", 500), "$") << c.dieAt;
    } else {
      EXPECT_EQ(client.Value("get -ver"), c.firmware) << c.dieAt;
    }
  }
}

TEST(SimPower, ALoaderStartedAtPowerUpTakesABootRequestAtItsOwnSpeed) {
  SimConfig config = LumiBar150();
  config.type = 16;
  config.faults.dieAt = "erase:1";
  SimHarness sim(config);
  SimClient client(sim->PortPath());
  client.SetReplyTimeout(300);
  client.Write("boot ZFGV\r");
  ASSERT_EQ(client.ReadUntil("OK\r"), "\rOK\r");
  client.SetSpeed(57600);
  client.Write("P");
  ASSERT_EQ(client.ReadUntil("#"), "#");
  EXPECT_EQ(client.Frame('X', "05C00"), "");  // the power fails
  ASSERT_EQ(sim->PowerOn(), 1);

  client.SetSpeed(9600);  // every start is at 9600, the loader's too
  client.Write("get -ver\r");
  EXPECT_EQ(client.ReadUntil("$", 300), "$");
  client.Write("boot ZFGV\r");
  EXPECT_EQ(client.ReadUntil("$$", 300), "$$");
  EXPECT_EQ(sim->LineSpeed(), 57600);
  client.SetSpeed(57600);
  client.Write("\r");
  EXPECT_EQ(client.ReadUntil("$", 300), "$");
  client.Write("P");
  EXPECT_EQ(client.ReadUntil("#", 300), "#");
}

TEST(SimPower, ChangesSurviveARestart) {
  SimHarness sim(LumiBar150());
  {
    SimClient client(sim->PortPath());
    ASSERT_EQ(client.Command("set -loc Hill 3"), "\rOK\r>");
    ASSERT_EQ(client.Command("set -sec 600000000"), "\rOK\r>");
    ASSERT_EQ(client.Value("yes"), "OK");
  }
  sim->PowerCut();
  std::unique_ptr<SimInstrument> again = sim.Restart();
  EXPECT_EQ(again->Setting("loc"), "Hill 3");
  EXPECT_EQ(again->DataRecords(), 0);
  EXPECT_NEAR(static_cast<double>(again->ClockSeconds()), 600000000.0, 3.0);
  EXPECT_FALSE(std::filesystem::exists(sim.config().stateFile + ".tmp"));
}

TEST(SimPower, ABrokenOrForeignStateFileIsRefused) {
  SimHarness sim(LumiBar150());
  sim->PowerCut();
  const std::string path = sim.config().stateFile;
  std::string text;
  {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  SimConfig other = sim.config();
  other.type = 7;  // the state of an LB-60 is not a TK3 Pro's
  SimInstrument foreign(other);
  EXPECT_EQ(foreign.Start(), -EINVAL);

  std::ofstream(path) << text.substr(0, text.size() / 2);  // cut short
  SimInstrument cut(sim.config());
  EXPECT_EQ(cut.Start(), -EINVAL);
}

TEST(SimPower, PowerCutSilencesTheLineUntilPowerReturns) {
  SimHarness sim(LumiBar150(), false);
  SimClient client(sim->PortPath());
  sim->PowerCut();
  EXPECT_FALSE(sim->Running());
  EXPECT_EQ(client.Command("get -ver", 150), "");
  ASSERT_EQ(sim->PowerOn(), 1);
  EXPECT_EQ(client.Value("get -ver"), "LB60 1.50");
}
}  // namespace
