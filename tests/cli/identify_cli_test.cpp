#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "scripted_instrument.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
  int exitStatus;
  std::string output;  // stdout and stderr
};

ProgramRun Morvbsl(const std::string& arguments) {
  const std::string command = std::string("'") + MORVBSL_PROGRAM + "' " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ProgramRun run{-1, {}};
  if (pipe == nullptr) return run;
  char chunk[256];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
  const int status = ::pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class IdentifyCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("morvcli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string LogText(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

ScriptedInstrument::Responder LumiBar(std::map<std::string, std::string> answers) {
  return [answers = std::move(answers)](const std::string& line) {
    auto found = answers.find(line);
    return found != answers.end() ? found->second : std::string();
  };
}

}  // namespace

TEST_F(IdentifyCli, PrintsIdentityBatteryAndPostWithACleanVerboseLog) {
  ScriptedInstrument far(LumiBar({{"get -ver", "\rLB60 2.00\r>"}, {"get -batt", "\r64%\r>"}, {"post", "\rCode Good!\r>"}}));
  const fs::path log = dir_ / "nested" / "updater.errors.txt";
  ProgramRun run = Morvbsl("identify --port " + far.PortPath() + " --verbose --log '" + log.string() + "'");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (const char* line : {"Type:                8 (LB60)", "Instrument:          LumiBar LB-60",
                           "Firmware:            LB60 2.00 (version 200)", "Supported:           yes",
                           "Set clock:           yes", "Battery:             64%", "Post:                Code Good!"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  const std::string text = LogText(log);
  EXPECT_NE(text.find("VerCommand found \"LB60 2.00\" ver 200"), std::string::npos) << text;
  EXPECT_NE(text.find("DisconnectDevice successful"), std::string::npos) << text;
  EXPECT_EQ(text.find("failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("error"), std::string::npos) << text;
  EXPECT_EQ(far.Count("get -ver"), 1);
}

TEST_F(IdentifyCli, WithoutVerboseOnlyFailuresAreLogged) {
  ScriptedInstrument far(LumiBar({{"get -ver", "\rLB60 2.00\r>"}, {"get -batt", "\rERROR\r>"}, {"post", "\rCode Corrupt!\r>"}}));
  const fs::path log = dir_ / "updater.errors.txt";
  ProgramRun run = Morvbsl("identify --port " + far.PortPath() + " --log '" + log.string() + "'");
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("Battery:             not read (error -34)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Post:                Code Corrupt!"), std::string::npos) << run.output;
  const std::string text = LogText(log);
  EXPECT_NE(text.find("DPCheckFirmware: Device reports corrupt firmware code!"), std::string::npos) << text;
  EXPECT_EQ(text.find("VerCommand found"), std::string::npos) << text;
}

TEST_F(IdentifyCli, UnsupportedFirmwareAndMissingPort) {
  ScriptedInstrument far(LumiBar({{"get -ver", "\rLB60 1.49\r>"}}));
  const std::string log = "--log '" + (dir_ / "updater.errors.txt").string() + "'";
  ProgramRun run = Morvbsl("identify --port " + far.PortPath() + " " + log);
  EXPECT_EQ(run.exitStatus, 3) << run.output;
  EXPECT_NE(run.output.find("Supported:           no"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("not supported"), std::string::npos) << run.output;

  run = Morvbsl("identify --port " + (dir_ / "nowhere").string() + " " + log);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("there is no port"), std::string::npos) << run.output;

  run = Morvbsl("identify " + log);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.output.find("--port is required"), std::string::npos) << run.output;
}
