// Kept settings go back only into the instrument they came from: runs that
// meet a file of another instrument of the model, a backup of a run that
// erased nothing, a damaged file, or another instrument after the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "by_label.h"
#include "comm_session.h"
#include "kept_settings.h"
#include "morv_protocol.h"
#include "setting_items.h"
#include "update_bench.h"

namespace fs = std::filesystem;

namespace {

// A second LB-60 1.50 with settings of its own.
SimConfig OtherLumiBar() {
  SimConfig config = LumiBar150();
  config.settings = {{"loc", "Greenhouse 3"}, {"x", "0.71"}, {"ext", "0.99"}};
  return config;
}

class KeptSettings : public UpdateBench {
 protected:
  // Starts the instrument of stateName (a fresh one the first time, after a
  // power cut the next), as if its cable were plugged into the port.
  void Plug(const std::string& stateName, SimConfig config) {
    config.stateFile = (folder_.path() / stateName).string();
    StartInstrument(config);
  }
  // Cuts the power during the flash erase of a run.
  int32_t RunCutInTheErase() {
    view_ = RecordingView{};
    return Run();
  }
  void ExpectSettings(const std::map<std::string, std::string>& expected) {
    for (const auto& [key, value] : expected) EXPECT_EQ(sim_->Setting(key), value) << key;
  }
  void SendToShell(const char* command) {
    ASSERT_GT(DPConnect(protocol_.get(), request_.port.c_str(), kBaudCode9600, kConnectTries, &identity_), 0);
    char answer[64];
    uint32_t length = sizeof answer;
    uint32_t elapsed = 0;
    ASSERT_GE(DeviceCommand(&protocol_->comm, command, '>', 1000, answer, &length, &elapsed), 0);
    DPDisconnect(protocol_.get(), false);
  }
  std::vector<std::string> SettingsFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 13 && name.substr(name.size() - 13) == ".settings.txt") files.push_back(name);
    }
    return files;
  }
};

// Two LB-60s (no serial numbers) cut in the erase one after the other on one
// port: each loader run gets its own settings or asks, never the other's.
TEST_F(KeptSettings, TwoInstrumentsCutInTheEraseEachGetTheirOwn) {
  SimConfig first = LumiBar150();
  first.faults.dieAt = "erase:2";
  SimConfig second = OtherLumiBar();
  second.faults.dieAt = "erase:2";
  Plug("first.state", first);
  ASSERT_LT(RunCutInTheErase(), 0);
  const std::string firstFile = outcome_.settingsFile;
  Plug("second.state", second);
  ASSERT_LT(RunCutInTheErase(), 0);
  const std::string secondFile = outcome_.settingsFile;
  ASSERT_NE(firstFile, secondFile) << "the second run must not take the first one's file";
  EXPECT_EQ(outcome_.otherInstrumentFile, firstFile);

  // Both wait in their loaders; two pending files on this port: nobody can
  // tell which is whose, so the run stops before anything is erased.
  first.faults.dieAt.clear();
  second.faults.dieAt.clear();
  Plug("second.state", second);
  ASSERT_TRUE(sim_->InLoader());
  view_ = RecordingView{};
  EXPECT_LT(Run(), 0);
  ASSERT_FALSE(view_.boxes.empty());
  EXPECT_EQ(view_.boxes.back().title, "Kept Settings");
  EXPECT_NE(view_.boxes.back().text.find(firstFile), std::string::npos);
  EXPECT_NE(view_.boxes.back().text.find(secondFile), std::string::npos);
  EXPECT_TRUE(fs::exists(firstFile));
  EXPECT_TRUE(fs::exists(secondFile));

  // The user names the second one's file.
  request_.chosenSettingsFile = secondFile;
  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  ExpectSettings(OtherLumiBar().settings);
  EXPECT_FALSE(fs::exists(secondFile));
  EXPECT_TRUE(fs::exists(firstFile));

  // The first one's file is now the only pending one of this port.
  request_.chosenSettingsFile.clear();
  Plug("first.state", first);
  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  ExpectSettings(LumiBar150().settings);
  EXPECT_FALSE(fs::exists(firstFile));
}

