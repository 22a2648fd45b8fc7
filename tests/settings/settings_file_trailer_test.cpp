// The trailer a run writes after the settings: its record, and a check that
// tells the file written from one cut, damaged or edited since.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "filled_settings.h"
#include "settings_file_format.h"
#include "settings_file_trailer.h"

namespace {

// Fills every instrument setting that InstrumentSaveFlags gives for the type at 999, so the
// trailer covers a full settings body.
SettingsFileContent InstrumentContent(int type) { return FilledInstrument(InstrumentSaveFlags(type, 999)); }

RunRecord SomeRecord() {
  // All six record fields are set, and the stage is kErasing so that reading it back can be told
  // apart from the default kUnknown.
  return {"/dev/ttyUSB0", "LB-0042", "LB60 2.00", "LB60 2.10", "2026-12-13 16:40:00", RunStage::kErasing};
}

std::string WrittenFile(int type, const RunRecord& record) {
  std::string text;
  EXPECT_EQ(FormatSettingsFile(type, InstrumentContent(type), &text), 1);
  // The trailer is built from the settings text it follows. Any later change to that text should
  // therefore make the check fail.
  return text + SettingsFileTrailer(text, record);
}

TEST(SettingsFileTrailer, RecordReadsBackAndTheFileIsWhole) {
  const std::string text = WrittenFile(8, SomeRecord());
  const KeptFileState state = InspectSettingsFile(8, text);
  EXPECT_TRUE(state.Whole());
  EXPECT_TRUE(state.hasCheck);
  EXPECT_EQ(state.record.port, "/dev/ttyUSB0");
  EXPECT_EQ(state.record.serial, "LB-0042");
  EXPECT_EQ(state.record.firmware, "LB60 2.00");
  EXPECT_EQ(state.record.image, "LB60 2.10");
  EXPECT_EQ(state.record.began, "2026-12-13 16:40:00");
  EXPECT_EQ(state.record.stage, RunStage::kErasing);
  // Readers of the settings alone still read every setting as before.
  SettingsFileContent read;
  uint32_t found = 0;
  // With the trailer appended, ParseSettingsFile still succeeds and reads the same settings that
  // were formatted.
  ASSERT_EQ(ParseSettingsFile(text, 8, &read, &found), 1);
  EXPECT_TRUE(SameFileSettings(8, read, InstrumentContent(8)));
}

TEST(SettingsFileTrailer, AFileWithoutTrailerIsWholeWhenComplete) {
  std::string text;
  ASSERT_EQ(FormatSettingsFile(8, InstrumentContent(8), &text), 1);
  const KeptFileState state = InspectSettingsFile(8, text);
  EXPECT_TRUE(state.Whole());
  EXPECT_FALSE(state.hasCheck);
  // A file with no trailer has no check and no record, so its stage reads as kUnknown, yet it
  // still counts as whole.
  EXPECT_EQ(state.record.stage, RunStage::kUnknown);
}

// Each way a kept file goes wrong, and what it says was damaged or missing.
TEST(SettingsFileTrailer, DamageIsNamed) {
  const std::string whole = WrittenFile(8, SomeRecord());
  const size_t location = whole.find("location=\"");
  ASSERT_NE(location, std::string::npos);
  const size_t chai = whole.find("chai=\"");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> damaged;
    bool missingChai;
    bool checkMatches;
  };
  std::string withEscape = whole;
  // `location="` is 10 characters long, so inserting at location + 10 puts the byte at the start
  // of the location value.
  withEscape.insert(location + 10, "\x1b");
  std::string withNul = whole;
  withNul.insert(location + 10, std::string(1, '\0'));
  std::string edited = whole;
  edited.insert(location + 10, "X");
  std::string noChai = whole;
  // Erases the chai line from its key through its closing "\r\n", which accounts for the +2.
  noChai.erase(chai, whole.find("\r\n", chai) + 2 - chai);
  // Cutting at location + 14 leaves four characters of the value and no line end, so that line
  // counts as damaged and every later line, chai included, as missing. A byte inserted into a
  // value fails the check. A control byte also marks the line as damaged, while a printable one
  // marks no line.
  const Case cases[] = {
      {"cut inside the location line", whole.substr(0, location + 14), {"location"}, true, false},
      {"ESC in a value", withEscape, {"location"}, false, false},
      {"NUL in a value", withNul, {"location"}, false, false},
      {"a value edited", edited, {}, false, false},
      {"a line gone", noChai, {}, true, false},
  };
  for (const Case& c : cases) {
    const KeptFileState state = InspectSettingsFile(8, c.text);
    EXPECT_FALSE(state.Whole()) << c.what;
    EXPECT_EQ(state.damaged, c.damaged) << c.what;
    // chai is the one name looked up in the missing list, so each case states only whether that
    // line counts as gone.
    const bool chaiMissing = std::find(state.missing.begin(), state.missing.end(), "chai") != state.missing.end();
    EXPECT_EQ(chaiMissing, c.missingChai) << c.what;
    EXPECT_EQ(state.checkMatches, c.checkMatches) << c.what;
  }
}

TEST(SettingsFileTrailer, WithoutTrailerKeepsTheSettingsAndDropsTheRecord) {
  std::string settings;
  ASSERT_EQ(FormatSettingsFile(15, InstrumentContent(15), &settings), 1);
  const std::string text = settings + SettingsFileTrailer(settings, SomeRecord());
  // WithoutTrailer returns exactly the settings text, so a fresh trailer with a new stage can
  // replace the old one and still check out as whole.
  EXPECT_EQ(WithoutTrailer(text), settings);
  RunRecord next = SomeRecord();
  next.stage = RunStage::kSaved;
  const std::string again = WithoutTrailer(text) + SettingsFileTrailer(WithoutTrailer(text), next);
  EXPECT_TRUE(InspectSettingsFile(15, again).Whole());
  EXPECT_EQ(InspectSettingsFile(15, again).record.stage, RunStage::kSaved);
}

TEST(SettingsFileTrailer, RecordValuesCannotBreakTheirLine) {
  RunRecord record = SomeRecord();
  // The port value carries a quote, a line break and a fake "sn" line. It must stay inside its own
  // trailer line, so the file stays whole and "sn" never reads as FAKE.
  record.port = "COM3\"\r\nsn=\"FAKE";
  const std::string text = WrittenFile(8, record);
  const KeptFileState state = InspectSettingsFile(8, text);
  EXPECT_TRUE(state.Whole());
  std::string_view sn;
  ASSERT_TRUE(FindSettingValue(text, "sn", &sn));
  EXPECT_NE(sn, "FAKE");
}

}  // namespace
