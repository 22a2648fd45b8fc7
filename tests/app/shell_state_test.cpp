/*
 * Checks the shell state helpers against fixed cases. They cover which command-line words switch
 * on repair and factory mode, how paths are joined, and where the settings file lives. They also
 * cover on which instrument types an update erases data. Tests that read the global state call
 * ResetShellState first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_state.h"

namespace {

struct FlagCase {
  std::vector<std::string> arguments;
  bool repMode;
  bool factoryMode;
};

class CommandLineTest : public ::testing::TestWithParam<FlagCase> {};

// The mode flags are globals, so they are reset before each scan; otherwise one case would inherit
// another's modes.
TEST_P(CommandLineTest, OnlyExactFlagsCount) {
  ResetShellState();
  ScanCommandLine(GetParam().arguments);
  EXPECT_EQ(gRepMode, GetParam().repMode);
  EXPECT_EQ(gFactoryMode, GetParam().factoryMode);
}

// Only the exact "-rep" and "-factory" count, anywhere in the list and however often. "-factory"
// turns on repair mode too, and other case, prefix or suffix is ignored.
INSTANTIATE_TEST_SUITE_P(Flags, CommandLineTest,
                         ::testing::Values(FlagCase{{}, false, false}, FlagCase{{"-rep"}, true, false},
                                           FlagCase{{"-factory"}, true, true},
                                           FlagCase{{"-factory", "-rep", "-factory"}, true, true},
                                           FlagCase{{"-Rep", "/rep", "rep", "-rep2"}, false, false},
                                           FlagCase{{"-FACTORY", "--factory"}, false, false},
                                           FlagCase{{"file.txt", "-rep"}, true, false}));

TEST(JoinPathTest, JoinsWithExactlyOneSeparator) {
  EXPECT_EQ(JoinPath("/opt/morv", "a.txt"), "/opt/morv/a.txt");
  EXPECT_EQ(JoinPath("/opt/morv/", "a.txt"), "/opt/morv/a.txt");
  EXPECT_EQ(JoinPath("/", "a.txt"), "/a.txt");
}

TEST(SettingsFilePathTest, DataFolderInstrumentAndSuffix) {
  ResetShellState();
  // After a reset the instrument name is the build's, LumiBar LB-60, until gInstrumentName is set.
  gDataFolder = "/home/u/.local/share/Morvane/MorvBSL";
  EXPECT_EQ(SettingsFilePath(), "/home/u/.local/share/Morvane/MorvBSL/LumiBar LB-60.settings.txt");
  gInstrumentName = "Rk20";
  EXPECT_EQ(SettingsFilePath(), "/home/u/.local/share/Morvane/MorvBSL/Rk20.settings.txt");
}

TEST(UpdateErasesDataTest, DiffersFromTheEraseStepOnlyForTheOldLoggers) {
  const std::vector<int> erasing = {1, 2, 3, 4, 5, 7, 8, 9, 11, 14, 15, 16};
  // The loop runs one past each end, -1 and kInstrumentTypeCount, so codes outside the table must
  // erase nothing. Types 1 and 2 are left out of the comparison with the table's eraseData.
  for (int code = -1; code <= kInstrumentTypeCount; ++code) {
    const bool expected = std::find(erasing.begin(), erasing.end(), code) != erasing.end();
    EXPECT_EQ(UpdateErasesData(code), expected) << "type " << code;
    if (code >= 0 && code < kInstrumentTypeCount && code != 1 && code != 2) {
      EXPECT_EQ(UpdateErasesData(code), IdentificationRowFor(code).eraseData) << "type " << code;
    }
  }
}

}  // namespace
