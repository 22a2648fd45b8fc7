// Runs that end in a failure box or a cancelled question, each produced by a
// real condition of the simulated instrument or the port.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>

#include "by_label.h"
#include "embedded_image.h"
#include "image_files.h"
#include "morv_serial.h"
#include "morv_status.h"
#include "update_bench.h"

namespace fs = std::filesystem;

namespace {

struct FailureCase {
  const char* name;
  std::function<void(SimConfig&)> instrument;
  const char* image;        // a file of the project's images, or null for the built-in one
  int32_t imageVersion;
  bool repMode;
  std::vector<int32_t> answers;
  std::vector<std::string> titles;
  int32_t result;
  const char* textStart;    // of the last box, or null
};

// A fresh instrument of another type with its own default settings.
SimConfig Instrument(int type, const char* version) {
  SimConfig config;
  config.type = type;
  config.version = version;
  return config;
}

std::string PrintName(const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; }

class UpdateFailure : public UpdateBench, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailure, ShowsItsBoxAndRestoresTheWindow) {
  const FailureCase& c = GetParam();
  SimConfig config = LumiBar150();
  if (c.instrument) c.instrument(config);
  StartInstrument(config);
  if (c.image != nullptr) UseImage(c.image, c.imageVersion);
  request_.repairMode = c.repMode;
  view_.answers.assign(c.answers.begin(), c.answers.end());

  EXPECT_EQ(Run(), c.result);

  EXPECT_EQ(view_.Titles(), c.titles);
  if (c.textStart != nullptr) {
    ASSERT_FALSE(view_.boxes.empty());
    EXPECT_EQ(view_.boxes.back().text.rfind(c.textStart, 0), 0u) << view_.boxes.back().text;
  }
  for (const RecordedBox& box : view_.boxes) {
    EXPECT_EQ(box.kind, box.question ? kMessageWarning : kMessageError) << box.title;
  }
  EXPECT_EQ(view_.position, 0);
  EXPECT_FALSE(view_.statusVisible);
  EXPECT_EQ(view_.connectText, "Connect " + request_.instrumentName + " to computer comm port.");
  EXPECT_EQ(view_.defaultButton, ViewControl::kCloseButton);
  EXPECT_TRUE(view_.enabled[ViewControl::kStartButton]);
  EXPECT_TRUE(view_.enabled[ViewControl::kRunSettings]);
  // Both engines let the port go: another program can open it now.
  MorvSerial probe;
  port_.Lend(&probe);
  EXPECT_EQ(DSOpen(&probe, request_.port.c_str(), 9600), 1);
}

