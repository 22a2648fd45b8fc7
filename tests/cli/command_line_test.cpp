// morvbsl's command line as scripts and users meet it: help, version, the
// option forms, mistakes, the failures' log file and permission hint, and
// the JSON of every command, against a simulated LumiBar LB-60.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "morvbsl_run.h"
#include "sim_instrument.h"
#include "temp_folder.h"

namespace {

using Json = nlohmann::json;

struct CommandLine {
  const char* name;
  // {port}: the simulator's port; {folder}: the test's folder; {locked}: a
  // port nobody may open.
  std::string arguments;
  int exitStatus;
  const char* text = nullptr;     // somewhere in the output (stdout and stderr)
  const char* pointer = nullptr;  // a field of the JSON on stdout; of its last line for a stream
  Json expected = nullptr;        // its value ({port} replaced in a string)
  bool stream = false;            // one JSON object per line, ending in the summary
  bool asNobody = false;          // run without root's right to open any file
};

void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.name; }

const std::string kNoPort = "/dev/morvbsl-no-such-port";
const std::string kDialoutHint = "add yourself with \"sudo adduser $USER dialout\"";

const CommandLine kCommandLines[] = {
    {"Help", "--help", 0, "Commands and their options:\n  morvbsl identify --port PORT"},
    {"HelpOfACommand", "help update", 0, "Exit status:\n  0        the instrument was updated"},
    {"CommandHelpExplainsOptions", "update --help", 0, "  -k,--keep-data        keep the instrument's stored"},
    {"HelpNamesForceModel", "update --help", 0, "  --force-model         send the --firmware file even when"},
    {"Version", "--version", 0, "Built-in firmware image: LB60 2.00"},
    {"ShortPort", "identify -p {port}", 0, "Firmware:            LB60 1.50 (version 150)"},
    {"EqualsForm", "identify --port={port} --json", 0, nullptr, "/instrument/firmware", "LB60 1.50"},
    {"UnknownOption", "update --baud=9600", 2, "morvbsl update: unknown option --baud\nusage: morvbsl update"},
    {"UnknownCommand", "flash", 2, "morvbsl: unknown command \"flash\""},
    {"StrayArgument", "ports ttyUSB0", 2, "morvbsl ports: unexpected argument \"ttyUSB0\""},
    {"EmptyValue", "settings --port ''", 2, "morvbsl settings: --port: needs a value"},
    {"MissingPort", "identify --json", 2, "morvbsl identify: --port is required"},
    {"FailureNamesTheLog", "identify -p " + kNoPort, 1, "morvbsl identify: the log file is \"{folder}/"},
    {"IdentifyJsonFailure", "identify -p " + kNoPort + " --json", 1, nullptr, "/error",
     "there is no port " + kNoPort},
    {"PortsJson", "ports --json", 0, "\"name\": \"{port}\",\n      \"description\": \"{port} Extra Port\""},
    {"PortsText", "ports", 0, "{port} Extra Port"},
    {"SettingsJson", "settings -p {port} --json", 0, nullptr, "/settings/location", "Plot 4"},
    {"ImageInfoJson", "image info --json", 0, nullptr, "/sections/1", {{"address", 0xFF20}, {"bytes", 22}}},
    {"ImageInfoJsonClaims", "image info --json", 0, nullptr, "/claims",
     {{"model", "LB60"}, {"version", 200}, {"text", "LB60 2.00"}}},
    {"ImageInfoJsonRefused", "image info --json /nonexistent/x.txt", 1, nullptr, "/error",
     "could not open \"x.txt\": No such file or directory."},
    // Nothing this program writes: a damaged file, so not a whole restore.
    {"RestoreOfATypeOnlyFile", "restore -p {port} --from '{folder}/type-only.txt'", 1,
     "morvbsl restore: \"{folder}/type-only.txt\" held no settings: nothing was written"},
    // The failure box names the updater as its data-erase warning does: by
    // its own caption, whatever image it sends.
    {"UpdateWithAnotherModelsFirmware", "update -p {port} --repair --yes --firmware '" MORV_FIRMWARE_DIR
     "/RK20 1-10.txt'", 12, "Error: Wrong Device\n  The LumiBar LB-60 Firmware Updater expected to find a Rk20;"},
    {"UpdateJson", "update -p {port} --yes --json", 0, nullptr, "/result", "updated", true},
    {"UpdateJsonFailure", "update -p " + kNoPort + " --yes --json", 11, nullptr, "/failedStep",
     {{"number", 1}, {"name", "connect"}}, true},
    // A TK3 Pro's firmware under an LB-60's name, refused before the loader starts.
    {"UpdateJsonImageRefused", "update -p {port} --repair --yes --json --firmware '{folder}/LB60 2-00.txt'", 12,
     nullptr, "/failedStep", {{"number", 16}, {"name", "check image"}}, true},
    {"UpdateJsonUsage", "update -p {port} --yes --no --json", 2, nullptr, "/result", "usage", true},
    {"UpdateFailureNamesTheLog", "update -p " + kNoPort + " --yes", 11,
     "morvbsl update: the log file is \"{folder}/data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt\""},
    {"IdentifyWithoutPermission", "identify -p '{locked}' --log=/dev/null", 1, kDialoutHint.c_str(), nullptr,
     nullptr, false, true},
    {"SettingsWithoutPermission", "settings -p '{locked}' --log=/dev/null", 1, kDialoutHint.c_str(), nullptr,
     nullptr, false, true},
    {"RestoreWithoutPermission", "restore -p '{locked}' --from '{folder}/type-only.txt' --log=/dev/null", 11,
     kDialoutHint.c_str(), nullptr, nullptr, false, true},
};

