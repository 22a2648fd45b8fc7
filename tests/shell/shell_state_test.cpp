#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell_state.h"
#include "stored_options.h"

namespace {

struct FlagCase {
  const char* name;
  std::vector<std::string> arguments;
  bool repMode;
  bool factoryMode;
};

void PrintTo(const FlagCase& row, std::ostream* out) { *out << row.name; }

class CommandLineTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CommandLineTest, OnlyExactFlagsCount) {
  ResetShellState();
  ScanCommandLine(GetParam().arguments);
  EXPECT_EQ(gRepMode, GetParam().repMode);
  EXPECT_EQ(gFactoryMode, GetParam().factoryMode);
}

INSTANTIATE_TEST_SUITE_P(Flags, CommandLineTest,
                         ::testing::Values(FlagCase{"None", {}, false, false},
                                           FlagCase{"Rep", {"-rep"}, true, false},
                                           FlagCase{"Factory", {"-factory"}, true, true},
                                           FlagCase{"Repeated", {"-factory", "-rep", "-factory"}, true, true},
                                           FlagCase{"OtherCaseOrPrefix", {"-Rep", "/rep", "rep", "-rep2"}, false, false},
                                           FlagCase{"FactoryMisspelt", {"-FACTORY", "--factory"}, false, false},
                                           FlagCase{"AmongOthers", {"file.txt", "-rep"}, true, false}),
                         [](const ::testing::TestParamInfo<FlagCase>& row) { return row.param.name; });

TEST(JoinPathTest, JoinsWithExactlyOneSeparator) {
  EXPECT_EQ(JoinPath("/opt/morv", "a.txt"), "/opt/morv/a.txt");
  EXPECT_EQ(JoinPath("/opt/morv/", "a.txt"), "/opt/morv/a.txt");
  EXPECT_EQ(JoinPath("/", "a.txt"), "/a.txt");
}

TEST(SettingsFilePathTest, DataFolderInstrumentAndSuffix) {
  ResetShellState();
  gDataFolder = "/home/u/.local/share/Morvane/MorvBSL";
  EXPECT_EQ(SettingsFilePath(), "/home/u/.local/share/Morvane/MorvBSL/LumiBar LB-60.settings.txt");
  gInstrumentName = "Rk20";
  EXPECT_EQ(SettingsFilePath(), "/home/u/.local/share/Morvane/MorvBSL/Rk20.settings.txt");
}

TEST(UpdateErasesDataTest, DiffersFromTheEraseStepOnlyForTheOldLoggers) {
  const std::vector<int> erasing = {1, 2, 3, 4, 5, 7, 8, 9, 11, 14, 15, 16};
  for (int code = -1; code <= kInstrumentTypeCount; ++code) {
    const bool expected = std::find(erasing.begin(), erasing.end(), code) != erasing.end();
    EXPECT_EQ(UpdateErasesData(code), expected) << "type " << code;
    if (code >= 0 && code < kInstrumentTypeCount && code != 1 && code != 2) {
      EXPECT_EQ(UpdateErasesData(code), IdentificationRowFor(code).eraseData) << "type " << code;
    }
  }
}

TEST(StoredFlagTest, NonzeroIntegersAreOnAnythingElseOff) {
  for (const char* on : {"1", "2", "-1", "+1", "01", "4294967295"}) EXPECT_TRUE(StoredFlagIsOn(on)) << on;
  for (const char* off : {"0", "00", "-0", "", "-", "true", "false", "on", "1.0", "0x1", " 1", "1 ", "1, 1"}) {
    EXPECT_FALSE(StoredFlagIsOn(off)) << off;
  }
}

}  // namespace
