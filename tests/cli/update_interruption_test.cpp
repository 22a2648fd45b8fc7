// Interrupted and repeated runs of morvbsl update, as a user would meet them:
// a first run stopped by a signal, a kill or a fault, then a second run
// started the usual way, then the instrument's settings compared field by
// field with the originals. What needs the program itself is here (signals,
// kills, locks, exit statuses, what it prints); the runs that only an
// instrument's fault interrupts are in tests/update, in memory and fake time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "comm_session.h"
#include "morv_protocol.h"
#include "morvbsl_run.h"
#include "run_lock.h"
#include "sim_instrument.h"

namespace fs = std::filesystem;

namespace {

using Settings = std::map<std::string, std::string>;

constexpr const char* kSettingsFileName = "LumiBar LB-60.settings.txt";

// An LB-60 with settings of its own (and a serial number from 2.00 on).
SimConfig LumiBar(const char* version) {
  SimConfig config;
  config.version = version;
  config.serialNumber = "LB-0077";
  config.settings = {{"loc", "48.85 2.35 Field 7"}, {"ext", "1.07"}, {"adccal", "1.0031 -0.0012"}, {"x", "0.93"}};
  if (std::string(version) >= "2.00") config.settings["contr"] = "40";
  return config;
}

// Bytes held back now and then: the upload lasts long enough to be
// interrupted by hand.
void SlowLine(SimFaults& faults) { faults.delayRate = 0.002; }
void NoFault(SimFaults&) {}

class UpdateInterruption : public ::testing::Test {
 protected:
  // A new instrument, or (same state file) the same one after a power cycle.
  void StartInstrument(SimConfig config) {
    sim_.reset();
    config.stateFile = (folder_.path() / "instrument.state").string();
    config.rebootScale = kSimRebootScale;
    sim_ = std::make_unique<SimInstrument>(config);
    ASSERT_EQ(sim_->Start(), 1) << sim_->LastError();
  }
  void PowerCycle() {
    if (!sim_->Running()) {
      ASSERT_EQ(sim_->PowerOn(), 1) << sim_->LastError();
    }
  }
  // The program's folders in home; its restart wait shortened to the
  // simulator's, unless the test needs the whole wait to act in.
  std::string Environment(const fs::path& home, bool wholeRestartWait = false) const {
    return "HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/data' XDG_CONFIG_HOME='" +
           home.string() + "/config'" + (wholeRestartWait ? "" : std::string(" ") + kShortRestart);
  }
  std::string Environment(bool wholeRestartWait = false) const {
    return Environment(folder_.path(), wholeRestartWait);
  }
  std::string PortOption() const { return "--port " + sim_->PortPath(); }
  fs::path DataFolder() const { return folder_.path() / "data" / "Morvane" / "MorvBSL"; }
  fs::path SettingsFile() const { return DataFolder() / kSettingsFileName; }

  // A setting changed at the instrument's own shell, as its owner would.
  void ChangeSetting(const std::string& command) {
    Morv_protocol protocol(nullptr);
    InstrumentIdentity identity;
    ASSERT_GT(DPConnect(&protocol, sim_->PortPath().c_str(), kBaudCode9600, kConnectTries, &identity), 0);
    char answer[64] = {};
    uint32_t length = sizeof answer;
    uint32_t elapsed = 0;
    ASSERT_GE(DeviceCommand(&protocol.comm, (command + "\r").c_str(), '>', 1000, answer, &length, &elapsed), 0);
    DPDisconnect(&protocol, true);
  }

  // The new firmware runs and holds every setting as it was (2.00 adds
  // settings of its own to an instrument that had 1.50).
  void ExpectUpdatedWith(const Settings& settings) {
    EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
    EXPECT_TRUE(sim_->CodeGood());
    const Settings now = sim_->Settings();
    for (const auto& [key, value] : settings) {
      auto found = now.find(key);
      EXPECT_TRUE(found != now.end() && found->second == value)
          << key << ": \"" << value << "\" became \"" << (found == now.end() ? "(none)" : found->second) << "\"";
    }
  }


