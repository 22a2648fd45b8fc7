// morvbsl identify against a simulated instrument of every type.
#include <gtest/gtest.h>

#include <string>

#include "instrument_models.h"
#include "morvbsl_run.h"
#include "sim_instrument.h"

// Runs morvbsl identify against a simulator set up for each instrument type from 1 to 16, with
// firmware 4.00 and a battery level tied to the type. It then checks the report lines on the
// output and the log file the run wrote. A type whose model row is kNeverSupported must exit with
// 3 and report Supported: no. Every other type must exit with 0, report its battery and post
// state, log a successful disconnect with no failure, and leave the simulator logged out.
class IdentifySim : public ::testing::TestWithParam<int> {};

TEST_P(IdentifySim, IdentifiesEveryType) {
  const int type = GetParam();
  SimConfig config;
  config.type = type;
  config.version = "4.00";
  // A battery of 50 + type gives each instance its own level (57% for type 7), so a report showing
  // another type's value fails the Battery check.
  config.battery = 50 + type;
  SimInstrument sim(config);
  ASSERT_EQ(sim.Start(), 1);
  TempFolder folder;
  ProgramRun run = Morvbsl("identify --port " + sim.PortPath() + " --verbose " + folder.LogOption("log.txt"));
  const InstrumentModel& row = InstrumentModelOf(type);
  EXPECT_NE(run.output.find(ReportLine("Type:", std::to_string(type) + " (" + row.prefix + ")")), std::string::npos)
      << run.output;
  // The 4.00 version must come back both as the string given and as the number 400, behind the
  // model's prefix.
  EXPECT_NE(run.output.find(ReportLine("Firmware:", std::string(row.prefix) + " 4.00 (version 400)")),
            std::string::npos)
      << run.output;
  const std::string log = folder.Read("log.txt");
  // Unsupported types return here, so the battery, post, log and logout checks run only for
  // supported ones.
  if (row.minVersion == kNeverSupported) {
    EXPECT_EQ(run.exitStatus, 3) << run.output;
    EXPECT_NE(run.output.find(ReportLine("Supported:", "no")), std::string::npos) << run.output;
    return;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.output << log;
  EXPECT_NE(run.output.find(ReportLine("Supported:", "yes")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(ReportLine("Battery:", std::to_string(50 + type) + "%")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(ReportLine("Post:", "Code Good!")), std::string::npos) << run.output;
  EXPECT_NE(log.find("DisconnectDevice successful"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_FALSE(sim.LoggedIn()) << "an access login is ended by a logout";
}

// Range(1, 17) excludes its end, so types 1 through 16 run, each named TypeN after its parameter.
INSTANTIATE_TEST_SUITE_P(Types, IdentifySim, ::testing::Range(1, 17),
                         [](const ::testing::TestParamInfo<int>& type) { return "Type" + std::to_string(type.param); });
