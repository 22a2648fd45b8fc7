// A kept settings file written into an instrument by hand: what arrives, what
// the view shows while and after it talks to the instrument, and the files
// and instruments it refuses with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "morv_serial.h"
#include "morv_status.h"
#include "restore_run.h"
#include "settings_backup.h"
#include "update_bench.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeptLocation = "48.85 2.35 Field 7";
constexpr const char* kOtherLocation = "Somewhere else";
constexpr const char* kIdleConnectText = "You may disconnect your LumiBar LB-60 now.";

// Notes the controls and the connect line as they were while the restore
// talked to the instrument (it repaints the view once before it connects).
class WatchingView : public RecordingView {
 public:
  void Refresh() override {
    RecordingView::Refresh();
    enabledWhileBusy = enabled;
    connectWhileBusy = connectText;
  }
  std::map<ViewControl, bool> enabledWhileBusy;
  std::string connectWhileBusy;
};

class RestoreRun : public UpdateBench {
 protected:
  // An LB-60 on 2.00, which keeps a serial number.
  static SimConfig LumiBar200() {
    SimConfig config = LumiBar150();
    config.version = "2.00";
    return config;
  }

  // The settings of one LB-60 kept in a dated backup, as the window offers it.
  void SetUp() override {
    UpdateBench::SetUp();
    StartInstrument(LumiBar200());
    keptFile_ = folder_.Path("LumiBar LB-60.settings.20240131-101500.txt");
    ASSERT_GT(DPConnect(protocol_.get(), sim_->PortPath().c_str(), kBaudCode9600, kConnectTries, &identity_), 0);
    ASSERT_EQ(DPSaveInfo(protocol_.get(), keptFile_.c_str()), 1);
    DPDisconnect(protocol_.get(), true);
    restore_.caption = request_.caption;
    restore_.instrumentName = request_.instrumentName;
    restore_.settingsFile = keptFile_;
  }

  // The window as a restore finds it after an update, with no port listed.
  void ResetView() {
    restoreView_ = WatchingView{};
    restoreView_.connectText = kIdleConnectText;
    restoreView_.enabled[ViewControl::kStartButton] = false;
  }

  // Another LB-60 on the port, whose location differs from the file's;
  // refused: a command it answers with ERROR.
  void StartOtherInstrument(const std::string& refused = {}) {
    SimConfig other = LumiBar200();
    other.stateFile = folder_.Path("other" + std::to_string(++instruments_) + ".state");
    other.settings["loc"] = kOtherLocation;
    other.settings["x"] = "0.50";
    other.faults.errorCommand = refused;
    StartInstrument(other);
    restore_.port = request_.port;
    restore_.portLabel = request_.portLabel;
  }

  RestoreOutcome Restore() {
    restore_.view = &restoreView_;
    return RunRestore({log_, protocol_.get(), nullptr}, restore_);
  }

  // The window is given back as the restore found it.
  void ExpectIdleAsBefore() const {
    EXPECT_FALSE(restoreView_.statusVisible);
    EXPECT_EQ(restoreView_.connectText, kIdleConnectText);
    EXPECT_EQ(restoreView_.cursor, ViewCursor::kNormal);
    EXPECT_FALSE(restoreView_.enabled.at(ViewControl::kStartButton));
    for (ViewControl control : {ViewControl::kCloseButton, ViewControl::kUpdateFirmwareItem, ViewControl::kPortList,
                                ViewControl::kRunSettings}) {
      EXPECT_TRUE(restoreView_.ControlEnabled(control)) << static_cast<int>(control);
    }
  }

  WatchingView restoreView_;
  int instruments_ = 0;
  RestoreRequest restore_;
  std::string keptFile_;
};