// An LB-60 whose update left a setting unrestored keeps its file; another
// LB-60 updated next takes nothing from it, and the first one's next run does.
TEST_F(KeptSettings, FileOfAnUnfinishedRestoreStaysWithItsInstrument) {
  SimConfig first = LumiBar150();
  first.faults.errorCommand = "set -loc";
  Plug("first.state", first);
  EXPECT_EQ(Run(), 1);
  ASSERT_TRUE(outcome_.settingsFileKept);
  const std::string firstFile = outcome_.settingsFile;

  SimConfig second = OtherLumiBar();
  second.settings["loc"] = "";
  Plug("second.state", second);
  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(sim_->Setting("loc"), "");
  ExpectSettings({{"x", "0.71"}, {"ext", "0.99"}});
  EXPECT_TRUE(fs::exists(firstFile));
  EXPECT_NE(outcome_.settingsFile, firstFile);

  first.faults.errorCommand.clear();
  Plug("first.state", first);
  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  ExpectSettings(LumiBar150().settings);
  EXPECT_EQ(outcome_.unfinishedFile, firstFile);
}

// A run stopped before any erase leaves a backup, not a pending restore: what
// the owner changes afterwards stays changed, whether the file's record names
// the instrument by its serial number (2.00) or not (1.50).
struct BackupCase {
  const char* label;
  const char* version;
  const char* change;  // at the instrument's shell, between the runs
  const char* key;
  const char* value;  // what the change made it
};

class KeptBackup : public KeptSettings, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(KeptBackup, OfARunThatErasedNothingIsNotRestored) {
  const BackupCase& c = GetParam();
  SimConfig config = LumiBar150();
  config.version = c.version;
  config.serialNumber = "LB-0077";
  config.faults.refuseLoader = true;
  StartInstrument(config);
  EXPECT_LT(Run(), 0);
  EXPECT_EQ(outcome_.failedStep, UpdateStep::kStartLoader);
  ASSERT_TRUE(outcome_.settingsFileKept);

  config.faults.refuseLoader = false;
  StartInstrument(config);
  SendToShell(c.change);
  std::map<std::string, std::string> expected = sim_->Settings();
  ASSERT_EQ(expected[c.key], c.value);
  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  ExpectSettings(expected);
  EXPECT_TRUE(outcome_.unfinishedFile.empty());
  const std::vector<std::string> titles = view_.Titles();
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "Unfinished Update"), titles.end()) << "nothing was lost";
}

const BackupCase kBackups[] = {
    {"WithoutSerialNumber", "1.50", "set -x 0\r", "x", "0"},
    {"WithSerialNumber", "2.00", "set -loc Moved 3\r", "loc", "Moved 3"},
};
INSTANTIATE_TEST_SUITE_P(KeptSettings, KeptBackup, ::testing::ValuesIn(kBackups), ByLabel());

// A file another LB-60 left under the model's name is neither read nor
// moved; this one's settings go to a file of its own, which goes when they
// are back.
TEST_F(KeptSettings, FileOfAnotherInstrumentIsLeftAlone) {
  SimConfig config = LumiBar150();
  config.version = "2.00";
  config.serialNumber = "LB-0077";
  StartInstrument(config);
  const std::map<std::string, std::string> original = sim_->Settings();
  const std::string other =
      "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\ntype=\"LB60\"\r\nsn=\"OTHER-9\"\r\n"
      "location=\"Elsewhere\"\r\nextCal=\"2.22\"\r\n";
  const std::string modelFile = folder_.Write("LumiBar LB-60.settings.txt", other);

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_EQ(sim_->Settings(), original);
  EXPECT_EQ(folder_.Read("LumiBar LB-60.settings.txt"), other);
  EXPECT_EQ(outcome_.otherInstrumentFile, modelFile);
  ASSERT_FALSE(view_.notes.empty());
  EXPECT_NE(view_.notes.front().find("belongs to another LumiBar LB-60"), std::string::npos) << view_.notes.front();
  EXPECT_FALSE(outcome_.settingsFileKept);
  EXPECT_EQ(SettingsFiles(), std::vector<std::string>{"LumiBar LB-60.settings.txt"})
      << "this run's own file is gone";
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    EXPECT_NE(entry.path().extension(), ".lock") << entry.path() << " was left";
  }
}