  TempFolder folder_;
  std::unique_ptr<SimInstrument> sim_;
};

// A first run stopped by signals sent to the updater once it printed a line;
// runs that an instrument's fault stops are in tests/update, in memory.
struct Interruption {
  const char* name;
  const char* version;
  std::function<void(SimFaults&)> fault;
  const char* signalAfter;  // the line after which to signal
  int signal;
  int signals;
  bool firstWaitsWhole;  // the first run waits the whole restart time (the signal comes in it)
  std::function<void(SimFaults&)> secondFault;  // the instrument's fault in the second run
  const char* secondSays;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class InterruptionTable : public UpdateInterruption, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptionTable, SecondRunEndsWithEveryOriginalSetting) {
  const Interruption& c = GetParam();
  SimConfig config = LumiBar(c.version);
  c.fault(config.faults);
  StartInstrument(config);
  const Settings original = sim_->Settings();

  MorvbslProcess first("update " + PortOption() + " --yes", Environment(c.firstWaitsWhole));
  ASSERT_TRUE(first.Await(c.signalAfter)) << first.output();
  for (int i = 0; i < c.signals; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Signal(c.signal);
  }
  EXPECT_EQ(first.Wait(), 128 + c.signal) << first.output();
  ASSERT_TRUE(fs::exists(SettingsFile())) << first.output();

  PowerCycle();
  if (c.secondFault) {
    SimConfig again = config;
    again.faults = SimFaults{};
    c.secondFault(again.faults);
    StartInstrument(again);
  }
  MorvbslProcess second("update " + PortOption() + " --yes", Environment());
  EXPECT_EQ(second.Wait(), 0) << second.output();
  if (c.secondSays != nullptr) {
    EXPECT_NE(second.output().find(c.secondSays), std::string::npos) << second.output();
  }
  ExpectUpdatedWith(original);
  EXPECT_FALSE(fs::exists(SettingsFile())) << "every setting went back, so its file went too";
  EXPECT_EQ(second.output().find("kept in"), std::string::npos) << second.output();
}

const Interruption kInterruptions[] = {
    {"UpdaterKilledDuringTheRestartWait", "2.00", NoFault, "Restarting the LumiBar LB-60", SIGKILL, 1, true, nullptr,
     "Note: Unfinished Update"},
    {"TwoSignalsDuringTheUpload", "1.50", SlowLine, "Uploading new firmware code...", SIGINT, 2, false, NoFault,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Update, InterruptionTable, ::testing::ValuesIn(kInterruptions),
                         [](const auto& row) { return std::string(row.param.name); });

// Two Ctrl-C during the upload: the first only warns, the second stops the
// run, whose last lines say where the settings are.
TEST_F(UpdateInterruption, FirstSignalInTheLoaderOnlyWarns) {
  SimConfig config = LumiBar("2.00");
  SlowLine(config.faults);
  StartInstrument(config);
  MorvbslProcess run("update " + PortOption() + " --yes", Environment());
  ASSERT_TRUE(run.Await("Uploading new firmware code..."));
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Await("Warning: Don't Quit Now!")) << run.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM) << run.output();
  EXPECT_NE(run.output().find("running morvbsl update --port " + sim_->PortPath() + " again finishes the update"),
            std::string::npos)
      << run.output();
  EXPECT_TRUE(sim_->InLoader());
}

// Before the loader starts, a signal stops the run with nothing changed.
TEST_F(UpdateInterruption, SignalBeforeTheLoaderStopsCleanly) {
  StartInstrument(LumiBar("2.00"));
  const Settings original = sim_->Settings();
  MorvbslProcess run("update " + PortOption() + " --yes", Environment());
  ASSERT_TRUE(run.Await("Connecting to LumiBar LB-60..."));
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.output();
  EXPECT_NE(run.output().find("nothing has been changed"), std::string::npos) << run.output();
  EXPECT_EQ(sim_->Stats().infoErases, 0);
  EXPECT_EQ(sim_->Settings(), original);
}

