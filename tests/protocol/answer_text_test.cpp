/*
 * Tests the text helpers that read instrument answers and the checks around them. It covers
 * integer and hex scans that refuse rather than wrap, words and lines cut to a capacity, firmware
 * version lines, the device name rule, the logger capability mask by class and version, and how
 * ConfigureSession validates, fills in and stores session options.
 */
#include <gtest/gtest.h>

#include <string>

#include "answer_text.h"
#include "comm_session.h"
#include "logger_settings.h"
#include "morv_status.h"

TEST(AnswerText, NumbersOutsideTheirRangeAreRefusedNotWrapped) {
  int32_t value = 7;
  // Leading blanks and CR are skipped; INT32_MIN itself fits, while one past INT32_MAX and longer
  // digit runs are refused.
  EXPECT_TRUE(ScanInt(" \r-2147483648", &value));
  EXPECT_EQ(value, INT32_MIN);
  EXPECT_FALSE(ScanInt("2147483648", &value));
  EXPECT_FALSE(ScanInt("99999999999999999999999999", &value));
  EXPECT_FALSE(ScanInt("-", &value));
  EXPECT_FALSE(ScanInt("", &value));
  EXPECT_EQ(value, INT32_MIN);  // refused scans leave the place as it was

  uint32_t hex = 0;
  EXPECT_FALSE(ScanHex("OK", &hex));
  EXPECT_TRUE(ScanHex(" 1a2B\r>", &hex));
  EXPECT_EQ(hex, 0x1A2Bu);
  // Nine hex digits need more than 32 bits and are refused.
  EXPECT_FALSE(ScanHex("123456789", &hex));
}

TEST(AnswerText, WordsAndLinesAreCutToTheirCapacity) {
  char word[9];
  // A capacity of 8 keeps "LONGNAME" and drops the rest; word needs room for the terminator as
  // well, hence nine characters.
  EXPECT_TRUE(ScanWord("\rLONGNAME123 x", word, 8));
  EXPECT_STREQ(word, "LONGNAME");
  EXPECT_FALSE(ScanWord(" \r\n", word, 8));

  char line[6];
  // CopyLine copies up to the capacity and returns the count; a line that starts with CR copies
  // nothing.
  EXPECT_EQ(CopyLine("ab cdefgh\r>", line, 5), 5u);
  EXPECT_STREQ(line, "ab cd");
  EXPECT_EQ(CopyLine("\r>", line, 5), 0u);
  EXPECT_STREQ(AfterFirstReturn("x\ry\rz"), "y\rz");
  EXPECT_STREQ(AfterFirstReturn("no return"), "no return");
}

// A single digit after the point counts as tenths, so "1.2" is 120; a sign, a missing number or a
// number too large is refused.
TEST(AnswerText, VersionLines) {
  struct Case {
    const char* text;
    bool scanned;
    uint32_t version;
  };
  const Case cases[] = {
      {"RK20 1.03", true, 103}, {"RK20 1.2", true, 120},     {"LB60 2.00\r>", true, 200},
      {"RK20 1.", false, 0},    {"RK20 x.00", false, 0},     {"RK20", false, 0},
      {"RK20 -1.00", false, 0},  // would wrap into a huge version
      {"RK20 123456789.00", false, 0},
  };
  for (const Case& c : cases) {
    FirmwareVersion parsed{};
    EXPECT_EQ(ScanFirmwareVersion(c.text, &parsed), c.scanned) << c.text;
    if (c.scanned) {
      EXPECT_EQ(parsed.version, c.version) << c.text;
    }
  }
}

