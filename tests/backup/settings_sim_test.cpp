// Save and restore against the instrument simulator: the settings are saved,
// the instrument's INFO memory is erased through its loader, and a fresh
// protocol object (as after a program restart) restores them from the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "settings_backup.h"
#include "identification.h"
#include "settings_restore.h"
#include "sim_client.h"
#include "sim_instrument.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using Settings = std::map<std::string, std::string>;

namespace {

// Erases every INFO segment of the instrument through its loader, as an
// update does, then cuts the power and powers it up again into its firmware.
void EraseInfoMemory(SimInstrument& sim, int type) {
  const InstrumentModel& row = InstrumentModelOf(type);
  {
    SimClient client(sim.PortPath());
    if (row.accessLogin) {
      ASSERT_NE(client.Command("login *7302").find("OK"), std::string::npos);
    }
    ASSERT_TRUE(client.Attach(static_cast<int>(row.loaderBaud)));
    const uint32_t end = row.infoStart + row.infoSegments * row.infoSegmentSize;
    ASSERT_EQ(EraseSegments(client, row.infoStart, end, row.infoSegmentSize), "+\r");
  }
  ASSERT_TRUE(sim.InfoErased());
  sim.PowerCut();
  ASSERT_EQ(sim.PowerOn(), 1);
  ASSERT_TRUE(sim.Settings().empty());
}

SimConfig Rk20() {
  SimConfig config;
  config.type = 3;
  config.version = "1.20";
  config.name = "NORTH7";
  config.serialNumber = "RK20-0042";
  config.settings = {{"w", "900"}, {"padc", "250"}, {"ports", "4 9 0 17 3"}, {"r", "2"},
                     {"data", "7"}, {"build", "B7781"},
                     {"adc30", "90 40 91 41 92 42 93 43 94 44 158"}};
  return config;
}

// An Rk20 whose firmware has no data parameter, build number or
// calibrations yet, which the file's capabilities (those of the latest
// firmware) would ask for.
SimConfig Rk20At110() {
  SimConfig config = Rk20();
  config.version = "1.10";
  for (const char* key : {"data", "build", "adc30"}) config.settings.erase(key);
  return config;
}

// Its config carries the character codes of its serial number.
SimConfig Hydrova4() {
  SimConfig config;
  config.type = 15;
  config.version = "1.00";
  config.serialNumber = "AB";
  config.settings = {{"config", "1000"}, {"user 2", "Greenhouse"}, {"eqn 3", "y=0.5*x"},
                     {"tadj", "0.75"}};
  return config;
}

class SettingsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_.path() / "instrument.settings.txt").string();
    log_ = ErrorLogOpen((folder_.path() / "log.txt").string().c_str(), LOG_VERBOSE, true);
  }
  void TearDown() override {
    ErrorLogClose(log_);
  }

  // Saves with one protocol object, erases INFO, restores with another;
  // returns the instrument's settings before and after. With a report, the
  // restore is the one by hand from the file, and report receives what it says.
  void SaveEraseRestore(SimConfig config, const char* newSerialNumber, Settings* before,
                        Settings* after, std::vector<RestoredSetting>* report = nullptr) {
    const int type = config.type;
    SimInstrument sim(std::move(config));
    ASSERT_EQ(sim.Start(), 1) << sim.LastError();
    *before = sim.Settings();
    {
      Morv_protocol saver(log_);
      InstrumentIdentity identity;
      ASSERT_EQ(DPConnect(&saver, sim.PortPath().c_str(), 2, kConnectTries, &identity), 1);
      ASSERT_EQ(DPSaveInfo(&saver, path_.c_str()), 1);
      DPDisconnect(&saver, true);
    }
    ASSERT_NO_FATAL_FAILURE(EraseInfoMemory(sim, type));
    Morv_protocol restorer(log_);
    InstrumentIdentity identity;
    ASSERT_EQ(DPConnect(&restorer, sim.PortPath().c_str(), 2, kConnectTries, &identity), 1);
    if (report != nullptr) {
      EXPECT_EQ(RestoreSettingsFile(&restorer, path_.c_str(), newSerialNumber, report), 1);
    } else {
      ASSERT_EQ(DPRestoreInfo(&restorer, path_.c_str(), newSerialNumber), 1);
    }
    DPDisconnect(&restorer, true);
    *after = sim.Settings();
  }

  TempFolder folder_;
  std::string path_;
  MorvLog* log_ = nullptr;
};

// An LB-60 whose bytes take their real time at 9600 baud: an answer is on
// its way for some 10 to 30 ms. From 2.00 on it has a serial number, a
// contrast and a config too.
SimConfig LumiBarAtLineSpeed(const char* version) {
  SimConfig config;
  config.type = 8;
  config.version = version;
  config.settings = {{"adccal", "1.0187 -0.0042"}, {"loc", "Plot 17 North"}, {"x", "0.93"}, {"ext", "0.987"}};
  if (std::string(version) >= "2.00") {
    config.serialNumber = "LB-1187";
    config.settings["contr"] = "62";
    config.settings["config"] = "2010";
  }
  config.lineSpeed = true;
  return config;
}

