// Settings files whose values hold a zero byte: such a value is refused like
// any other control character, never stored cut short (or empty) as if held.
#include <gtest/gtest.h>

#include <string>

#include "settings_file_format.h"

namespace {

using namespace std::string_literals;

std::string File(const std::string& body) { return kSettingsFileHeader + "\r\n\r\n"s + body; }

TEST(SettingsFileZeroByte, ValueWithZeroByteIsNotHeldAndTheRestIsRead) {
  struct Case {
    const char* what;
    int type;
    std::string body;
    uint32_t refused;  // the bit the value would have set
    uint32_t kept;     // a value on the next line, still read
    const char* (*field)(const SettingsFileContent&);  // the refused value's field, left empty
  };
  const Case cases[] = {
      {"logger build number starting with zero", 3,
       "type=\"Rk20\"\r\nMorvBuild=\"\0"s "1203\"\r\nname=\"FIELD7\"\r\n", kItemBuildNumber, kItemName,
       [](const SettingsFileContent& c) -> const char* { return c.logger.buildNumber; }},
      {"logger name cut in the middle", 3, "type=\"Rk20\"\r\nname=\"FIE\0LD7\"\r\nwake=\"60\"\r\n"s,
       kItemName, kItemWake,
       [](const SettingsFileContent& c) -> const char* { return c.logger.deviceName; }},
      {"instrument serial number", 8, "type=\"LB60\"\r\nsn=\"SN\0-00417\"\r\nconfig=\"7\"\r\n"s,
       kSetSerialNumber, kSetConfig,
       [](const SettingsFileContent& c) -> const char* { return c.settings.serialNumber; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsFileContent content;
    uint32_t found = 0;
    ASSERT_EQ(ParseSettingsFile(File(c.body), c.type, &content, &found), 1);
    EXPECT_EQ(found & c.refused, 0u);
    EXPECT_EQ(found & c.kept, c.kept);
    EXPECT_STREQ(c.field(content), "");
  }
}

// A list ends at its first refused entry.
// An entry holding a zero byte is not read; the entries around it are.
TEST(SettingsFileZeroByte, ListEntryWithZeroByteIsNotRead) {
  SettingsFileContent content;
  uint32_t found = 0;
  const std::string body =
      "type=\"HQ\"\r\ncal00=\"cal zero\"\r\ncal01=\"cal\0one\"\r\ncal02=\"cal two\"\r\n"s;
  ASSERT_EQ(ParseSettingsFile(File(body), 14, &content, &found), 1);
  EXPECT_NE(found & kSetCalibrations, 0u);
  EXPECT_STREQ(content.settings.calibrations[0], "cal zero");
  EXPECT_STREQ(content.settings.calibrations[1], "");
  EXPECT_STREQ(content.settings.calibrations[2], "cal two");
}

}  // namespace