// The user deleted the settings file before the recovery run: the update
// finishes, says the settings could not be restored, keeps no file and names
// where it looked for one. The exit statuses of a run cut by a fault and of
// its unfinished restore, and the last words, as the program gives them.
TEST_F(UpdateInterruption, CutDuringTheFlashEraseWithTheFileDeleted) {
  SimConfig config = LumiBar("1.50");
  config.faults.dieAt = "erase:2";
  StartInstrument(config);
  MorvbslProcess first("update " + PortOption() + " --yes", Environment());
  EXPECT_EQ(first.Wait(), 17) << first.output();
  PowerCycle();
  fs::remove(SettingsFile());

  MorvbslProcess second("update " + PortOption() + " --yes", Environment());
  EXPECT_EQ(second.Wait(), 1) << second.output();
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_EQ(second.output().find("kept in"), std::string::npos) << second.output();
  EXPECT_NE(second.output().find("no settings file is left to restore them from (there is none at \"" +
                                 SettingsFile().string() + "\")"),
            std::string::npos)
      << second.output();
}

// Two LB-60s on two ports updated at once from one account: the second run
// stops before it says a word to its instrument.
TEST_F(UpdateInterruption, SecondRunOfTheSameModelStopsUntouched) {
  StartInstrument(LumiBar("2.00"));
  SimConfig config = LumiBar("2.00");
  config.rebootScale = kSimRebootScale;
  SimInstrument otherInstrument(config);
  ASSERT_EQ(otherInstrument.Start(), 1);

  MorvbslProcess first("update " + PortOption() + " --yes", Environment());
  ASSERT_TRUE(first.Await("Saving settings for this LumiBar LB-60..."));
  MorvbslProcess second("update --port " + otherInstrument.PortPath() + " --yes", Environment());
  EXPECT_EQ(second.Wait(), 5) << second.output();
  EXPECT_NE(second.output().find("Another update of a LumiBar LB-60 is running"), std::string::npos)
      << second.output();
  EXPECT_EQ(otherInstrument.Stats().commands, 0);
  EXPECT_EQ(first.Wait(), 0) << first.output();
}

// While the first run waits for the restart its port is closed; a run from
// another account on the same port must still find it taken.
TEST_F(UpdateInterruption, PortStaysTakenDuringTheRestartWait) {
  StartInstrument(LumiBar("2.00"));
  const Settings original = sim_->Settings();
  MorvbslProcess first("update " + PortOption() + " --yes", Environment(true));
  ASSERT_TRUE(first.Await("Restarting the LumiBar LB-60, please wait..."));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const fs::path otherHome = folder_.path() / "other";
  MorvbslProcess second("update " + PortOption() + " --yes", Environment(otherHome));
  EXPECT_EQ(second.Wait(), 11) << second.output();
  EXPECT_EQ(first.Wait(), 0) << first.output();
  ExpectUpdatedWith(original);
}