// A kept file cut in the middle of a line: what is sound goes back, the rest
// is named, the file stays, and the run does not count as a full restore.
TEST_F(KeptSettings, DamagedKeptFileRestoresWhatIsSoundAndStays) {
  SimConfig config = LumiBar150();
  config.faults.dieAt = "erase:2";
  StartInstrument(config);
  const std::string adccal = sim_->Setting("adccal");
  ASSERT_FALSE(adccal.empty());
  ASSERT_LT(Run(), 0);
  const std::string file = outcome_.settingsFile;
  std::string text = folder_.Read(fs::path(file).filename().string());
  const size_t location = text.find("location=\"");
  ASSERT_NE(location, std::string::npos);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, location + 14);

  // The cut took the file's record with it: only the user can say whose it is.
  config.faults.dieAt.clear();
  StartInstrument(config);
  view_ = RecordingView{};
  EXPECT_LT(Run(), 0);
  EXPECT_EQ(view_.boxes.back().title, "Kept Settings");
  EXPECT_TRUE(sim_->InLoader());
  view_ = RecordingView{};
  view_.keptChoice = 0;
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(outcome_.restoreFailed);
  EXPECT_FALSE(outcome_.restoreComplete);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(sim_->Setting("loc"), "");  // never the cut "48.8"
  EXPECT_EQ(sim_->Setting("adccal"), adccal);
  EXPECT_NE(LogText().find("is damaged: location"), std::string::npos);
}

// Another LB-60 plugged in during the restart wait: nothing of the first one's
// goes into it, its data stay, and the first one's file stays.
class SwapView : public RecordingView {
 public:
  std::function<void()> atRestart;
  void SetProgress(int32_t to) override {
    RecordingView::SetProgress(to);
    if (to == 92 && atRestart) std::exchange(atRestart, nullptr)();
  }
};

TEST_F(KeptSettings, AnotherInstrumentAfterTheRestartGetsNothing) {
  Plug("first.state", LumiBar150());
  SwapView view;
  view.atRestart = [this] { Plug("second.state", OtherLumiBar()); };
  request_.view = &view;
  request_.settingsFile = (folder_.path() / (request_.instrumentName + ".settings.txt")).string();
  outcome_ = RunUpdate({log_, protocol_.get(), loader_.get()}, request_, &identity_);
  EXPECT_LT(outcome_.result, 0);
  ExpectSettings(OtherLumiBar().settings);
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 1.50");
  EXPECT_TRUE(outcome_.settingsFileKept);
  ASSERT_FALSE(view.boxes.empty());
  EXPECT_NE(view.boxes.back().text.find("may be another instrument"), std::string::npos);
}

}  // namespace