TEST(DeviceName, Rule) {
  struct Case {
    const char* name;
    int32_t status;
  };
  // At most eight characters; reserved words match case-sensitively, so "query" is refused and
  // "Query" accepted; DEL and 0xFF are illegal while 0xE9 passes.
  const Case cases[] = {
      {"ABCDEFGH", 1},  {"ABCDEFGHI", kNameTooLong}, {"query", kNameReservedWord},
      {"Query", 1},     {"a b", kNameIllegalCharacter}, {"a,b", kNameReservedCharacter},
      {"", kNameMissing}, {"x\x7f", kNameIllegalCharacter}, {"x\xff", kNameIllegalCharacter},
      {"\xe9t\xe9", 1}, {"a:b", kNameReservedCharacter}, {"set", kNameReservedWord},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckDeviceName(c.name), c.status) << c.name;
  EXPECT_EQ(CheckDeviceName(nullptr), kNameMissing);
}

TEST(LoggerClasses, CapabilityMaskByClassAndVersion) {
  struct Case {
    uint8_t loggerClass;
    int32_t version;
    bool newFirmware;
    uint32_t mask;
  };
  const Case cases[] = {
      {kClassRk2, 120, true, 0x371F},       {kClassRk2, 120, false, 0x331C},
      {kClassRk20, 104, true, 0x7737},      {kClassRk20, 112, true, 0x7737 | 0x80 | 0x40 | 0x8800},
      {kClassRk20, 119, true, 0xE7FFF7},    {kClassRelayCenter, 109, true, 0x4503 | 0x80 | 0x20000},
      {kClassRk2b, 203, true, 0x74BE},      {kClassRk2b, 204, true, 0x474BE},
      {kClassCommDevice, 100, true, 0x3007}, {kClassCalibrator, 100, true, 0x10026},
      {kClassHandRead, 100, true, 0x1D3083}, {kClassUnknown, 200, true, 0x1005},
  };
  // The same class can give different masks by version and by whether the firmware is new, e.g.
  // RK2 at 120 gives 0x371F new and 0x331C old.
  for (const Case& c : cases) {
    EXPECT_EQ(CapabilityMask(c.loggerClass, c.version, c.newFirmware), c.mask)
        << int(c.loggerClass) << " " << c.version;
  }
  EXPECT_EQ(LoggerClassForWord("rk2b"), kClassRk2b);
  EXPECT_EQ(LoggerClassForWord("VELDA_CAL"), kClassCalibrator);
  EXPECT_EQ(LoggerClassForWord("LB60"), kClassUnknown);
  EXPECT_STREQ(LoggerClassName(kClassCommDevice), "VELDA Comm Dev");
  EXPECT_STREQ(LoggerClassName(200), "Unknown");
}

TEST(Session, OptionsAreValidatedAndDefaultsFilledIn) {
  MorvComm comm(nullptr);
  // Each record here has one field out of range, such as 13 in the second or third place, or 4, -1
  // or 30001.
  const SessionOptions refused[] = {
      {0, 13, 0, 0, 0, 0}, {0, 0, 13, 0, 0, 0}, {0, 0, 0, 0, 4, 0}, {0, 0, 0, 0, -1, 0}, {0, 0, 0, 0, 0, 30001},
  };
  for (SessionOptions options : refused) {
    EXPECT_EQ(ConfigureSession(&comm, &options, true), kOutOfRange);
    SessionOptions stored;
    // With false the call reads the stored options back instead of setting them, so tries 0 shows
    // that nothing was kept.
    ConfigureSession(&comm, &stored, false);
    EXPECT_EQ(stored.tries, 0u) << "nothing is stored from a refused record";
  }
  // Zero fields are filled with defaults in the caller's record, e.g. radioTries becomes 5, and
  // the session's tries is set to 3.
  SessionOptions options{1, 0, 0, 0, 3, 30000};
  EXPECT_EQ(ConfigureSession(&comm, &options, true), 1);
  EXPECT_EQ(options.tries, 3u);
  EXPECT_EQ(options.radioTries, 5u);
  SessionOptions stored;
  EXPECT_EQ(ConfigureSession(&comm, &stored, false), 1);
  EXPECT_EQ(stored.extraWaitMs, 30000u);
  EXPECT_EQ(stored.keepPortOpen, 1);
  EXPECT_EQ(comm.tries, 3u);
}