// The LB-60's settings a collection kept, and those the instrument holds,
// under the shell's keys.
Settings KeptLumiBar(const Morv_protocol& protocol) {
  const InstrumentSettings& kept = protocol.settings;
  Settings settings{
      {"adccal", kept.adccal}, {"loc", kept.location}, {"x", kept.chai}, {"ext", kept.externalCalibration}};
  if (protocol.identity.version >= 200) {
    settings["sn"] = kept.serialNumber;
    settings["contr"] = std::to_string(kept.contrast);
    settings["config"] = kept.config;
  }
  return settings;
}

Settings HeldLumiBar(const SimInstrument& sim, const Morv_protocol& protocol) {
  Settings held;
  for (const auto& [key, value] : KeptLumiBar(protocol)) held[key] = sim.Setting(key);
  return held;
}

// A program killed right after it sent a command leaves the answer on its
// way; the next session must not take it for the answer to its own first
// command (nor every answer after that for the one after).
TEST_F(SettingsSim, AnswerLeftByAKilledProgramIsNobodysSetting) {
  for (const char* left : {"get -ext\r", "get -adccal\r", "set -loc Plot 17 North\r", "get -ver\r", "post\r"}) {
    SCOPED_TRACE(left);
    SimInstrument sim(LumiBarAtLineSpeed("2.00"));
    ASSERT_EQ(sim.Start(), 1) << sim.LastError();
    { SimClient(sim.PortPath()).Write(left); }
    Morv_protocol protocol(log_);
    InstrumentIdentity identity;
    ASSERT_EQ(DPConnect(&protocol, sim.PortPath().c_str(), 2, kConnectTries, &identity), 1);
    ASSERT_EQ(DPCollectInfo(&protocol), 1);
    EXPECT_EQ(KeptLumiBar(protocol), HeldLumiBar(sim, protocol));
    DPDisconnect(&protocol, true);
  }
}

// Bytes held back on the line for longer than a command waits make answers
// come late in the middle of a collection: it may fail, but what it keeps is
// every value under its own key.
TEST_F(SettingsSim, AnswersHeldBackOnTheLineNeverShiftTheBackup) {
  int kept = 0;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SimConfig config = LumiBarAtLineSpeed("2.00");
    config.seed = seed;
    config.faults.delayRate = 0.01;
    config.faults.delayMs = 1100;
    SimInstrument sim(config);
    ASSERT_EQ(sim.Start(), 1) << sim.LastError();
    Morv_protocol protocol(log_);
    InstrumentIdentity identity;
    if (DPConnect(&protocol, sim.PortPath().c_str(), 2, kConnectTries, &identity) != 1) continue;
    const int32_t status = DPCollectInfo(&protocol);
    if (protocol.settingsSaved) {
      ++kept;
      EXPECT_EQ(KeptLumiBar(protocol), HeldLumiBar(sim, protocol)) << "status " << status;
    }
    DPDisconnect(&protocol, true);
  }
  EXPECT_GT(kept, 0) << "the line let no collection through";
}

// The read-back after a restore gets the same proof: an instrument left with
// every value one key along reads back as right through a line one answer
// late, and must be found and put right instead.
TEST_F(SettingsSim, ReadBackCatchesAShiftALagWouldHide) {
  SimInstrument sim(LumiBarAtLineSpeed("1.50"));
  ASSERT_EQ(sim.Start(), 1) << sim.LastError();
  Morv_protocol protocol(log_);
  InstrumentIdentity identity;
  ASSERT_EQ(DPConnect(&protocol, sim.PortPath().c_str(), 2, kConnectTries, &identity), 1);
  ASSERT_EQ(DPCollectInfo(&protocol), 1);
  const Settings right = HeldLumiBar(sim, protocol);
  // Each setting of the reading order takes the value of the one after it,
  // the last the first's.
  const char* const order[] = {"adccal", "loc", "x", "ext"};
  for (size_t i = 0; i < std::size(order); ++i) {
    const std::string next = right.at(order[(i + 1) % std::size(order)]);
    const std::string command = std::string("set -") + order[i] + " " + next + "\r";
    char answer[32] = {};
    uint32_t length = sizeof answer;
    ASSERT_GT(DeviceCommand(&protocol.comm, command.c_str(), '>', 1000, answer, &length, nullptr), 0) << command;
  }
  ASSERT_NE(HeldLumiBar(sim, protocol), right);
  // The answer to "get -ext" (now adccal's value) is still on its way when
  // the read-back starts.
  ASSERT_EQ(DSWrite(&protocol.comm, "get -ext\r", 9, nullptr), 9);
  std::vector<std::string> differing;
  EXPECT_EQ(DPVerifyRestore(&protocol, &differing), 1);
  EXPECT_EQ(HeldLumiBar(sim, protocol), right);
  DPDisconnect(&protocol, true);
}

