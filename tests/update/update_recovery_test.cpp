// Runs that recover: an interrupted update finished by a second run, the
// repair-mode paths, and the settings file kept when a restore fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "by_label.h"
#include "settings_file_trailer.h"
#include "update_bench.h"

namespace fs = std::filesystem;

namespace {

using UpdateRecovery = UpdateBench;
using Settings = std::map<std::string, std::string>;

// An LB-60 with settings of its own (and a serial number from 2.00 on).
SimConfig LumiBar(const char* version) {
  SimConfig config;
  config.version = version;
  config.serialNumber = "LB-0077";
  config.settings = {{"loc", "48.85 2.35 Field 7"}, {"ext", "1.07"}, {"adccal", "1.0031 -0.0012"}, {"x", "0.93"}};
  if (std::string(version) >= "2.00") config.settings["contr"] = "40";
  return config;
}

// A first run stopped by a fault of the instrument, the power cycled, then a
// second run as the user starts it (every question answered OK).
struct Interruption {
  const char* label;
  const char* version;
  std::function<void(SimFaults&)> fault;
  UpdateStep firstStop;  // where the first run failed
  std::function<void(SimFaults&)> secondFault;  // the instrument's fault in the second run
  bool secondRepair = false;
  const char* secondShows = nullptr;  // the title of a box of the second run
  bool secondAsks = false;            // that box is a question
};

class InterruptedRun : public UpdateBench, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedRun, SecondRunEndsWithEveryOriginalSetting) {
  const Interruption& c = GetParam();
  SimConfig config = LumiBar(c.version);
  c.fault(config.faults);
  StartInstrument(config);
  const Settings original = sim_->Settings();

  EXPECT_LT(Run(), 0);
  EXPECT_EQ(outcome_.failedStep, c.firstStop);
  ASSERT_TRUE(fs::exists(outcome_.settingsFile));

  if (!sim_->Running()) {
    ASSERT_EQ(sim_->PowerOn(), 1) << sim_->LastError();
  }
  if (c.secondFault) {
    SimConfig again = config;
    again.faults = SimFaults{};
    c.secondFault(again.faults);
    StartInstrument(again);
  }
  view_ = RecordingView{};
  request_.repairMode = c.secondRepair;
  EXPECT_EQ(Run(), 1) << LogText();
  if (c.secondShows != nullptr) {
    const auto shown = std::find_if(view_.boxes.begin(), view_.boxes.end(),
                                    [&](const RecordedBox& box) { return box.title == c.secondShows; });
    ASSERT_NE(shown, view_.boxes.end()) << testing::PrintToString(view_.Titles());
    EXPECT_EQ(shown->question, c.secondAsks) << shown->text;
  }
  EXPECT_FALSE(outcome_.restoreFailed);
  EXPECT_FALSE(outcome_.settingsFileKept);
  EXPECT_FALSE(fs::exists(outcome_.settingsFile)) << "every setting went back, so its file went too";
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_TRUE(sim_->CodeGood());
  const Settings now = sim_->Settings();
  for (const auto& [key, value] : original) {
    auto found = now.find(key);
    EXPECT_TRUE(found != now.end() && found->second == value)
        << key << ": \"" << value << "\" became \"" << (found == now.end() ? "(none)" : found->second) << "\"";
  }
}

