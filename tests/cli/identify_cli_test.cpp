/*
 * Runs the identify command against a scripted far end on a pseudo-terminal and checks its report
 * lines, its log file and its exit status: 0 for a good instrument, 1 when a read fails or the
 * port does not exist, 3 for unsupported firmware, and 2 for bad arguments.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "morvbsl_run.h"
#include "far_end.h"

namespace {

// Each command line the far end receives is answered with its mapped reply, and any line not in
// the map gets an empty reply.
FarEnd::Script LumiBar(std::map<std::string, std::string> answers) {
  return [answers = std::move(answers)](const std::string& line) {
    auto found = answers.find(line);
    return found != answers.end() ? found->second : std::string();
  };
}

}  // namespace

TEST(IdentifyCli, PrintsIdentityBatteryAndPostWithACleanVerboseLog) {
  FarEnd far(LumiBar({{"get -ver", "\rLB60 2.00\r>"}, {"get -batt", "\r64%\r>"}, {"post", "\rCode Good!\r>"}}),
              FarEnd::Framing::kCommandLines, FarEnd::Carrier::kPseudoTerminal);
  TempFolder folder;
  // The log's "nested" folder does not exist beforehand, so the reads below pass only if the log
  // is written there anyway.
  ProgramRun run = Morvbsl("identify --port " + far.port() + " --verbose --log '" +
                           (folder.path() / "nested" / "updater.errors.txt").string() + "'");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  for (const std::string& line :
       {ReportLine("Type:", "8 (LB60)"), ReportLine("Instrument:", "LumiBar LB-60"),
        ReportLine("Firmware:", "LB60 2.00 (version 200)"), ReportLine("Supported:", "yes"),
        ReportLine("Set clock:", "yes"), ReportLine("Battery:", "64%"), ReportLine("Post:", "Code Good!")}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  const std::string text = folder.Read("nested/updater.errors.txt");
  EXPECT_NE(text.find("VerCommand found \"LB60 2.00\" ver 200"), std::string::npos) << text;
  EXPECT_NE(text.find("DisconnectDevice successful"), std::string::npos) << text;
  // The find is case-sensitive, so a clean verbose log holds neither "failed" nor "error" in
  // lowercase anywhere.
  EXPECT_EQ(text.find("failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("error"), std::string::npos) << text;
  // The version is asked for once only, even though several report lines depend on it.
  EXPECT_EQ(far.Count("get -ver"), 1);
}

TEST(IdentifyCli, WithoutVerboseOnlyFailuresAreLogged) {
  // A battery reply of ERROR and a post reply of Code Corrupt make the command exit with 1 while
  // still printing both report lines.
  FarEnd far(LumiBar({{"get -ver", "\rLB60 2.00\r>"}, {"get -batt", "\rERROR\r>"}, {"post", "\rCode Corrupt!\r>"}}),
              FarEnd::Framing::kCommandLines, FarEnd::Carrier::kPseudoTerminal);
  TempFolder folder;
  ProgramRun run = Morvbsl("identify --port " + far.port() + " " + folder.LogOption("updater.errors.txt"));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find(ReportLine("Battery:", "not read (error -34)")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(ReportLine("Post:", "Code Corrupt!")), std::string::npos) << run.output;
  const std::string text = folder.Read("updater.errors.txt");
  EXPECT_NE(text.find("DPCheckFirmware: Device reports corrupt firmware code!"), std::string::npos) << text;
  // Without --verbose, the success line for the version is left out, even though the
  // corrupt-firmware failure is logged.
  EXPECT_EQ(text.find("VerCommand found"), std::string::npos) << text;
}

TEST(IdentifyCli, UnsupportedFirmwareMissingPortAndBadArguments) {
  // Version 1.49 sits below the supported 2.00 used above, so the command exits with 3 and says
  // "not supported".
  FarEnd far(LumiBar({{"get -ver", "\rLB60 1.49\r>"}}),
              FarEnd::Framing::kCommandLines, FarEnd::Carrier::kPseudoTerminal);
  TempFolder folder;
  const std::string log = folder.LogOption("updater.errors.txt");
  ProgramRun run = Morvbsl("identify --port " + far.port() + " " + log);
  EXPECT_EQ(run.exitStatus, 3) << run.output;
  EXPECT_NE(run.output.find(ReportLine("Supported:", "no")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("not supported"), std::string::npos) << run.output;

  run = Morvbsl("identify --port ttyMORVNONE " + log);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("there is no port ttyMORVNONE"), std::string::npos) << run.output;

  // A slash followed by 70 characters makes a 71-character name, which is refused as a usage error
  // before any port is opened.
  run = Morvbsl("identify --port /" + std::string(70, 'x') + " " + log);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.output.find("is too long"), std::string::npos) << run.output;

  run = Morvbsl("identify " + log);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.output.find("--port is required"), std::string::npos) << run.output;

  // An unknown command is given no log option; its usage text lists identify's form.
  run = Morvbsl("frobnicate");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.output.find("unknown command \"frobnicate\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("morvbsl identify --port PORT"), std::string::npos) << run.output;
}
