/*
 * Checks the text and title of the message boxes built for connection failures, engine errors and
 * calibration notices. All checks use one fixed set of words, so the expected strings can be
 * written out in full. Connection results are matched only by how their text begins.
 */
#include <gtest/gtest.h>

#include "morv_status.h"
#include "update_messages.h"

namespace {

// The first string appears in expected texts as the updater's name, the second as the instrument's
// name, and the third, in quotes, as the Comm Port.
const MessageWords kWords{"LumiBar LB-60 Firmware Updater", "LumiBar LB-60", "ttyUSB0 Morvane LNK"};

TEST(UpdateMessages, ConnectionErrorsFollowTheResult) {
  InstrumentIdentity found;
  struct Case {
    int32_t result;
    const char* start;
  };
  const Case cases[] = {
      {-5, "Comm Port \"ttyUSB0 Morvane LNK\" is already in use by another application.\n"},
      {-2, "Comm Port \"ttyUSB0 Morvane LNK\" isn't available.\nPlease choose a new Comm Port to use."},
      {kPermissionDenied,
       "Comm Port \"ttyUSB0 Morvane LNK\" can't be opened: you have no permission to use it.\n"},
      {kTypeNotSupported, "The LumiBar LB-60 Firmware Updater is unable to connect to your unknown device"},
      {-20, "The LumiBar LB-60 Firmware Updater is unable to connect to your LumiBar LB-60\n on Comm Port"},
      {-120, "The LumiBar LB-60 Firmware Updater is unable to connect to your unknown device"},
      {-25, "The LumiBar LB-60 Firmware Updater is unable to log into to your LumiBar LB-60\n"},
      {-11, "The name of the Comm Port is too long (at most 64 characters).\n"},
  };
  for (const Case& c : cases) {
    UpdateMessage box = ConnectionErrorMessage(kWords, c.result, found);
    // rfind with position 0 returns 0 only when the text starts with c.start, so the rest of each
    // message may change without breaking the case.
    EXPECT_EQ(box.text.rfind(c.start, 0), 0u) << c.result << ": " << box.text;
    EXPECT_EQ(box.title, "Connection Error");
  }
}

TEST(UpdateMessages, UnsupportedModelIsNamedOnlyWithTypeAndVersion) {
  InstrumentIdentity found;
  // The expected text names "Rk20", not the "RK20 1.02" string passed in, and gives the version as
  // the number 102.
  FillIdentity(3, 102, "RK20 1.02", &found);
  EXPECT_EQ(ConnectionErrorMessage(kWords, -120, found).text,
            "The LumiBar LB-60 Firmware Updater does not support your Rk20\nrunning version 102.");
  FillIdentity(0, 102, nullptr, &found);  // version without a type: unknown device
  EXPECT_NE(ConnectionErrorMessage(kWords, -120, found).text.find("unknown device"), std::string::npos);
}

TEST(UpdateMessages, EngineErrorCarriesTitleAndCode) {
  UpdateMessage box = EngineErrorMessage(kWords, kFirmwareEraseErrorTitle, -21);
  EXPECT_EQ(box.text,
            "The LumiBar LB-60 Firmware Updater encountered an error working with your LumiBar LB-60."
            "\n\nPlease try again.\n\n[Error -21]");
  EXPECT_EQ(box.title, "Firmware Erase Error");
}

TEST(UpdateMessages, CalibrationNoticeOnlyForItsTypes) {
  EXPECT_EQ(CalibrationNoticeMessage(7)->title, "TK3 Pro Calibration");
  EXPECT_EQ(CalibrationNoticeMessage(8)->title, "Please Calibrate Your LB-60");
  EXPECT_EQ(CalibrationNoticeMessage(9)->title, "Please Calibrate Your Analyzer");
  // Only types 7, 8 and 9 are checked to give a notice; these other types must give none.
  for (int type : {0, 3, 10, 16}) EXPECT_FALSE(CalibrationNoticeMessage(type).has_value()) << type;
}

}  // namespace
