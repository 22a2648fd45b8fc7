// Save and restore against the instrument simulator: the settings are saved,
// the instrument's INFO memory is erased through its loader, and a fresh
// protocol object (as after a program restart) restores them from the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "dp_settings.h"
#include "identification.h"
#include "sim_client.h"
#include "sim_instrument.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using Settings = std::map<std::string, std::string>;

namespace {

// Erases every INFO segment of the instrument through its loader, as an
// update does, then cuts the power and powers it up again into its firmware.
void EraseInfoMemory(SimInstrument& sim, int type) {
  const IdentificationRow& row = IdentificationRowFor(type);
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
  // returns the instrument's settings before and after.
  void SaveEraseRestore(SimConfig config, const char* newSerialNumber, Settings* before,
                        Settings* after) {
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
    ASSERT_EQ(DPRestoreInfo(&restorer, path_.c_str(), newSerialNumber), 1);
    DPDisconnect(&restorer, true);
    *after = sim.Settings();
  }

  TempFolder folder_;
  std::string path_;
  MorvLog* log_ = nullptr;
};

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

TEST_F(SettingsSim, Hydrova4ComesBackWithANewSerialNumberAndItsConfig) {
  SimConfig config;
  config.type = 15;
  config.version = "1.00";
  config.serialNumber = "AB";
  config.settings = {{"config", "1000"}, {"user 2", "Greenhouse"}, {"eqn 3", "y=0.5*x"},
                     {"tadj", "0.75"}};
  Settings before, after;
  SaveEraseRestore(config, "AC", &before, &after);
  before["sn"] = "AC";
  before["config"] = "1001";
  EXPECT_EQ(after, before);
}

}  // namespace
