// Choosing a firmware file, the one rule of the window, the command line and
// the benchmark: what the run is told and which box the user sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "embedded_image.h"
#include "image_selection.h"
#include "morv_status.h"
#include "shell_texts.h"
#include "temp_folder.h"
#include "update_view.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "LumiBar LB-60 Firmware Updater";

class ImageSelectionTest : public ::testing::Test {
 protected:
  // A copy of one of the project's images under another name.
  std::string Copy(const std::string& image, const std::string& name) {
    const fs::path to = dir_ / name;
    fs::copy_file(fs::path(MORV_FIRMWARE_DIR) / image, to, fs::copy_options::overwrite_existing);
    return to.string();
  }

  TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  MorvBSLHost loader_{nullptr};
  // A choice made before, by an earlier file.
  const ImageChoice earlier_{"Rk20", 110, {1, 0.25f}};
};

TEST_F(ImageSelectionTest, BuiltInImageIsTheDefaultTypeAtItsVersion) {
  const ImageChoice builtIn = BuiltInImage();
  EXPECT_EQ(builtIn.instrumentName, "LumiBar LB-60");
  EXPECT_EQ(builtIn.firmwareVersion, 200);
  EXPECT_EQ(builtIn.progress.step, 1);
  // The span spread over the built-in image's characters.
  ASSERT_GT(loader_.image.length, 0u);
  EXPECT_NEAR(builtIn.progress.fraction, kProgressSpan / static_cast<float>(loader_.image.length), 1e-6f);
}

TEST_F(ImageSelectionTest, NamedFileGivesTheRunItsTypeAndVersion) {
  const ImageSelection selected = SelectFirmwareImage(&loader_, Copy("TQ 2-00.txt", "TQ 2-00.txt"), kCaption, earlier_);
  EXPECT_EQ(selected.status, 1);
  EXPECT_FALSE(selected.notice);
  EXPECT_TRUE(selected.typeFromName);
  EXPECT_EQ(selected.choice.instrumentName, InstrumentModelOf(7).displayName);
  EXPECT_EQ(selected.choice.firmwareVersion, 200);
  EXPECT_EQ(selected.choice.progress.step, 1);
  EXPECT_EQ(selected.choice.progress.fraction, kProgressSpan / static_cast<float>(loader_.image.length));
}

TEST_F(ImageSelectionTest, NamelessFileWarnsAndKeepsTheInstrument) {
  const ImageSelection selected = SelectFirmwareImage(&loader_, Copy("LB60 2-00.txt", "mine.txt"), kCaption, earlier_);
  EXPECT_EQ(selected.status, 1);
  ASSERT_TRUE(selected.notice);
  EXPECT_EQ(selected.notice->title, "File Name Error");
  EXPECT_EQ(selected.notice->kind, kMessageWarning);
  EXPECT_FALSE(selected.typeFromName);
  EXPECT_EQ(loader_.image.typeCode, kDefaultTypeCode);
  EXPECT_EQ(selected.choice.instrumentName, "Rk20");
  EXPECT_EQ(selected.choice.firmwareVersion, 110);
  // The bar follows the image that will be sent, whatever its name.
  EXPECT_EQ(selected.choice.progress.fraction, kProgressSpan / static_cast<float>(loader_.image.length));
}

TEST_F(ImageSelectionTest, RefusedFileChangesNothing) {
  const std::string before = loader_.image.name;
  for (const std::string& path : {(dir_ / "LB60 2-00.txt").string(),                // missing
                                  Copy("HVS4 1-05.txt", "LB60 2-00.txt")}) {        // too large for the type
    const ImageSelection selected = SelectFirmwareImage(&loader_, path, kCaption, earlier_);
    EXPECT_LT(selected.status, 0) << path;
    ASSERT_TRUE(selected.notice) << path;
    EXPECT_EQ(selected.notice->title, "File Error");
    EXPECT_EQ(selected.notice->kind, kMessageError);
    EXPECT_EQ(selected.choice.instrumentName, "Rk20");
    EXPECT_EQ(selected.choice.progress.fraction, 0.25f);
    EXPECT_EQ(loader_.image.name, before);
    fs::remove(path);
  }
}

// Firmware whose own identification names another model than it would be
// sent as: asked about when the front end can ask (No keeps the engine's
// image as it was), left to the update's own check when it can't.
TEST_F(ImageSelectionTest, FirmwareOfAnotherModelIsAskedAbout) {
  struct Case {
    const char* name;  // the TK3 Pro's firmware under this name
    const char* why;
  };
  const Case cases[] = {
      {"LB60 2-00.txt", "its firmware identifies itself as \"TQ 2.00\", not as \"LB60 2.00\""},
      // Sent as the default type, at the earlier choice's version.
      {"mine.txt", "its firmware identifies itself as \"TQ 2.00\", not as \"LB60 1.10\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Copy("TQ 2-00.txt", c.name);
    std::vector<ImageNotice> asked;
    const ImageSelection refused = SelectFirmwareImage(&loader_, path, kCaption, earlier_, [&](const ImageNotice& q) {
      asked.push_back(q);
      return false;
    });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Firmware of Another Model?");
    EXPECT_EQ(asked[0].kind, kMessageWarning);
    EXPECT_EQ(asked[0].text, OtherModelQuestionText(c.name, c.why));
    EXPECT_EQ(refused.status, kBSLImageOtherModel);
    EXPECT_FALSE(refused.notice);
    EXPECT_FALSE(refused.otherModelAccepted);
    EXPECT_EQ(refused.choice.instrumentName, "Rk20");
    EXPECT_STREQ(loader_.image.name, "LB60 2.00");
    EXPECT_FALSE(loader_.image.ownedByLoad);
    EXPECT_EQ(loader_.image.typeCode, kDefaultTypeCode);

    const ImageSelection accepted = SelectFirmwareImage(&loader_, path, kCaption, earlier_, [](const ImageNotice&) { return true; });
    EXPECT_EQ(accepted.status, 1);
    EXPECT_TRUE(accepted.otherModelAccepted);
    EXPECT_TRUE(loader_.image.ownedByLoad);

    const ImageSelection unasked = SelectFirmwareImage(&loader_, path, kCaption, earlier_);
    EXPECT_EQ(unasked.status, 1);
    EXPECT_FALSE(unasked.otherModelAccepted);
    ASSERT_EQ(BSLInitImage(&loader_.image, kEmbeddedImage), 0);
  }
}

}  // namespace