const Interruption kInterruptions[] = {
    {"CutAfterTheVectors", "1.50", [](SimFaults& f) { f.dieAt = "vectors"; }, UpdateStep::kVectors, nullptr, false,
     "Unfinished Update"},
    {"CutDuringTheRestartOfAnInstrumentOn200", "2.00", [](SimFaults& f) { f.dieAt = "reboot"; },
     UpdateStep::kReconnect, nullptr, false, "Unfinished Update"},
    {"CutAfterTheInfoErase", "2.00", [](SimFaults& f) { f.dieAt = "info-erase"; }, UpdateStep::kEraseInfo, nullptr,
     false, "Unfinished Update"},
    // INFO erased, old code intact: the instrument gives no setting at all;
    // the run takes them all from the file instead of refusing forever.
    {"CutAfterTheInfoEraseOfA150", "1.50", [](SimFaults& f) { f.dieAt = "info-erase"; }, UpdateStep::kEraseInfo,
     nullptr, false, "Unfinished Update"},
    // The erased instrument gives only part of its settings; the one it can't
    // give at all comes from the file too.
    {"RepairRunThatCannotReadOneSettingOfAnErasedInstrument", "2.00", [](SimFaults& f) { f.dieAt = "vectors"; },
     UpdateStep::kVectors, [](SimFaults& f) { f.errorCommand = "get -ext"; }, true, "Unfinished Update"},
    // The instrument still has its settings but one can't be read: the run
    // offers that one from the backup an earlier run (that erased nothing) left.
    {"RepairRunThatCannotReadOneSettingGoesOn", "2.00", [](SimFaults& f) { f.refuseLoader = true; },
     UpdateStep::kStartLoader, [](SimFaults& f) { f.errorCommand = "get -ext"; }, true, "Kept Settings", true},
};

INSTANTIATE_TEST_SUITE_P(Update, InterruptedRun, ::testing::ValuesIn(kInterruptions), ByLabel());

// The first run dies mid-upload; the instrument comes back in its loader with
// its INFO memory erased; the second run finds the loader listening, uploads
// again and restores every setting from the file the first run left.
TEST_F(UpdateRecovery, SecondRunFinishesAnInterruptedUpdate) {
  SimConfig config = LumiBar150();
  config.faults.dieAfterFrame = 200;
  StartInstrument(config);
  const auto settingsBefore = sim_->Settings();
  port_.clock().SetDate(1796738587);  // 8 December 2026 14:03:07 UTC
  port_.clock().SetZoneOffset(-(3 * 3600 + 1800));

  EXPECT_LT(Run(), 0);
  ASSERT_TRUE(fs::exists(outcome_.settingsFile));
  // The file's record tells when the run began, in the local time of the run's clock.
  EXPECT_EQ(InspectSettingsFile(8, TempFolder::ReadFile(outcome_.settingsFile)).record.began, "2026-12-08 10:33:07");
  ASSERT_EQ(sim_->PowerOn(), 1);
  EXPECT_TRUE(sim_->InLoader());
  EXPECT_TRUE(sim_->Settings().empty());

  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  for (const auto& [key, value] : settingsBefore) EXPECT_EQ(sim_->Setting(key), value) << key;
  // Recovery path: no battery check, no settings save, the bar jumps 2 -> 6.
  EXPECT_EQ(std::vector<int32_t>(view_.positions.begin(), view_.positions.begin() + 3),
            (std::vector<int32_t>{0, 2, 6}));
  EXPECT_FALSE(view_.ShowedStatus("Saving settings for this LumiBar LB-60..."));
  EXPECT_EQ(view_.Titles(), std::vector<std::string>{"Please Calibrate Your LB-60"});
  EXPECT_FALSE(fs::exists(outcome_.settingsFile));
}

TEST_F(UpdateRecovery, LoaderWithoutSettingsFileStillUpdates) {
  SimConfig config = LumiBar150();
  config.faults.dieAt = "erase:2";
  StartInstrument(config);
  EXPECT_LT(Run(), 0);
  EXPECT_EQ(outcome_.failedStep, UpdateStep::kEraseFlash);
  ASSERT_EQ(sim_->PowerOn(), 1);
  fs::remove(outcome_.settingsFile);

  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  // Not a whole update: the front ends say the settings could not go back,
  // and that no file is left to hold them.
  EXPECT_TRUE(outcome_.restoreFailed);
  EXPECT_FALSE(outcome_.settingsFileKept);
  EXPECT_EQ(view_.Titles(),
            (std::vector<std::string>{"Settings Error", "Settings Error", "Please Calibrate Your LB-60"}));
  EXPECT_NE(view_.boxes[0].text.find("couldn't find the settings file"), std::string::npos);
  EXPECT_NE(view_.boxes[1].text.find("[Error -102]"), std::string::npos);
  EXPECT_EQ(view_.statuses.back().rfind("Successfully updated firmware in ", 0), 0u);
}

