// Whole runs against the simulated instrument that end in success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <filesystem>
#include <string>

#include "morv_serial.h"
#include "update_bench.h"

namespace fs = std::filesystem;

namespace {

using UpdateRun = UpdateBench;

TEST_F(UpdateRun, UpdatesALumiBarAndKeepsItsSettings) {
  StartInstrument(LumiBar150());
  const auto settingsBefore = sim_->Settings();
  ASSERT_EQ(sim_->Setting("loc"), "48.85 2.35 Field 7");
  ASSERT_GT(sim_->DataRecords(), 0);

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_TRUE(sim_->CodeGood());
  for (const auto& [key, value] : settingsBefore) EXPECT_EQ(sim_->Setting(key), value) << key;
  EXPECT_EQ(sim_->DataRecords(), 0);

  const std::vector<std::string> expectedStatuses = {
      "Connecting to LumiBar LB-60...",
      "Saving settings for this LumiBar LB-60...",
      "Starting the firmware loader...",
      "Erasing firmware memory...",
      "Uploading new firmware code...",
      "Restarting the LumiBar LB-60, please wait...",
      "Checking new firmware...",
      "Restoring settings...",
      "Erasing old data...",
  };
  ASSERT_GE(view_.statuses.size(), expectedStatuses.size() + 1);
  EXPECT_EQ(std::vector<std::string>(view_.statuses.begin(), view_.statuses.begin() + 9), expectedStatuses);
  EXPECT_EQ(view_.statuses.back().rfind("Successfully updated firmware in ", 0), 0u);

  // The bar: 2, 4, 6, 8, one step per erase report, 21, up to about 90 by the
  // upload, 92, 94, 96, 98, then 100 after the notice.
  const auto& p = view_.positions;
  ASSERT_GE(p.size(), 10u);
  EXPECT_EQ(std::vector<int32_t>(p.begin(), p.begin() + 5), (std::vector<int32_t>{0, 2, 4, 6, 8}));
  auto at21 = std::find(p.begin(), p.end(), 21);
  ASSERT_NE(at21, p.end());
  auto at92 = std::find(p.begin(), p.end(), 92);
  ASSERT_NE(at92, p.end());
  EXPECT_GE(*(at92 - 1), 89);
  EXPECT_LE(*(at92 - 1), 91);
  EXPECT_EQ(std::vector<int32_t>(at92, p.end()), (std::vector<int32_t>{92, 94, 96, 98, 100}));

  ASSERT_EQ(view_.Titles(), std::vector<std::string>{"Please Calibrate Your LB-60"});
  EXPECT_EQ(view_.boxes[0].kind, kMessageWarning);
  EXPECT_EQ(view_.beeps, std::vector<int32_t>{kMessageInformation});

  EXPECT_FALSE(fs::exists(outcome_.settingsFile));
  EXPECT_EQ(outcome_.settingsFile, (folder_.path() / "LumiBar LB-60.settings.txt").string());
  EXPECT_EQ(view_.connectText, "You may disconnect your LumiBar LB-60 now.");
  EXPECT_EQ(view_.defaultButton, ViewControl::kCloseButton);
  EXPECT_TRUE(view_.serialCleared);
  EXPECT_TRUE(view_.enabled[ViewControl::kStartButton]);
  EXPECT_TRUE(view_.enabled[ViewControl::kPortList]);
  EXPECT_EQ(view_.cursor, ViewCursor::kNormal);
  EXPECT_TRUE(view_.enabled[ViewControl::kRunSettings]);
  EXPECT_FALSE(outcome_.settingsFileKept);

  const std::string log = LogText();
  EXPECT_NE(log.find("MorvBSL Host: Reboot time set to 7000 ms"), std::string::npos);
  EXPECT_NE(log.find("MorvBSL Host: Finished updating device in "), std::string::npos);
}

// The restart wait is the model's reboot time; a request may shorten it (for
// a simulated instrument that restarts faster), never lengthen it.
TEST_F(UpdateRun, RestartWaitTakesTheRequestsShareOfTheRebootTime) {
  const struct {
    double scale;
    const char* waited;
  } cases[] = {{1.0, "Reboot time set to 7000 ms"}, {0.05, "Reboot time set to 350 ms"},
               {4.0, "Reboot time set to 7000 ms"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    SimConfig config = LumiBar150();
    config.rebootScale = 0.05;
    config.stateFile = folder_.Path("scale " + std::to_string(c.scale) + ".state");
    StartInstrument(config);
    request_.restartWaitScale = c.scale;
    const size_t logged = LogText().size();
    view_ = RecordingView{};
    EXPECT_EQ(Run(), 1);
    const std::string log = LogText().substr(logged);
    EXPECT_NE(log.find(c.waited), std::string::npos) << log;
  }
}

// At real line speed, a settings read killed in the middle of an exchange
// leaves an answer on its way. The update after it must not take that answer
// for its own first command's, nor every answer after it for the next one's.
// Long values keep an answer on its way for some 70 ms.
class UpdateAfterAKill : public UpdateBench, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpdateAfterAKill, TakesNoAnswerLeftOnTheLine) {
  SimConfig config = LumiBar150();
  config.settings = {{"adccal", "Slope one and offset minus forty two as set in the lab on May 4"},
                     {"loc", "Plot 17 North of the river by the old oak tree at the east gate"},
                     {"x", "Chai field B"},
                     {"ext", "External nine"}};
  config.lineSpeed = true;
  StartInstrument(config);
  const auto original = sim_->Settings();

