/*
 * Checks the texts the updater shell shows the user: the help text, with or without a paragraph
 * warning that an update erases stored data, and the error messages picked by a launch code or a
 * file-reader result. Each call gets the instrument name and the updater caption and builds the
 * whole message from them. The tests compare exact strings, or search for fragments inside the
 * long help text, so any change to the wording in the shell's text functions must be made here
 * too.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell_texts.h"

namespace {

constexpr const char* kName = "LumiBar LB-60";
constexpr const char* kCaption = "LumiBar LB-60 Firmware Updater";

TEST(HelpTextTest, EraseWarningOnlyWithTheEraseProperty) {
  // With the erase property false, the steps sentence runs straight into the "Before beginning"
  // sentence; with it true, the warning sits between them. So the joined pair is found only in the
  // false case.
  const std::string withWarning = HelpText(kName, kCaption, true);
  const std::string without = HelpText(kName, kCaption, false);
  const std::string steps = "Following the simple steps will help ensure a successful update.\n\n";
  const std::string before = "Before beginning these steps, please make sure your instrument is powered on.\n\n";
  EXPECT_NE(without.find(steps + before), std::string::npos);
  EXPECT_EQ(withWarning.find(steps + before), std::string::npos);
  EXPECT_NE(withWarning.find(steps +
                             "WARNING: Updating the firmware in your LumiBar LB-60 will erase any stored "
                             "measurement data.\nPlease download any measurement data stored in your "
                             "LumiBar LB-60 that you want to save.\n\n" +
                             before),
            std::string::npos);
  // rfind with a start position of 0 can only match at index 0, so this asserts that the help text
  // opens with the caption sentence.
  EXPECT_EQ(withWarning.rfind("The LumiBar LB-60 Firmware Updater replaces the firmware that operates your "
                              "LumiBar LB-60.\n",
                              0),
            0u);
  EXPECT_NE(withWarning.find("an authorized Morvane Distributor for help:\n\nMorvane Devices, Inc.\n"),
            std::string::npos);
}

// Codes -60 and -101 each have their own message; any other code, such as -7, gets the generic
// start-up message with the code in brackets.
TEST(LaunchErrorTextTest, ByConstructionCode) {
  EXPECT_EQ(LaunchErrorText(-60, kCaption),
            "The LumiBar LB-60 Firmware Updater ran out of memory while allocating internal buffers.\n\n"
            "Please restart this application and try again.");
  EXPECT_EQ(LaunchErrorText(-101, kCaption),
            "The internal firware file for this LumiBar LB-60 Firmware Updater is corrupt.\n\n"
            "Please restart this application and try again.");
  EXPECT_EQ(LaunchErrorText(-7, kCaption),
            "The LumiBar LB-60 Firmware Updater got an unexpected error starting up.\n[Error: -7]\n\n"
            "Please restart this application and try again.");
}

// A result of -100 blames the file, -60 blames memory, and any other value falls through to a
// generic text that ends with the raw code.
TEST(FileErrorTextTest, ByReaderResult) {
  EXPECT_EQ(FileErrorText(-100, kCaption, "x.txt"),
            "The file \"x.txt\" is not a valid firmware file.\nPlease choose a new firmware file to open.");
  EXPECT_EQ(FileErrorText(-60, kCaption, "x.txt"),
            "The LumiBar LB-60 Firmware Updater ran out of memory opening \"x.txt\".\n"
            "Please restart this application and try again.");
  EXPECT_EQ(FileErrorText(-2, kCaption, "x.txt"),
            "The LumiBar LB-60 Firmware Updater could not opening \"x.txt\".\nPlease try again.\nError -2");
}

}  // namespace
