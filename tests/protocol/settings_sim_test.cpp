// Save and restore against the instrument simulator: the settings are saved,
// the instrument's INFO memory is erased through its loader, and a fresh
// protocol object (as after a program restart) restores them from the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "dp_settings.h"
#include "identification.h"
#include "morv_serial.h"
#include "sim_instrument.h"

namespace fs = std::filesystem;
using Settings = std::map<std::string, std::string>;

namespace {

// Sends text and returns what arrives up to wait (or the time-out).
std::string Exchange(MorvSerial* port, const std::string& text, char wait) {
  uint32_t written = 0;
  EXPECT_EQ(DSWrite(port, text.data(), static_cast<uint32_t>(text.size()), &written),
            static_cast<int32_t>(text.size()));
  DSWait(port, 2000, wait);
  char reply[256] = {};
  uint32_t count = 0;
  DSRead(port, reply, sizeof reply - 1, &count);
  return std::string(reply, count);
}

// A loader frame: letter, payload, "." and the checksum, carriage return.
std::string Frame(char letter, const std::string& payload) {
  int sum = '.' + static_cast<signed char>(letter);
  for (char c : payload) sum += static_cast<signed char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%04X", sum % 0xFFFF);
  return letter + payload + "." + checksum + "\r";
}

// Erases every INFO segment of the instrument through its loader, as an
// update does, then cuts the power and powers it up again into its firmware.
void EraseInfoMemory(SimInstrument& sim, int type) {
  const IdentificationRow& row = IdentificationRowFor(type);
  MorvSerial port;
  ASSERT_EQ(DSOpen(&port, sim.PortPath().c_str(), 9600), 1);
  if (row.accessLogin) {
    ASSERT_NE(Exchange(&port, "login *7302\r", '>').find("OK"), std::string::npos);
  }
  ASSERT_NE(Exchange(&port, "boot ZFGV\r", '\r').find("OK"), std::string::npos);
  DSDelay(50);
  ASSERT_GE(DSHostBaud(&port, row.loaderBaud), 0);
  ASSERT_EQ(Exchange(&port, "\r", '$'), "$");
  ASSERT_EQ(Exchange(&port, "P", '#'), "#");
  for (uint32_t segment = 0; segment < row.infoSegments; ++segment) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", row.infoStart + segment * row.infoSegmentSize);
    ASSERT_EQ(Exchange(&port, Frame('X', address), '\r'), "+\r");
  }
  DSClose(&port);
  ASSERT_TRUE(sim.InfoErased());
  sim.PowerCut();
  ASSERT_EQ(sim.PowerOn(), 1);
  ASSERT_TRUE(sim.Settings().empty());
}

class SettingsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("morv-settings-sim-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "instrument.settings.txt").string();
    log_ = ErrorLogOpen((dir_ / "log.txt").string().c_str(), LOG_VERBOSE, true);
  }
  void TearDown() override {
    ErrorLogClose(log_);
    fs::remove_all(dir_);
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

  fs::path dir_;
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