const FailureCase kEarlyFailures[] = {
    {"Silent", [](SimConfig& s) { s.faults.mute = true; }, nullptr, 200, false, {},
     {"Connection Error"}, -20,
     "The LumiBar LB-60 Firmware Updater is unable to connect to your LumiBar LB-60\n on Comm Port"},
    {"WrongModel", [](SimConfig& s) { s = Instrument(3, "1.10"); }, nullptr, 200, false, {},
     {"Wrong Device"}, -121,
     "The LumiBar LB-60 Firmware Updater expected to find a LumiBar LB-60;\nhowever, it found a Rk20."},
    {"VersionNotSupported", [](SimConfig& s) { s.version = "1.40"; }, nullptr, 200, false, {},
     {"Connection Error"}, -20,
     "The LumiBar LB-60 Firmware Updater does not support your LumiBar LB-60\nrunning version 140."},
    // An old model is refused before it is identified: not supported, and no
    // word of permissions.
    {"OldModelNotSupported", [](SimConfig& s) { s = Instrument(1, "1.05"); s.oldFirmware = true; },
     nullptr, 200, false, {}, {"Connection Error"}, -20,
     "The LumiBar LB-60 Firmware Updater is unable to connect to your unknown device\n on Comm Port"},
    {"LoginRefused", [](SimConfig& s) { s = Instrument(15, "1.00"); s.faults.errorCommand = "login"; },
     nullptr, 200, false, {}, {"Connection Error"}, -20,
     "The LumiBar LB-60 Firmware Updater is unable to log into to your LumiBar LB-60\n on Comm Port"},
    {"NewerFirmwareCancelled", [](SimConfig& s) { s.version = "2.10"; }, nullptr, 200, false,
     {kAnswerCancel}, {"Newer Firmware"}, -40, nullptr},
    {"SettingsNotRetrieved", [](SimConfig& s) { s.faults.errorCommand = "get -ext"; }, nullptr, 200,
     false, {}, {"Settings Error"}, -34,
     "This LumiBar LB-60 Firmware Updater could not retrieve the settings from your LumiBar LB-60."},
    // A logger's setting refused: the backup would lack it, so nothing is erased.
    {"LoggerSettingNotRetrieved",
     [](SimConfig& s) { s = Instrument(3, "1.05"); s.faults.errorCommand = "get -padc"; }, "RK20 1-10.txt", 110,
     false, {}, {"Settings Error"}, -35,
     "This LumiBar LB-60 Firmware Updater could not retrieve the settings from your Rk20."},
    {"SettingsRetryChosen", [](SimConfig& s) { s.faults.errorCommand = "get -ext"; }, nullptr, 200,
     true, {kAnswerCancel}, {"Settings Retrieve Error"}, -40, nullptr},
    {"NoLoader", [](SimConfig& s) { s.hasLoader = false; }, nullptr, 200, false, {},
     {"Firmware Loader Error"}, -112,
     "This LumiBar LB-60 does not have a working firmware loader."},
    {"LoaderRefused", [](SimConfig& s) { s.faults.refuseLoader = true; }, nullptr, 200, false, {},
     {"Firmware Loader Error"}, -110,
     "The LumiBar LB-60 Firmware Updater is unable to connect to the firmware loader in your LumiBar LB-60."},
    {"BatteryAt9Percent", [](SimConfig& s) { s = Instrument(3, "1.05"); s.battery = 9; },
     "RK20 1-10.txt", 110, false, {}, {"Batteries Too Low"}, -130,
     "The battery power is too low!"},
    // 10 % passes the battery check; the missing loader then stops the run.
    {"BatteryAt10Percent",
     [](SimConfig& s) { s = Instrument(3, "1.05"); s.battery = 10; s.hasLoader = false; },
     "RK20 1-10.txt", 110, false, {}, {"Firmware Loader Error"}, -112, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Early, UpdateFailure, ::testing::ValuesIn(kEarlyFailures), PrintName);

// Failures after the upload began: the instrument dies or reports a fault at
// a late step. Each takes a real upload and, from step 10 on, the model's
// reboot time.
const FailureCase kLateFailures[] = {
    {"InfoEraseUnanswered", [](SimConfig& s) { s.faults.dieAt = "info-erase"; }, nullptr, 200, false,
     {}, {"INFO Memory Erase Error"}, -21, nullptr},
    {"FlashEraseUnanswered", [](SimConfig& s) { s.faults.dieAt = "erase:3"; }, nullptr, 200, false, {},
     {"Firmware Erase Error"}, -21, nullptr},
    {"UploadUnanswered", [](SimConfig& s) { s.faults.dieAfterFrame = 200; }, nullptr, 200, false, {},
     {"Firmware Upload Error"}, -21,
     "The LumiBar LB-60 Firmware Updater encountered an error working with your LumiBar LB-60."},
    {"VectorsUnanswered", [](SimConfig& s) { s.faults.dieAt = "last-write"; }, nullptr, 200, false, {},
     {"Firmware Upload Error"}, -21, nullptr},
    {"NoRestart", [](SimConfig& s) { s.faults.dieAt = "reboot"; }, nullptr, 200, false, {},
     {"Connection Error"}, -20, nullptr},
    {"NewCodeCorrupt", [](SimConfig& s) { s.faults.corruptAfterUpdate = true; }, nullptr, 200, false,
     {}, {"Firmware Error"}, -1, "The new firmware for your LumiBar LB-60 is corrupt!"},
    {"DataChipFails", [](SimConfig& s) { s.faults.dataFlashFail = true; }, nullptr, 200, false, {},
     {"Data Erase Error"}, -65,
     "The LumiBar LB-60 Firmware Updater was unable to erase the data in your LumiBar LB-60 because"},
    {"DataEraseRefused", [](SimConfig& s) { s.faults.errorCommand = "yes"; }, nullptr, 200, false, {},
     {"Data Erase Error"}, -34, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Late, UpdateFailure, ::testing::ValuesIn(kLateFailures), PrintName);

// A setting the instrument gives blank holds nothing to lose, wherever it
// stands in the reading order; one it refuses would be lost to the erase, so
// the run stops before anything is erased.
struct BackupCase {
  const char* label;
  std::function<void(SimConfig&)> instrument;
  int32_t result;
  std::vector<std::string> titles;
  const char* firmwareAfter;
};

class UpdateBackup : public UpdateBench, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(UpdateBackup, KeepsEverySetting) {
  const BackupCase& c = GetParam();
  SimConfig config = LumiBar150();
  c.instrument(config);
  StartInstrument(config);
  const auto settingsBefore = sim_->Settings();

  EXPECT_EQ(Run(), c.result);

  EXPECT_EQ(view_.Titles(), c.titles);
  EXPECT_EQ(sim_->FirmwareVersion(), c.firmwareAfter);
  EXPECT_TRUE(sim_->CodeGood());
  EXPECT_EQ(sim_->Settings(), settingsBefore);
}

const BackupCase kBackups[] = {
    {"BlankLastSetting", [](SimConfig& s) { s.settings["ext"] = ""; }, 1, {"Please Calibrate Your LB-60"},
     "LB60 2.00"},
    {"RefusedSettingBeforeTheLast", [](SimConfig& s) { s.faults.errorCommand = "get -loc"; }, kPartial,
     {"Settings Error"}, "LB60 1.50"},
};

INSTANTIATE_TEST_SUITE_P(Settings, UpdateBackup, ::testing::ValuesIn(kBackups), ByLabel());

using UpdateImage = UpdateBench;

TEST_F(UpdateImage, ImageTheLoaderCannotWriteWholeErasesNothing) {
  StartInstrument(LumiBar150());
  // A Hydrova 4 image (main flash above 0xFFFF) under a name of no known type,
  // which the front ends take for the default type.
  UseImage("HVS4 1-05.txt", 200);
  loader_->image.typeCode = kDefaultTypeCode;
  request_.instrumentName = "LumiBar LB-60";

  EXPECT_EQ(Run(), kBSLImageNeedsFiveDigits);

  EXPECT_EQ(outcome_.failedStep, UpdateStep::kCheckImage);
  EXPECT_EQ(view_.Titles(), std::vector<std::string>{"Firmware Upload Error"});
  EXPECT_NE(view_.boxes.back().text.find("[Error -113]"), std::string::npos) << view_.boxes.back().text;
  EXPECT_NE(LogText().find("BSLCheckImageFits: image HVS4 1.05 cannot be written whole (error -113: its data at "
                           "10000 lies beyond the four-digit addresses of the loader)"),
            std::string::npos);
  EXPECT_FALSE(sim_->InLoader());
  EXPECT_FALSE(sim_->InfoErased());
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 1.50");
  EXPECT_TRUE(sim_->CodeGood());
}

// An LB-60 left in its loader by an interrupted update, and a TK3 Pro's
// firmware chosen for it: the LB-60's kept settings would go into a TK3 Pro.
TEST_F(UpdateImage, ImageOfAnotherModelThanThePendingSettingsErasesNothing) {
  SimConfig config = LumiBar150();
  config.faults.dieAt = "erase:2";
  StartInstrument(config);
  EXPECT_LT(Run(), 0);
  ASSERT_EQ(sim_->PowerOn(), 1);
  ASSERT_TRUE(sim_->InLoader());
  const std::string pendingFile = outcome_.settingsFile;
  const SimStats before = sim_->Stats();

  UseImage("TQ 2-00.txt", 200);
  view_ = RecordingView{};
  EXPECT_EQ(Run(), kWrongDevice);

  EXPECT_EQ(outcome_.failedStep, UpdateStep::kCheckImage);
  EXPECT_EQ(view_.Titles(), std::vector<std::string>{"Firmware Upload Error"});
  ASSERT_FALSE(view_.boxes.empty());
  EXPECT_NE(view_.boxes.back().text.find("was being updated as a LumiBar LB-60: its settings are kept in\n" +
                                         pendingFile + "\n"),
            std::string::npos)
      << view_.boxes.back().text;
  EXPECT_EQ(sim_->Stats().infoErases, before.infoErases);
  EXPECT_EQ(sim_->Stats().mainErases, before.mainErases);
  EXPECT_TRUE(fs::exists(pendingFile));
  EXPECT_EQ(LogText().find("The settings of the instrument in its loader are those in"), std::string::npos);
}

// A TK3 Pro's firmware saved under an LB-60's name: sent, it would make the
// LB-60 report itself a TK3 Pro, which every later LB-60 update refuses.
class OtherModelImage : public UpdateBench {
 protected:
  void UseMislabelledImage() {
    const std::string tq = TempFolder::ReadFile(std::string(MORV_FIRMWARE_DIR) + "/TQ 2-00.txt");
    ASSERT_EQ(BSLLoadTIFile(loader_.get(), folder_.Write("LB60 2-00.txt", tq).c_str()), 1);
    ASSERT_EQ(loader_->image.typeCode, kDefaultTypeCode);
    request_.firmwareVersion = 200;
    request_.progress.fraction = 35328.0f / static_cast<float>(loader_->image.length);
  }
  // Nothing of the instrument was erased by the last run, which started with
  // the counts of before.
  void ExpectNothingErased(const SimStats& before) {
    EXPECT_EQ(sim_->Stats().infoErases, before.infoErases);
    EXPECT_EQ(sim_->Stats().mainErases, before.mainErases);
    EXPECT_EQ(outcome_.failedStep, UpdateStep::kCheckImage);
    EXPECT_EQ(view_.Titles(), std::vector<std::string>{"Wrong Firmware"});
    ASSERT_FALSE(view_.boxes.empty());
    EXPECT_EQ(view_.boxes.back().text.rfind("The LumiBar LB-60 Firmware Updater will not send the firmware \"LB60 "
                                            "2.00\" to your LumiBar LB-60:\nits firmware identifies itself as \"TQ "
                                            "2.00\", not as \"LB60 2.00\".\n\nNothing was erased.",
                                            0),
              0u)
        << view_.boxes.back().text;
  }
};

TEST_F(OtherModelImage, IsRefusedBeforeAnythingIsErased) {
  StartInstrument(LumiBar150());
  const auto settingsBefore = sim_->Settings();
  UseMislabelledImage();
  request_.repairMode = true;

  EXPECT_EQ(Run(), kBSLImageOtherModel);

  ExpectNothingErased(SimStats{});
  EXPECT_NE(LogText().find("BSLCheckImageClaim: image LB60 2.00: its firmware identifies itself as \"TQ 2.00\""),
            std::string::npos);
  EXPECT_FALSE(sim_->InLoader());
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 1.50");
  EXPECT_TRUE(sim_->CodeGood());
  EXPECT_EQ(sim_->Settings(), settingsBefore);
}

// An LB-60 left in its loader by an interrupted update: the recovery path
// checks the image too, and the next run with the right image finishes.
TEST_F(OtherModelImage, IsRefusedOnTheRecoveryPath) {
  SimConfig config = LumiBar150();
  config.faults.dieAt = "erase:2";
  StartInstrument(config);
  const auto settingsBefore = sim_->Settings();
  EXPECT_LT(Run(), 0);
  ASSERT_EQ(sim_->PowerOn(), 1);
  ASSERT_TRUE(sim_->InLoader());

  UseMislabelledImage();
  view_ = RecordingView{};
  const SimStats before = sim_->Stats();
  EXPECT_EQ(Run(), kBSLImageOtherModel);
  ExpectNothingErased(before);
  EXPECT_TRUE(fs::exists(outcome_.settingsFile));

  ASSERT_EQ(BSLInitImage(&loader_->image, kEmbeddedImage), 0);
  view_ = RecordingView{};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(sim_->FirmwareVersion(), "LB60 2.00");
  EXPECT_EQ(sim_->Settings(), settingsBefore);
}

TEST_F(OtherModelImage, IsSentWhenTheUserAcceptsIt) {
  StartInstrument(LumiBar150());
  UseMislabelledImage();
  request_.repairMode = true;
  request_.acceptModelMismatch = true;

  Run();

  EXPECT_NE(outcome_.failedStep, UpdateStep::kCheckImage);
  EXPECT_GT(sim_->Stats().mainErases, 0);
  EXPECT_EQ(sim_->FirmwareVersion(), "TQ 2.00");
  EXPECT_EQ(view_.notes.front(),
            "The firmware LB60 2.00 is sent as the user accepted: its firmware identifies itself as \"TQ 2.00\", not "
            "as \"LB60 2.00\".");
}

// A firmware file of another model: the boxes name the updater by its own
// caption, as its window does, and the model by the file's.
TEST_F(UpdateImage, BoxesNameTheUpdaterByItsCaptionWhateverTheImage) {
  StartInstrument(LumiBar150());
  UseImage("RK20 1-10.txt", 110);

  EXPECT_EQ(Run(), kWrongDevice);

  ASSERT_EQ(view_.Titles(), std::vector<std::string>{"Wrong Device"});
  EXPECT_EQ(view_.boxes[0].text.rfind("The LumiBar LB-60 Firmware Updater expected to find a Rk20;\n", 0), 0u)
      << view_.boxes[0].text;
}

using UpdatePort = UpdateBench;

TEST_F(UpdatePort, MissingAndBusyPortsNameTheChosenEntry) {
  StartInstrument(LumiBar150());
  MorvSerial holder;
  port_.Lend(&holder);
  ASSERT_EQ(DSOpen(&holder, request_.port.c_str(), 9600), 1);
  EXPECT_EQ(Run(), -20);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "Comm Port \"" + request_.port +
                                     " Simulator\" is already in use by another application.\n"
                                     "Please choose a new Comm Port to use or quit the application using this port.");
  DSClose(&holder);

  request_.port = "/dev/morvbsl-no-such-port";
  EXPECT_EQ(Run(), -20);
  ASSERT_EQ(view_.boxes.size(), 2u);
  EXPECT_EQ(view_.boxes[1].text.rfind("Comm Port \"", 0), 0u) << view_.boxes[1].text;
  EXPECT_NE(view_.boxes[1].text.find("\" isn't available.\nPlease choose a new Comm Port to use."),
            std::string::npos);
}

#ifndef _WIN32
// What stands where the settings file's lock goes, when it can't be the
// lock: the run stops before it says a word to the instrument, and names the
// file and why. Nothing there is followed, replaced or removed.
TEST_F(UpdatePort, LockThatCannotBeTakenStopsTheRun) {
  StartInstrument(LumiBar150());
  const fs::path lock = folder_.path() / "LumiBar LB-60.settings.txt.lock";
  const fs::path elsewhere = folder_.path() / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"a link to a file", [&] { fs::create_symlink(elsewhere, lock); }, "a symbolic link stands there"},
      {"a folder", [&] { fs::create_directory(lock); }, "a folder stands there"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       "something other than a regular file stands there"},
      {"another user's file",
       [&] {
         std::ofstream(lock).put('\n');
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       },
       "the file there belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's file" && ::geteuid() != 0) continue;  // only root gives a file away
    c.make();
    const size_t shown = view_.boxes.size();
    EXPECT_LT(Run(), 0);
    ASSERT_EQ(view_.boxes.size(), shown + 1);
    EXPECT_EQ(view_.boxes.back().title, "Update Lock Error");
    EXPECT_NE(view_.boxes.back().text.find(lock.string() + "\n(" + c.reason), std::string::npos)
        << view_.boxes.back().text;
    EXPECT_EQ(sim_->FirmwareVersion(), "LB60 1.50");
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock)));
    fs::remove(lock);
  }
  EXPECT_EQ(Run(), 1) << "the run goes on once the path is free";
}
#endif

}  // namespace