std::string Replace(std::string text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

class CommandLineTable : public ::testing::TestWithParam<CommandLine> {
 protected:
  void SetUp() override {
    SimConfig config;
    config.rebootScale = kSimRebootScale;
    config.settings = {{"loc", "Plot 4"}};
    sim_ = std::make_unique<SimInstrument>(config);
    ASSERT_EQ(sim_->Start(), 1);
    std::filesystem::copy_file(std::filesystem::path(MORV_FIRMWARE_DIR) / "TQ 2-00.txt",
                               folder_.path() / "LB60 2-00.txt");
    std::ofstream(folder_.path() / "type-only.txt")
        << "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\ntype=\"LB60\"\r\n";
    // The rows run as nobody read their file here.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // A port name must be short: the locked port lies outside the folder.
    char locked[] = "/tmp/morvlk-XXXXXX";
    const int fd = ::mkstemp(locked);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(locked, 0);
    locked_ = locked;
  }
  void TearDown() override { std::filesystem::remove(locked_); }
  std::string Fill(const std::string& text) const {
    return Replace(Replace(Replace(text, "{port}", sim_->PortPath()), "{folder}", folder_.path().string()),
                   "{locked}", locked_);
  }
  std::string Environment(bool asNobody) const {
    const std::string home = folder_.path().string();
    std::string environment = "HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_CONFIG_HOME='" + home +
                              "/config' MORVBSL_EXTRA_PORTS='" + sim_->PortPath() + "' " + kShortRestart;
    // Root opens any file; the permission message needs someone who can't.
    if (asNobody && ::geteuid() == 0) environment += " setpriv --reuid=65534 --regid=65534 --clear-groups";
    return environment;
  }

  TempFolder folder_;
  std::string locked_;
  std::unique_ptr<SimInstrument> sim_;
};

TEST_P(CommandLineTable, ExitsWithItsStatusAndSaysWhatItShould) {
  const CommandLine& c = GetParam();
  const std::string arguments = Fill(c.arguments) + " < /dev/null";
  // With stderr for the text; the JSON alone is run without it.
  if (c.text != nullptr || c.pointer == nullptr) {
    const ProgramRun run = Morvbsl(arguments, Environment(c.asNobody));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    if (c.text != nullptr) {
      EXPECT_NE(run.output.find(Fill(c.text)), std::string::npos) << run.output;
    }
  }
  if (c.pointer == nullptr) return;

  const ProgramRun json = Morvbsl(arguments, Environment(c.asNobody), false);
  EXPECT_EQ(json.exitStatus, c.exitStatus) << json.output;
  Json document;
  if (c.stream) {
    std::istringstream lines(json.output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ASSERT_NO_THROW(document = Json::parse(line)) << line;
      ASSERT_TRUE(document.contains("event")) << line;
      ++count;
    }
    ASSERT_GT(count, 0);
    EXPECT_EQ(document["event"], "summary") << "the stream ends in the summary";
    EXPECT_EQ(document["exitStatus"], c.exitStatus);
    EXPECT_GE(document["elapsedSeconds"].get<double>(), 0.0);
  } else {
    ASSERT_NO_THROW(document = Json::parse(json.output)) << json.output;
    if (document.contains("exitStatus")) {
      EXPECT_EQ(document["exitStatus"], c.exitStatus);
    }
  }
  const Json::json_pointer pointer(c.pointer);
  ASSERT_TRUE(document.contains(pointer)) << c.pointer << "\n" << json.output;
  if (c.expected.is_null()) return;
  const Json expected = c.expected.is_string() ? Json(Fill(c.expected.get<std::string>())) : c.expected;
  EXPECT_EQ(document[pointer], expected) << json.output;
}

INSTANTIATE_TEST_SUITE_P(Morvbsl, CommandLineTable, ::testing::ValuesIn(kCommandLines),
                         [](const auto& row) { return std::string(row.param.name); });

// A log that can't be opened ends the command before it makes anything.
TEST_F(CommandLineTable, SettingsWithALogItCannotOpenLeavesNoTemporaryFolder) {
  const std::filesystem::path scratch = folder_.path() / "tmp";
  std::filesystem::create_directory(scratch);
  folder_.Write("file", "a file where the log's folder should be");
  const ProgramRun run = Morvbsl(Fill("settings -p {port} --log '{folder}/file/log.txt' < /dev/null"),
                                 "TMPDIR='" + scratch.string() + "' " + Environment(false));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "a temporary folder was left behind";
}

// Stopped while it waits for an instrument that says nothing, the command
// leaves nothing behind in the temporary folder.
TEST_F(CommandLineTable, SettingsStoppedBySignalLeavesNoTemporaryFolder) {
  SimConfig config;
  config.faults.mute = true;
  SimInstrument mute(config);
  ASSERT_EQ(mute.Start(), 1);
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::filesystem::path scratch = folder_.path() / ("tmp" + std::to_string(signal));
    std::filesystem::create_directory(scratch);
    const std::string log = "log" + std::to_string(signal) + ".txt";
    MorvbslProcess run("settings -p " + mute.PortPath() + " --verbose " + folder_.LogOption(log),
                       "TMPDIR='" + scratch.string() + "' " + Environment(false));
    // Stopped once it talks to the port.
    for (int wait = 0; wait < 100 && folder_.Read(log).find("DSOpen successfully opened") == std::string::npos;
         ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(folder_.Read(log).find("DSOpen successfully opened"), std::string::npos) << run.output();
    run.Signal(signal);
    EXPECT_EQ(run.Wait(), 128 + signal) << run.output();
    EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "a temporary folder was left behind";
  }
}

// A setting the instrument has and would not give fails the command, named,
// after the others are printed; one this instrument does not have (a logger
// without a radio, a firmware without the setting) is not missing.
TEST_F(CommandLineTable, SettingsNameAMissingSettingAndFail) {
  struct Case {
    const char* name;
    SimConfig config;
    int exitStatus;
    const char* missing;  // named in the output, or none
  };
  SimConfig refusing;
  refusing.settings = {{"loc", "Plot 4"}};
  refusing.faults.errorCommand = "get -x";
  SimConfig withoutRadio;
  withoutRadio.type = 3;
  withoutRadio.version = "1.20";
  withoutRadio.radioFitted = false;
  SimConfig olderFirmware;
  olderFirmware.type = 4;
  olderFirmware.version = "1.10";
  const Case cases[] = {
      {"RefusedSetting", refusing, 1, "did not give its setting \"chai\""},
      {"LoggerWithoutRadio", withoutRadio, 0, nullptr},
      {"FirmwareWithoutBuildNumber", olderFirmware, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimInstrument sim(c.config);
    ASSERT_EQ(sim.Start(), 1);
    const ProgramRun run = Morvbsl("settings -p " + sim.PortPath() + " < /dev/null", Environment(false));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    if (c.missing != nullptr) {
      EXPECT_NE(run.output.find(c.missing), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("location=\"Plot 4\""), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output.find("did not give"), std::string::npos) << run.output;
    }
  }
}

// Output into a pipe whose reader quits early (| head): the update goes on
// to its end, and the log records it all.
TEST_F(CommandLineTable, UpdateGoesOnWhenItsOutputCloses) {
  // The reader's end closing must not kill the program, as it would by default.
  const auto inherited = std::signal(SIGPIPE, SIG_DFL);
  const std::string status = folder_.Path("status.txt");
  const std::string command = "{ " + Environment(false) + " '" + MORVBSL_PROGRAM + "' " +
                              Fill("update -p {port} --yes < /dev/null 2>'{folder}/errors.txt'") + "; echo $? > '" +
                              status + "'; } | head -n 1 > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::signal(SIGPIPE, inherited);
  EXPECT_EQ(folder_.Read("status.txt"), "0\n") << folder_.Read("errors.txt");
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_NE(folder_.Read("errors.txt").find("the output is closed"), std::string::npos) << folder_.Read("errors.txt");
  const std::string log = folder_.Read("data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
  EXPECT_NE(log.find("Finished updating device"), std::string::npos) << log;
  // The tests' build waits as long as the simulator takes to restart.
  EXPECT_NE(log.find("Reboot time set to 350 ms"), std::string::npos) << log;
}

// The update's stream tells the upload's bytes and ends in a summary that
// names where the settings and the log are.
TEST_F(CommandLineTable, UpdateStreamCountsTheUploadAndSumsUp) {
  const ProgramRun run = Morvbsl(Fill("update -p {port} --yes --json < /dev/null"), Environment(false), false);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  Json last;
  uint32_t sent = 0;
  uint32_t total = 0;
  bool asked = false;
  while (std::getline(lines, line)) {
    last = Json::parse(line);
    if (last.contains("bytesSent")) {
      EXPECT_GE(last["bytesSent"].get<uint32_t>(), sent) << line;
      sent = last["bytesSent"];
      total = last["bytesTotal"];
    }
    if (last["event"] == "answer") asked = true;
  }
  EXPECT_EQ(total, 59662u) << "the built-in image's data bytes";
  EXPECT_EQ(sent, total);
  EXPECT_FALSE(asked) << "an LB-60 at 1.50 asks nothing";
  EXPECT_EQ(last["settingsFileKept"], false);
  EXPECT_EQ(last["settingsFile"], nullptr);
  EXPECT_EQ(last["logFile"],
            (folder_.path() / "data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt").string());
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
}

}  // namespace