TEST_F(RestoreRun, WritesTheFileAndTellsEachSetting) {
  struct Case {
    const char* label;
    const char* refused;    // a command the instrument answers with ERROR
    const char* newSerial;  // typed in the window, or --new-serial
    int32_t status;
    const char* title;
    int32_t kind;
    const char* line;       // of the box
    const char* location;   // the instrument's afterwards
  };
  const Case cases[] = {
      {"every setting", "", "", 1, "Settings Restored", kMessageInformation,
       "written: location = \"48.85 2.35 Field 7\"", kKeptLocation},
      {"a new serial number", "", "LB60-0777", 1, "Settings Restored", kMessageInformation,
       "written: sn = \"LB60-0777\"", kKeptLocation},
      {"a setting refused", "set -loc", "", kPartial, "Settings Restore Error", kMessageWarning,
       "FAILED: location = \"48.85 2.35 Field 7\" (the instrument has \"Somewhere else\")", kOtherLocation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartOtherInstrument(c.refused);
    restore_.newSerial = c.newSerial;
    ResetView();
    restoreView_.newSerial = c.newSerial;

    const RestoreOutcome outcome = Restore();

    EXPECT_EQ(outcome.end, RestoreEnd::kRestored);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.instrument, "LumiBar LB-60");
    EXPECT_EQ(sim_->Setting("loc"), c.location);
    EXPECT_EQ(sim_->Setting("x"), "0.93");
    if (*c.newSerial != '\0') {
      EXPECT_EQ(sim_->Setting("sn"), c.newSerial);
    }
    // A new serial number goes into one instrument only.
    EXPECT_EQ(restoreView_.serialCleared, *c.newSerial != '\0' && c.status > 0);
    ASSERT_EQ(restoreView_.boxes.size(), 1u);
    EXPECT_EQ(restoreView_.boxes[0].title, c.title);
    EXPECT_EQ(restoreView_.boxes[0].kind, c.kind);
    EXPECT_NE(restoreView_.boxes[0].text.find(keptFile_), std::string::npos) << restoreView_.boxes[0].text;
    EXPECT_NE(restoreView_.boxes[0].text.find(c.line), std::string::npos) << restoreView_.boxes[0].text;
    EXPECT_EQ(restoreView_.statuses, std::vector<std::string>{"Restoring settings..."});
    // Nothing else could start while it talked to the instrument.
    for (const auto& [control, enabled] : restoreView_.enabledWhileBusy) {
      EXPECT_FALSE(enabled) << static_cast<int>(control);
    }
    EXPECT_EQ(restoreView_.enabledWhileBusy.size(), 5u);
    EXPECT_EQ(restoreView_.connectWhileBusy, "Do NOT disconnect LumiBar LB-60 until finished.");
    ExpectIdleAsBefore();
    EXPECT_TRUE(fs::exists(keptFile_)) << "a file restored by hand stays";
    const std::string log = LogText();
    EXPECT_NE(log.find("Restoring settings from " + keptFile_), std::string::npos);
    EXPECT_NE(log.find("Settings restore from " + keptFile_ + " ended (" + std::to_string(c.status) + ")"),
              std::string::npos);
    EXPECT_EQ(log.find("Setting location not restored: the instrument has \"Somewhere else\"") != std::string::npos,
              c.status < 0);
  }
}

// Nothing is written when the file can't be read or is not the connected
// type's, or when no instrument's firmware can be spoken to.
TEST_F(RestoreRun, RefusesAndWritesNothing) {
  struct Case {
    const char* label;
    std::function<void()> prepare;
    RestoreEnd end;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"no file", [&] { restore_.settingsFile = folder_.Path("none.settings.txt"); }, RestoreEnd::kFileUnreadable,
       "Settings File Error", "none.settings.txt\" can't be read:\n"},
      {"a file of another type",
       [&] {
         restore_.settingsFile = folder_.Write("TQ.settings.txt",
                                               "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n"
                                               "type=\"TQ\"\r\nsn=\"SN07-0001\"\r\nunits=\"2\"\r\n");
       },
       RestoreEnd::kRestored, "Settings File Error", "holds no settings of a LumiBar LB-60"},
      {"an instrument in its loader",
       [&] {
         SimConfig interrupted = LumiBar150();
         interrupted.stateFile = folder_.Path("interrupted" + std::to_string(++instruments_) + ".state");
         interrupted.faults.dieAt = "erase:2";
         StartInstrument(interrupted);
         restore_.port = request_.port;
         EXPECT_LT(Run(), 0);
         ASSERT_EQ(sim_->PowerOn(), 1);
         ASSERT_TRUE(sim_->InLoader());
       },
       RestoreEnd::kNotConnected, "Connection Error", "is waiting for its firmware"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartOtherInstrument();
    restore_.settingsFile = keptFile_;
    c.prepare();
    const auto before = sim_->Settings();
    ResetView();

    const RestoreOutcome outcome = Restore();

    EXPECT_EQ(outcome.end, c.end);
    EXPECT_LT(outcome.status, 0);
    EXPECT_EQ(sim_->Settings(), before);
    ASSERT_EQ(restoreView_.boxes.size(), 1u);
    EXPECT_EQ(restoreView_.boxes[0].title, c.title);
    EXPECT_EQ(restoreView_.boxes[0].kind, kMessageError);
    EXPECT_NE(restoreView_.boxes[0].text.find(c.text), std::string::npos) << restoreView_.boxes[0].text;
    ExpectIdleAsBefore();
    // A file that can't be read is refused before the instrument is spoken to.
    EXPECT_EQ(restoreView_.statuses.empty(), c.end == RestoreEnd::kFileUnreadable);
  }
}

// A setting missing from the file is not sent, and the outcome names it;
// the sound settings still go in.
TEST_F(RestoreRun, DamagedFileNamesWhatItCouldNotSend) {
  StartOtherInstrument();
  ResetView();
  std::string text = TempFolder::ReadFile(keptFile_);
  const size_t line = text.find("location=");
  ASSERT_NE(line, std::string::npos);
  text.erase(line, text.find('\n', line) + 1 - line);
  restore_.settingsFile = folder_.Write("damaged.settings.txt", text);

  const RestoreOutcome outcome = Restore();

  EXPECT_EQ(outcome.end, RestoreEnd::kRestored);
  EXPECT_EQ(outcome.status, kPartial);
  EXPECT_EQ(outcome.damaged, std::vector<std::string>{"location"});
  EXPECT_EQ(sim_->Setting("loc"), kOtherLocation);
  EXPECT_EQ(sim_->Setting("x"), "0.93");
  EXPECT_EQ(restoreView_.boxes.size(), 1u);
}

}  // namespace