namespace {

// An LB-60 left in its loader with its settings pending, and a TQ image: the
// pending file names the model, and nothing is erased for another one's image.
TEST_F(KeptSettings, ImageOfAnotherModelIsRefusedForAPendingInstrument) {
  SimConfig config = LumiBar150();
  config.faults.dieAt = "erase:2";
  StartInstrument(config);
  ASSERT_LT(Run(), 0);
  const std::string file = outcome_.settingsFile;
  config.faults.dieAt.clear();
  StartInstrument(config);
  ASSERT_TRUE(sim_->InLoader());
  const uint8_t before = sim_->FlashByte(0x4000);

  UseImage("TQ 2-00.txt", 200);
  request_.repairMode = true;
  view_ = RecordingView{};
  EXPECT_LT(Run(), 0);
  ASSERT_FALSE(view_.boxes.empty());
  EXPECT_NE(view_.boxes.back().text.find("was being updated as a LumiBar LB-60"), std::string::npos)
      << view_.boxes.back().text;
  EXPECT_EQ(sim_->FlashByte(0x4000), before);
  EXPECT_TRUE(fs::exists(file));
}

KeptSettingsFile Kept(RunStage stage, const char* serial, const char* port, const char* location) {
  KeptSettingsFile kept;
  kept.typeCode = 8;
  kept.record = {port, serial, "LB60 1.50", "LB60 2.00", "2026-12-13 10:00:00", stage};
  StoreSettingText(kept.content.settings.serialNumber, serial);
  StoreSettingText(kept.content.settings.location, location);
  kept.content.collectedFlags = kSetSerialNumber | kSetLocation;
  return kept;
}

InstrumentAtHand AtHand(const char* serial, const char* port, const char* firmware, const char* location) {
  InstrumentAtHand here;
  here.port = port;
  here.typeCode = 8;
  here.firmware = firmware;
  StoreSettingText(here.settings.settings.serialNumber, serial);
  StoreSettingText(here.settings.settings.location, location);
  here.settings.collectedFlags = kSetSerialNumber | kSetLocation;
  return here;
}

// What proves a kept file to be the instrument's, and what shows it is not.
TEST(KeptSettingsMatch, ProvenOnlyByWhatTheRunRecorded) {
  struct Case {
    const char* what;
    KeptSettingsFile kept;
    InstrumentAtHand here;
    KeptMatch expected;
  };
  const Case cases[] = {
      {"same serial number, settings lost", Kept(RunStage::kErasing, "AAA1", "p1", "Field 7"),
       AtHand("AAA1", "p2", "LB60 2.00", ""), KeptMatch::kProven},
      {"other serial number", Kept(RunStage::kErasing, "AAA1", "p1", "Field 7"),
       AtHand("BBB2", "p1", "LB60 2.00", ""), KeptMatch::kOther},
      {"same serial number, a setting of its own", Kept(RunStage::kErasing, "AAA1", "p1", "Field 7"),
       AtHand("AAA1", "p1", "LB60 2.00", "Plot 9"), KeptMatch::kOther},
      {"no serial, same port, runs the image written", Kept(RunStage::kErasing, "", "p1", "Field 7"),
       AtHand("", "p1", "LB60 2.00", ""), KeptMatch::kProven},
      {"no serial, same port, runs what it ran", Kept(RunStage::kErasing, "", "p1", "Field 7"),
       AtHand("", "p1", "LB60 1.50", ""), KeptMatch::kProven},
      {"no serial, same port, runs something else", Kept(RunStage::kErasing, "", "p1", "Field 7"),
       AtHand("", "p1", "LB60 1.40", ""), KeptMatch::kUnproven},
      {"no serial, another port", Kept(RunStage::kErasing, "", "p1", "Field 7"), AtHand("", "p2", "LB60 2.00", ""),
       KeptMatch::kUnproven},
      {"no serial, the setting restored already", Kept(RunStage::kErasing, "", "p1", "Field 7"),
       AtHand("", "p1", "LB60 2.00", "Field 7"), KeptMatch::kProven},
      {"a run that erased nothing", Kept(RunStage::kSaved, "AAA1", "p1", "Field 7"),
       AtHand("AAA1", "p1", "LB60 1.50", ""), KeptMatch::kBackup},
      {"a backup, settings changed since", Kept(RunStage::kSaved, "AAA1", "p1", "Field 7"),
       AtHand("AAA1", "p1", "LB60 1.50", "Plot 9"), KeptMatch::kBackup},
      {"a backup without serial numbers, other settings", Kept(RunStage::kSaved, "", "p1", "Field 7"),
       AtHand("", "p1", "LB60 1.50", "Plot 9"), KeptMatch::kOther},
      {"no record", Kept(RunStage::kUnknown, "", "", "Field 7"), AtHand("", "p1", "LB60 2.00", ""),
       KeptMatch::kUnproven},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchKeptFile(c.kept, c.here), c.expected) << c.what;
}

}  // namespace