// The computer can't keep the backup (here: a folder stands where the file
// goes): that is its own fault, and nothing is erased, not even in repair
// mode, where a missing backup would otherwise be answered OK.
TEST_F(UpdateInterruption, BackupThatCannotBeWrittenStopsBeforeAnyErase) {
  StartInstrument(LumiBar("2.00"));
  const Settings original = sim_->Settings();
  fs::create_directories(SettingsFile());
  MorvbslProcess run("update " + PortOption() + " --repair --yes", Environment());
  EXPECT_EQ(run.Wait(), 14) << run.output();
  EXPECT_NE(run.output().find("Error: Settings File Error"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find(DataFolder().string()), std::string::npos) << "the folder is named";
  EXPECT_EQ(sim_->Stats().infoErases, 0);
  EXPECT_EQ(sim_->Settings(), original);
  EXPECT_TRUE(fs::is_directory(SettingsFile()));
}

// A Hydrova 4's loader listens at 57600 baud only: an updater killed once
// that loader ran leaves it there, silent at the shell's 9600 baud. The next
// run finds it at its own speed and finishes the update.
TEST_F(UpdateInterruption, LoaderLeftListeningAtItsOwnSpeedIsFound) {
  SimConfig config;
  config.type = 15;
  config.version = "1.00";
  config.settings = {{"tadj", "0.25"}, {"user 0", "Site A"}, {"eqn 0", "y=2*x"}};
  SlowLine(config.faults);
  StartInstrument(config);
  const Settings original = sim_->Settings();
  const std::string firmware = " --repair --yes --firmware '" + std::string(MORV_FIRMWARE_DIR) + "/HVS4 1-05.txt'";

  MorvbslProcess first("update " + PortOption() + firmware, Environment());
  ASSERT_TRUE(first.Await("Uploading new firmware code...")) << first.output();
  first.Signal(SIGKILL);
  first.Wait();
  ASSERT_TRUE(sim_->InLoader());
  EXPECT_EQ(sim_->LineSpeed(), 57600);

  MorvbslProcess second("update " + PortOption() + firmware, Environment());
  EXPECT_EQ(second.Wait(), 0) << second.output();
  EXPECT_EQ(sim_->FirmwareVersion(), "HVS4 1.05");
  EXPECT_EQ(sim_->Settings(), original);
}

// A dated backup written back by hand; then the paths where no file can be.
TEST_F(UpdateInterruption, RestoreFromADatedBackupAndPathsThatAreNoFiles) {
  StartInstrument(LumiBar("2.00"));
  const Settings original = sim_->Settings();
  const fs::path file = folder_.path() / "saved.settings.txt";
  const std::string out = "settings " + PortOption() + " --out '" + file.string() + "'";
  ASSERT_EQ(Morvbsl(out, Environment()).exitStatus, 0);
  ProgramRun again = Morvbsl(out, Environment());
  ASSERT_EQ(again.exitStatus, 0) << again.output;
  fs::path backup;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    if (entry.path().filename().string().rfind("saved.settings.2", 0) == 0) backup = entry.path();
  }
  ASSERT_FALSE(backup.empty());
  EXPECT_NE(again.output.find(backup.string()), std::string::npos) << "the backup is named";

  ChangeSetting("set -loc Somewhere else");
  {
    // An update holding the port (waiting for its instrument to restart) keeps a restore out.
    RunLock update;
    ASSERT_EQ(update.TakePort(sim_->PortPath().c_str()), 1);
    ProgramRun kept = Morvbsl("restore " + PortOption() + " --from '" + backup.string() + "'", Environment());
    EXPECT_EQ(kept.exitStatus, 11) << kept.output;
    EXPECT_NE(sim_->Settings(), original) << "nothing was written";
  }
  ProgramRun restore = Morvbsl("restore " + PortOption() + " --from '" + backup.string() + "'", Environment());
  EXPECT_EQ(restore.exitStatus, 0) << restore.output;
  EXPECT_NE(restore.output.find("written  location=\"48.85 2.35 Field 7\""), std::string::npos) << restore.output;
  EXPECT_EQ(sim_->Settings(), original);

  const fs::path folder = folder_.path() / "a folder";
  fs::create_directory(folder);
  const fs::path fifo = folder_.path() / "a pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {folder, fifo}) {
    ProgramRun write = Morvbsl("settings " + PortOption() + " --out '" + path.string() + "'", Environment());
    EXPECT_EQ(write.exitStatus, 1) << write.output;
    EXPECT_NE(write.output.find("not a regular file"), std::string::npos) << write.output;
    ProgramRun read = Morvbsl("restore " + PortOption() + " --from '" + path.string() + "'", Environment());
    EXPECT_EQ(read.exitStatus, 2) << read.output;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