TEST_F(SettingsSim, LoggerComesBackWithANewSerialNumber) {
  SimConfig config;
  config.type = 3;
  config.version = "1.20";
  config.name = "NORTH7";
  config.serialNumber = "RK20-0042";
  config.settings = {{"w", "900"}, {"padc", "250"}, {"ports", "4 9 0 17 3"}, {"r", "2"},
                     {"data", "7"}, {"build", "B7781"},
                     {"adc30", "90 40 91 41 92 42 93 43 94 44 158"}};
  Settings before, after;
  SaveEraseRestore(config, "RK20-0043", &before, &after);
  before["sn"] = "RK20-0043";
  EXPECT_EQ(after, before);
}

TEST_F(SettingsSim, LumiBarComesBack) {
  SimConfig config;
  config.type = 8;
  config.version = "2.00";
  config.serialNumber = "LB-1187";
  config.settings = {{"adccal", "1.0102 -0.0031"}, {"loc", "Plot \"B\", row 4"}, {"x", "1.02"},
                     {"ext", "0.997"}, {"contr", "62"}, {"config", "2010"}};
  Settings before, after;
  SaveEraseRestore(config, nullptr, &before, &after);
  EXPECT_EQ(after, before);
}

TEST_F(SettingsSim, HandReadComesBackWithItsCalibrationList) {
  SimConfig config;
  config.type = 14;
  config.version = "1.30";
  config.name = "HAND9";
  config.settings = {{"contr", "35"},     {"adc15", "130 66 196"}, {"adc30", "120 60 180"},
                     {"cal 0", "0.1 1.1"}, {"cal 1", "0.2 1.2"},    {"cal 2", "0.3 1.3"},
                     {"cal 3", "0.4 1.4"}, {"units", "mV"}};
  Settings before, after;
  SaveEraseRestore(config, nullptr, &before, &after);
  // The build number is the firmware's own, never a user setting.
  before.erase("build");
  after.erase("build");
  EXPECT_EQ(after, before);
}

// Restored as an update does (the settings kept by the program, else read
// from the file), or by hand from the file (the command line's and the
// window's restore): every setting arrives, a logger's serial number and
// PADC too, and a new serial number with what follows from it; by hand,
// each is reported as written.
struct Comeback {
  const char* label;
  SimConfig config;
  const char* newSerialNumber;
  Settings changed;  // what differs from before afterwards
  bool byHand;
};

void PrintTo(const Comeback& c, std::ostream* os) { *os << c.label; }

const Comeback kComebacks[] = {
    {"Rk20WithANewSerialNumber", Rk20(), "RK20-0043", {{"sn", "RK20-0043"}}, false},
    {"Hydrova4WithANewSerialNumberAndItsConfig", Hydrova4(), "AC", {{"sn", "AC"}, {"config", "1001"}}, false},
    {"Rk20ByHand", Rk20(), nullptr, {}, true},
    {"Rk20ByHandWithANewSerialNumber", Rk20(), "RK20-0043", {{"sn", "RK20-0043"}}, true},
    {"Hydrova4ByHandWithANewSerialNumberAndItsConfig", Hydrova4(), "AC", {{"sn", "AC"}, {"config", "1001"}},
     true},
    {"Rk20At110ByHand", Rk20At110(), nullptr, {}, true},
};

class SettingsSimComeback : public SettingsSim, public ::testing::WithParamInterface<Comeback> {};

TEST_P(SettingsSimComeback, EverySettingArrives) {
  const Comeback& c = GetParam();
  Settings before, after;
  std::vector<RestoredSetting> report;
  ASSERT_NO_FATAL_FAILURE(
      SaveEraseRestore(c.config, c.newSerialNumber, &before, &after, c.byHand ? &report : nullptr));
  for (const auto& [key, value] : c.changed) before[key] = value;
  EXPECT_EQ(after, before);
  if (!c.byHand) return;
  EXPECT_EQ(folder_.Read("log.txt").find("failed"), std::string::npos) << folder_.Read("log.txt");
  ASSERT_FALSE(report.empty());
  for (const RestoredSetting& setting : report) {
    EXPECT_TRUE(setting.written) << setting.key << "=\"" << setting.wanted << "\", the instrument has \""
                                 << setting.found << "\"";
    if (setting.key == "sn" || setting.key == "config") {
      EXPECT_EQ(setting.wanted, before.at(setting.key)) << setting.key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Restore, SettingsSimComeback, ::testing::ValuesIn(kComebacks),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