TEST_F(UpdateRecovery, UnreadableSettingsFileIsReportedWithItsCode) {
  SimConfig config = LumiBar150();
  config.faults.dieAt = "erase:2";
  StartInstrument(config);
  EXPECT_LT(Run(), 0);
  ASSERT_EQ(sim_->PowerOn(), 1);
  // Something that can't be read as a file stands where the settings were.
  fs::remove(outcome_.settingsFile);
  fs::create_directory(outcome_.settingsFile);

  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(view_.Titles(), (std::vector<std::string>{"Settings Error", "Please Calibrate Your LB-60"}));
  EXPECT_NE(view_.boxes[0].text.find("failed to read the settings file for your LumiBar LB-60."),
            std::string::npos);
  EXPECT_NE(view_.boxes[0].text.find("\n\nError: -106"), std::string::npos) << view_.boxes[0].text;
}

// Repair mode: the settings can't be read, the user goes on, and only the new
// serial number is written; the data are kept as asked.
TEST_F(UpdateRecovery, RepairModeWritesOnlyTheNewSerialNumber) {
  SimConfig config = LumiBar150();
  config.faults.errorCommand = "get -ext";
  StartInstrument(config);
  request_.repairMode = true;
  request_.keepData = true;
  request_.newSerial = "LB-0042";
  view_.newSerial = "LB-0042";
  const int records = sim_->DataRecords();

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_.Titles(),
            (std::vector<std::string>{"Settings Retrieve Error", "Please Calibrate Your LB-60"}));
  EXPECT_EQ(sim_->Setting("sn"), "LB-0042");
  EXPECT_EQ(sim_->Setting("loc"), "");
  EXPECT_EQ(sim_->DataRecords(), records);
  EXPECT_FALSE(view_.ShowedStatus("Erasing old data..."));
  EXPECT_TRUE(outcome_.settingsSkipped);
  EXPECT_TRUE(view_.newSerial.empty());
}

// Repair mode: one setting is refused, the user goes on, and the settings
// that were read are still kept and restored.
TEST_F(UpdateRecovery, RepairModeKeepsTheSettingsItCouldRead) {
  SimConfig config = LumiBar150();
  config.faults.errorCommand = "get -loc";
  StartInstrument(config);
  request_.repairMode = true;

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_.Titles(),
            (std::vector<std::string>{"Settings Retrieve Error", "Please Calibrate Your LB-60"}));
  EXPECT_FALSE(outcome_.settingsSkipped);
  EXPECT_EQ(outcome_.notSaved, std::vector<std::string>{"location"});
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_EQ(sim_->Setting("x"), "0.93");
  EXPECT_EQ(sim_->Setting("ext"), "1.07");
  EXPECT_EQ(sim_->Setting("loc"), "");
}

// A restore that fails leaves the settings that did not reach the instrument
// in the settings file, and the log says where.
TEST_F(UpdateRecovery, FailedRestoreKeepsTheSettingsFile) {
  SimConfig config = LumiBar150();
  config.faults.errorCommand = "set -loc";
  StartInstrument(config);

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Settings Error", "Please Calibrate Your LB-60"}));
  EXPECT_NE(view_.boxes[0].text.find("failed to restore some of the settings"), std::string::npos);
  EXPECT_TRUE(outcome_.settingsFileKept);
  EXPECT_FALSE(outcome_.restoreComplete);
  ASSERT_TRUE(fs::exists(outcome_.settingsFile));
  EXPECT_NE(LogText().find("Settings file kept for a later restore: " + outcome_.settingsFile), std::string::npos);
}

}  // namespace