  // The read connected, sent its command and was killed: the line closes
  // with nothing more said, not even a logout.
  Morv_protocol killed(log_);
  port_.Lend(&killed.comm);
  ASSERT_EQ(DPConnect(&killed, request_.port.c_str(), kBaudCode9600, kConnectTries, &identity_), 1);
  const std::string left = GetParam();
  uint32_t written = 0;
  ASSERT_EQ(DSWrite(&killed.comm, left.data(), static_cast<uint32_t>(left.size()), &written),
            static_cast<int32_t>(left.size()));
  DSClose(&killed.comm);

  EXPECT_EQ(Run(), 1) << LogText();
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_TRUE(sim_->CodeGood());
  EXPECT_EQ(sim_->Settings(), original);
}

INSTANTIATE_TEST_SUITE_P(Left, UpdateAfterAKill,
                         ::testing::Values("get -adccal\r", "get -loc\r", "get -ver\r", "get -x\r"),
                         [](const ::testing::TestParamInfo<const char*>& c) {
                           std::string name;
                           for (const char* at = c.param; *at != '\0'; ++at) {
                             if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                           }
                           return name;
                         });

// The TK3 Pro gets its calibration notice only when its "adc" setting is
// missing or still the factory placeholder.
struct NoticeCase {
  const char* name;
  const char* adc;
  bool notice;
};

class UpdateNotice : public UpdateBench, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(UpdateNotice, Tk3ProNoticeFollowsItsAdcSetting) {
  SimConfig config;
  config.type = 7;
  config.version = "1.90";
  config.settings = {{"adc", GetParam().adc}};
  StartInstrument(config);
  UseImage("TQ 2-00.txt", 200);

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(sim_->Setting("adc"), GetParam().adc);
  // A small image's upload stops the bar at the upload's end, never beyond.
  EXPECT_LE(*std::max_element(view_.positions.begin(), view_.positions.end() - 1), 98);
  const std::vector<std::string> expected =
      GetParam().notice ? std::vector<std::string>{"TK3 Pro Calibration"} : std::vector<std::string>{};
  EXPECT_EQ(view_.Titles(), expected);
}

INSTANTIATE_TEST_SUITE_P(Adc, UpdateNotice,
                         ::testing::Values(NoticeCase{"Placeholder", "50.98 1.00", true},
                                           NoticeCase{"Calibrated", "48.20 1.02", false}),
                         [](const ::testing::TestParamInfo<NoticeCase>& c) { return c.param.name; });

}  // namespace
