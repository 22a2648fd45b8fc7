// The port list's naming rules that every platform shares.
#include <gtest/gtest.h>

#include <string>

#include "port_names.h"

TEST(PortNames, OnlyComFollowedByADigitIsAPort) {
  struct Case {
    const char* name;
    bool port;
    int32_t number;
  };
  // Only an upper-case "COM" followed by a digit is a port: "com3", "COMX" and a bare "COM" fail,
  // and number stays 0 for them.
  const Case cases[] = {{"COM7", true, 7}, {"COM12", true, 12}, {"COM", false, 0},
                        {"LPT1", false, 0}, {"COMX", false, 0}, {"com3", false, 0}};
  for (const Case& c : cases) {
    int32_t number = 0;
    EXPECT_EQ(ComPortNumber(c.name, &number), c.port) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

TEST(PortNames, FriendlyNameIsCutBeforeItsPortSuffix) {
  // The cut removes the parenthesised port together with any space before it, and a name without a
  // parenthesis is returned whole.
  EXPECT_EQ(CutFriendlyName("USB Serial Port (COM7)"), "USB Serial Port");
  EXPECT_EQ(CutFriendlyName("Communications Port(COM1)"), "Communications Port");
  EXPECT_EQ(CutFriendlyName("Bluetooth Link"), "Bluetooth Link");
}

TEST(PortNames, MakerCableIsToldByItsInstanceId) {
  struct Case {
    const char* instanceId;
    bool cable;
    const char* display;
    const char* friendly;
  };
  // A bracketed serial is shown after the name with a space, and the friendly form adds the port
  // in parentheses.
  const Case cases[] = {
      {"USB\\VID_0403&PID_8414\\MORVANE_LNK[A1234]", true, "COM4 Morvane LNK [A1234]", "Morvane LNK [A1234] (COM4)"},
      {"USB\\VID_0403&PID_8414\\MORVANE_LNK", true, "COM4 Morvane LNK", "Morvane LNK (COM4)"},
      // The serial must come after the product's backslash; another product is not the cable.
      {"USB\\MORVANE_LNK&PID_8414", false, "", ""},
      {"USB\\VID_0403&PID_6001\\MORVANE_LNK[A1]", false, "", ""},
  };
  for (const Case& c : cases) {
    MakerCableNames names;
    // When the instance id is not the cable, both names stay empty.
    ASSERT_EQ(MakerCableFromInstanceId("COM4", c.instanceId, &names), c.cable) << c.instanceId;
    EXPECT_EQ(names.display, c.display) << c.instanceId;
    EXPECT_EQ(names.friendly, c.friendly) << c.instanceId;
  }
}

TEST(PortNames, RadioModemsGetTheMakersName) {
  PortEntry rows[3] = {};
  // SetPortRow also fills number from the name, which gives 5 for COM5.
  SetPortRow(&rows[0], "COM5", "COM5 Digi PKG-U Modem");
  SetPortRow(&rows[1], "COM6", "COM6 MaxStream PKG-U");
  SetPortRow(&rows[2], "COM7", "COM7 USB Serial Port");
  // Both PKG-U rows are relabelled whatever maker name comes before it, the COM prefix is kept,
  // and other rows are left as they are.
  RelabelRadioModems(rows, 3);
  EXPECT_STREQ(rows[0].displayName, "COM5 Morvane USB Rx9");
  EXPECT_STREQ(rows[1].displayName, "COM6 Morvane USB Rx9");
  EXPECT_STREQ(rows[2].displayName, "COM7 USB Serial Port");
  EXPECT_EQ(rows[0].number, 5);
}

TEST(PortNames, LongDisplayNameIsCutBetweenCharacters) {
  // The field takes 64 bytes of text: 63 ASCII letters plus "b" fit, the two-byte é after 63
  // letters is dropped whole, after 62 letters it ends exactly at 64 bytes, and a three-byte
  // character after 62 letters is dropped along with what follows.
  const std::string ascii63(63, 'a');
  const struct {
    std::string display;
    std::string shown;
  } cases[] = {
      {ascii63 + "bcd", ascii63 + "b"},
      {ascii63 + "\xC3\xA9", ascii63},                           // é would straddle the cut
      {ascii63.substr(1) + "\xC3\xA9", ascii63.substr(1) + "\xC3\xA9"},  // é ends at the cut
      {ascii63.substr(1) + "\xE6\x97\xA5" "x", ascii63.substr(1)},      // a three-byte character
  };
  for (const auto& c : cases) {
    PortEntry row{};
    SetPortRow(&row, "COM3", c.display);
    EXPECT_EQ(std::string(row.displayName), c.shown) << c.display;
  }
}
