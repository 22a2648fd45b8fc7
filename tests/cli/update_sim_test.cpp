// morvbsl update run as a user would, against a simulated LumiBar LB-60, with
// its data folder and options store in a private folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "morvbsl_run.h"
#include "sim_instrument.h"

namespace {

class UpdateCli : public ::testing::Test {
 protected:
  void Start(SimConfig config) {
    config.rebootScale = kSimRebootScale;
    sim_ = std::make_unique<SimInstrument>(config);
    ASSERT_EQ(sim_->Start(), 1);
  }
  // The program with HOME and the XDG folders inside the test's folder, and
  // the setting that shortens the tests' build's restart wait to the simulator's.
  ProgramRun Update(const std::string& arguments, const std::string& program = MORVBSL_PROGRAM) {
    const std::string home = folder_.path().string();
    return RunProgram(program, "update " + arguments + " < /dev/null",
                      "HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_CONFIG_HOME='" + home + "/config' " +
                          kShortRestart);
  }
  std::filesystem::path DataFolder() const { return folder_.path() / "data" / "Morvane" / "MorvBSL"; }

  TempFolder folder_;
  std::unique_ptr<SimInstrument> sim_;
};

// The program itself, as it ships: it waits the model's whole reboot time,
// which a real instrument needs, whatever its environment says.
TEST_F(UpdateCli, UpdatesAndReportsEachStep) {
  SimConfig config;
  config.settings = {{"loc", "Plot 4"}};
  Start(config);
  ProgramRun run = Update("--port " + sim_->PortPath() + " --yes", MORVBSL_SHIPPED_PROGRAM);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (const char* line : {"Connecting to LumiBar LB-60...", "Uploading new firmware code...", "progress 100%",
                           "Warning: Please Calibrate Your LB-60", "Successfully updated firmware in ",
                           "You may disconnect your LumiBar LB-60 now."}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  EXPECT_EQ(run.output.find('\r'), std::string::npos) << "no bar drawing when the output is not a terminal";
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_EQ(sim_->Setting("loc"), "Plot 4");
  const std::string log = folder_.Read("data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
  EXPECT_NE(log.find("MorvBSL Host: Finished updating device in "), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(DataFolder() / "LumiBar LB-60.settings.txt"));
  EXPECT_NE(log.find("Reboot time set to 7000 ms"), std::string::npos) << log;
  const size_t actual = log.find("Actual reboot time ");
  ASSERT_NE(actual, std::string::npos) << log;
  EXPECT_GE(std::stoi(log.substr(actual + 19)), 7000) << log;
}

TEST_F(UpdateCli, FailuresAndRefusalsHaveTheirOwnExitStatus) {
  SimConfig newer;
  newer.version = "2.10";
  Start(newer);
  const std::string port = " --port " + sim_->PortPath();

  ProgramRun run = Update(port + " --no");
  EXPECT_EQ(run.exitStatus, 3) << run.output;
  EXPECT_NE(run.output.find("Question: Newer Firmware"), std::string::npos) << run.output;
  // Nobody at the prompt: the question is not taken as OK.
  run = Update(port);
  EXPECT_EQ(run.exitStatus, 3) << run.output;
  EXPECT_NE(run.output.find("-> Cancel (no answer)"), std::string::npos) << run.output;
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.10");

  SimConfig other;
  other.type = 3;
  other.version = "1.10";
  Start(other);
  run = Update("--port " + sim_->PortPath() + " --yes");
  EXPECT_EQ(run.exitStatus, 12) << run.output;
  EXPECT_NE(run.output.find("Error: Wrong Device"), std::string::npos) << run.output;

  run = Update("--port /dev/morvbsl-no-such-port --yes");
  EXPECT_EQ(run.exitStatus, 11) << run.output;
  EXPECT_NE(run.output.find("isn't available."), std::string::npos) << run.output;
}

TEST_F(UpdateCli, RefusesBadUsageBeforeTouchingThePort) {
  struct Case {
    std::string arguments;
    const char* message;
  };
  // An LB-60's loader cannot take data above 0xFFFF: refused before any port is opened.
  const std::string tooHigh = (folder_.path() / "LB60 9-99.txt").string();
  std::ofstream(tooHigh) << "@1100\n01 02\n@10000\n03 04\n@FFFE\n00 F0\nq\n";
  const std::string garbled = (folder_.path() / "LB60 9-98.txt").string();
  std::ofstream(garbled) << "@1100\n01 G2\n@FFFE\n00 F0\nq\n";
  const Case cases[] = {
      {"--port x --firmware f.txt", "a firmware file is used only in repair mode"},
      {"--port x --yes --no", "--yes and --no exclude each other"},
      {"--port x --new-serial 0123456789ABCDEF", "the new serial number must have 1 to 15 characters"},
      {"", "--port is required"},
      {"--port x --repair --firmware '/nonexistent/RK20 1-10.txt'", "Error: File Error"},
      {"--port x --repair --firmware '" + tooHigh + "'",
       "cannot be written whole to a LumiBar LB-60:\n  its data at 10000 lies beyond the four-digit addresses"},
      {"--port x --repair --firmware '" + garbled + "'",
       "Error: File Error\n  The file \"LB60 9-98.txt\" is not a valid firmware file:\n"
       "  line 2: \"G2\" is not a byte (two hex digits).\n"},
      {"--port x --repair --force-model", "--force-model goes with --firmware"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Update(c.arguments);
    EXPECT_EQ(run.exitStatus, 2) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

// A TK3 Pro's firmware saved under an LB-60's name: refused before anything
// is erased, unless --force-model sends it knowingly.
TEST_F(UpdateCli, FirmwareOfAnotherModelIsSentOnlyWithForceModel) {
  SimConfig config;
  config.settings = {{"loc", "Plot 4"}};
  Start(config);
  const std::filesystem::path file = folder_.path() / "LB60 2-00.txt";
  std::filesystem::copy_file(std::filesystem::path(MORV_FIRMWARE_DIR) / "TQ 2-00.txt", file);
  const std::string arguments = "--port " + sim_->PortPath() + " --repair --firmware '" + file.string() + "' --yes";

  ProgramRun run = Update(arguments);
  EXPECT_EQ(run.exitStatus, 12) << run.output;
  EXPECT_NE(run.output.find("Error: Wrong Firmware\n  The LumiBar LB-60 Firmware Updater will not send the firmware "
                            "\"LB60 2.00\" to your LumiBar LB-60:\n  its firmware identifies itself as \"TQ 2.00\", "
                            "not as \"LB60 2.00\"."),
            std::string::npos)
      << run.output;
  EXPECT_EQ(sim_->Stats().mainErases, 0);
  EXPECT_FALSE(sim_->InLoader());
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 1.50");

  run = Update(arguments + " --force-model");
  EXPECT_NE(run.output.find("morvbsl: The firmware LB60 2.00 is sent as the user accepted: its firmware identifies "
                            "itself as \"TQ 2.00\""),
            std::string::npos)
      << run.output;
  EXPECT_EQ(sim_->FirmwareVersion(), "TQ 2.00");
}

// The port the window chose last is the default, from the options store.
TEST_F(UpdateCli, TakesThePortFromTheWindowsStoredOptions) {
  SimConfig newer;
  newer.version = "2.10";
  Start(newer);
  std::filesystem::create_directories(folder_.path() / "config" / "Morvane Devices, Inc");
  std::ofstream(folder_.path() / "config" / "Morvane Devices, Inc" / "MorvBSL.conf")
      << "[General]\nCommPort=" << sim_->PortPath() << "\nFindAllComms=0\nVerboseLog=1\n";
  ProgramRun run = Update("--no");
  EXPECT_EQ(run.exitStatus, 3) << run.output;  // it reached the instrument on the stored port
  const std::string log = folder_.Read("data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
  EXPECT_NE(log.find("VerCommand found \"LB60 2.10\""), std::string::npos) << "verbose from the store\n" << log;
}

}  // namespace
