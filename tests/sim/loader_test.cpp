// The MorvBSL loader and the flash model behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim_client.h"
#include "sim_harness.h"

namespace {
SimConfig Config(int type = 8, const std::string& version = "1.50") {
  SimConfig config;
  config.type = type;
  config.version = version;
  return config;
}

void WaitForRestart(SimInstrument& sim) {
  for (int i = 0; i < 400 && sim.Rebooting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(SimLoader, HandShakeFromTheShell) {
  SimHarness sim(Config(), false);
  SimClient client(sim->PortPath());
  client.Write("boot ZFGV\r");
  EXPECT_EQ(client.ReadUntil("OK\r"), "\rOK\r");
  EXPECT_TRUE(sim->InLoader());
  client.Write("\r");
  EXPECT_EQ(client.ReadUntil("$", 300), "$");
  client.Write("P");
  EXPECT_EQ(client.ReadUntil("#", 300), "#");
  EXPECT_TRUE(sim->LoaderConnected());
  client.Write("\r");
  EXPECT_EQ(client.ReadUntil("?", 300), "?");
  EXPECT_EQ(client.Frame('g', ""), "+3+\r");
  // A host that lost track asks the shell's question and still finds the loader.
  client.Write("get -ver\r");
  EXPECT_EQ(client.ReadUntil("\r"), "+3+\r");
}

TEST(SimLoader, BootWordAndMissingOrRefusedLoader) {
  SimHarness sim(Config(), false);
  SimClient client(sim->PortPath());
  EXPECT_NE(client.Command("boot ZFGX").find("ERROR"), std::string::npos);
  EXPECT_FALSE(sim->InLoader());

  SimConfig missing = Config();
  missing.hasLoader = false;
  SimHarness without(missing, false);
  SimClient second(without->PortPath());
  EXPECT_EQ(second.Value("boot ZFGV"), "MorvBSL MISSING");

  SimConfig refusing = Config();
  refusing.faults.refuseLoader = true;
  SimHarness refuse(refusing, false);
  SimClient third(refuse->PortPath());
  EXPECT_NE(third.Command("boot ZFGV").find("ERROR"), std::string::npos);
  EXPECT_FALSE(refuse->InLoader());
}

TEST(SimLoader, MalformedFramesAreRefused) {
  SimHarness sim(Config(), false);
  SimClient client(sim->PortPath());
  ASSERT_TRUE(client.Attach());
  struct Case {
    std::string frame;
    const char* reply;
  };
  const Case cases[] = {
      {"g.0096\r", "-\r"},                                  // checksum off by one
      {"@1100.0131\r", "-\r"},
      {"@1100.0130\r", "+\r"},                              // the same, right
      {SimClient::BuildFrame('Q', "1234"), "?\r"},         // no such letter
      {"X1100.0149", ""},                                   // no CR yet: nothing
      {"\r", "-\r"},                                        // ... the CR completes a bad frame
      {"@1100.013a\r", "?\r"},                              // lower-case checksum: not a frame
      {"@1100\r", "?\r"},                                   // no checksum at all
      {SimClient::BuildFrame('g', "1"), "-\r"},            // "g" takes no payload
      {SimClient::BuildFrame('@', "1101"), "-\r"},         // odd address
      {SimClient::BuildFrame('@', "101100"), "-\r"},       // six digits
      {SimClient::BuildFrame('W', "123"), "-\r"},          // not whole words
      {SimClient::BuildFrame('W', "12G4"), "-\r"},         // not hexadecimal
      {SimClient::BuildFrame('W', std::string(516, 'F')), "?\r"},  // longer than a frame
      {SimClient::BuildFrame('V', std::string(60, 'F')), "-\r"},   // 15 vectors
  };
  for (const Case& c : cases) {
    client.Write(c.frame);
    EXPECT_EQ(c.reply[0] ? client.ReadUntil("\r") : client.ReadFor(50), c.reply) << c.frame;
  }
}

TEST(SimLoader, FlashProgrammingRules) {
  SimHarness sim(Config(), false);
  SimClient client(sim->PortPath());
  ASSERT_TRUE(client.Attach());
  ASSERT_EQ(client.Frame('X', "1100"), "+\r");
  EXPECT_EQ(sim->Vector(15), 0xFFFF);  // erasing main flash drops the vectors
  EXPECT_EQ(sim->FlashByte(0x1100), 0xFF);
  EXPECT_EQ(sim->FlashByte(0x12FF), 0xFF);

  struct Step {
    char letter;
    const char* payload;
    const char* reply;
  };
  const Step steps[] = {
      {'W', "1234", "-\r"},      // no address yet
      {'@', "1100", "+\r"},
      {'W', "12345678", "+\r"},  // erased cells take any value
      {'@', "1100", "+\r"},
      {'W', "0230", "+\r"},      // clearing bits only is fine
      {'@', "1100", "+\r"},
      {'W', "1234", "-\r"},      // would need bits set again
      {'@', "F9FC", "+\r"},
      {'W', "AAAABBBBCCCC", "-\r"},  // runs into the loader's area
      {'@', "FA00", "-\r"},      // the loader's area
      {'X', "FA00", "-\r"},
      {'X', "FFE0", "-\r"},
      {'@', "0F00", "-\r"},      // below INFO: no flash
      {'X', "10000", "-\r"},     // this model has no flash above 0xFFFF
      {'X', "F900", "+\r"},      // the last segment stops at the loader
  };
  for (const Step& step : steps) {
    EXPECT_EQ(client.Frame(step.letter, step.payload), step.reply) << step.letter << step.payload;
  }
  EXPECT_EQ(sim->FlashByte(0x1100), 0x30);
  EXPECT_EQ(sim->FlashByte(0x1101), 0x02);  // low byte first
  EXPECT_EQ(sim->FlashByte(0x1102), 0x78);  // the second word as written
  EXPECT_NE(sim->FlashByte(0xFA00), 0xFF);  // the loader survives everything
  EXPECT_EQ(sim->FlashByte(0xF9FC), 0xFF);  // the refused block wrote nothing

  SimHarness big(Config(16), false);
  SimClient second(big->PortPath());
  second.Write("boot ZFGV\r");
  second.ReadUntil("OK\r");
  second.SetSpeed(57600);
  second.Write("P");
  ASSERT_EQ(second.ReadUntil("#"), "#");
  EXPECT_EQ(second.Frame('X', "3BE00"), "+\r");  // the top segment
  EXPECT_EQ(second.Frame('X', "3C000"), "-\r");  // past the top
  EXPECT_EQ(second.Frame('X', "1900"), "+\r");   // its third INFO segment
  EXPECT_EQ(second.Frame('X', "1A00"), "-\r");
}

// Erase, program the image, write the vectors: the instrument restarts into it.
TEST(SimLoader, UpdateRestartsIntoTheNewFirmwareWithEmptySettings) {
  SimHarness sim(Config(8, "1.50"), false);
  SimClient client(sim->PortPath());
  ASSERT_EQ(client.Value("get -loc"), "Field 7");
  ASSERT_TRUE(client.Attach());
  EXPECT_EQ(EraseSegments(client, 0x1000, 0x1100, 0x80), "+\r");
  EXPECT_TRUE(sim->InfoErased());
  EXPECT_EQ(EraseSegments(client, 0x1100, 0xF9FF, 512), "+\r");
  EXPECT_EQ(sim->Stats().mainErases, 117);  // 0x1100, 0x1300 ... 0xF900
  TestImage image = MakeTestImage("LB60", 200, 0x1100, 1500);
  EXPECT_EQ(ProgramImage(client, image), "+\r");
  client.Write(SimClient::BuildFrame('V', [] {
    std::string vectors;
    for (int i = 0; i < 15; ++i) vectors += "111A";
    return vectors + "1118";
  }()));
  EXPECT_EQ(client.ReadUntil("\r"), "+\r");
  EXPECT_TRUE(sim->Rebooting());
  EXPECT_EQ(sim->Vector(15), 0x1118);
  WaitForRestart(*sim);
  EXPECT_EQ(client.Value("get -ver"), "LB60 2.00");
  EXPECT_EQ(client.Value("post"), "Code Good!");
  EXPECT_EQ(client.Command("get -loc"), "\r\r>");  // INFO was erased: nothing kept
  EXPECT_EQ(client.Command("get -sn"), "\r\r>");   // 2.00 knows the serial number
  EXPECT_TRUE(sim->Settings().empty());
  EXPECT_EQ(client.Command("set -loc Plot 2"), "\rOK\r>");
  EXPECT_FALSE(sim->InfoErased());
}

TEST(SimLoader, IncompleteOrFlaggedCodeIsCorrupt) {
  TestImage image = MakeTestImage("LB60", 200, 0x1100, 1500);
  image.bytes[900] ^= 0x01;  // one bit wrong after the checksum was made
  SimHarness sim(Config(), false);
  SimClient client(sim->PortPath());
  ASSERT_TRUE(client.Attach());
  EraseSegments(client, 0x1100, 0x1800, 512);
  EXPECT_EQ(ProgramImage(client, image), "+\r");
  EXPECT_EQ(SendVectors(client, 0x1118), "+\r");
  WaitForRestart(*sim);
  EXPECT_EQ(client.Value("get -ver"), "LB60 2.00");
  EXPECT_EQ(client.Value("post"), "Code Corrupt!");

  SimConfig flagged = Config();
  flagged.faults.corruptAfterUpdate = true;
  SimHarness other(flagged, false);
  SimClient second(other->PortPath());
  EXPECT_EQ(second.Value("post"), "Code Good!");
  ASSERT_TRUE(second.Attach());
  EraseSegments(second, 0x1100, 0x1800, 512);
  ProgramImage(second, MakeTestImage("LB60", 200, 0x1100, 1500));
  EXPECT_EQ(SendVectors(second, 0x1118), "+\r");
  WaitForRestart(*other);
  EXPECT_EQ(second.Value("post"), "Code Corrupt!");
}
}  // namespace
