/*
 * Tests the shell's helpers that work on ShellState without a window: the scan of command-line
 * flags, joining paths and naming the settings file, building an UpdateRequest for a run and a
 * RestoreRequest for a restore by hand, choosing UpdateErasesData per instrument type, and reading
 * stored on/off flags. Each test fills only the ShellState fields it needs and relies on the
 * defaults for the rest.
 */
#include <gtest/gtest.h>

#include <cstdio>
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

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const FlagCase& row, std::ostream* out) { *out << row.name; }

class CommandLineTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CommandLineTest, OnlyExactFlagsCount) {
  ShellState state;
  ScanCommandLine(GetParam().arguments, &state);
  EXPECT_EQ(state.gRepMode, GetParam().repMode);
  EXPECT_EQ(state.gFactoryMode, GetParam().factoryMode);
}

// Only the exact spellings "-rep" and "-factory" count, and "-factory" also turns on rep mode.
// Repeated flags and other arguments change nothing else. The final lambda names each instance
// after its row.
INSTANTIATE_TEST_SUITE_P(Flags, CommandLineTest,
                         ::testing::Values(FlagCase{"None", {}, false, false},
                                           FlagCase{"Rep", {"-rep"}, true, false},
                                           FlagCase{"Factory", {"-factory"}, true, true},
                                           FlagCase{"Repeated", {"-factory", "-rep", "-factory"}, true, true},
                                           FlagCase{"OtherCaseOrPrefix", {"-Rep", "/rep", "rep", "-rep2"}, false, false},
                                           FlagCase{"FactoryMisspelt", {"-FACTORY", "--factory"}, false, false},
                                           FlagCase{"AmongOthers", {"file.txt", "-rep"}, true, false}),
                         [](const ::testing::TestParamInfo<FlagCase>& row) { return row.param.name; });

// Folders as each platform writes them, and the separator it puts between.
#ifdef _WIN32
constexpr const char* kDataFolder = "C:\\Users\\u\\AppData\\Roaming\\Morvane\\MorvBSL";
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kDataFolder = "/home/u/.local/share/Morvane/MorvBSL";
constexpr const char* kSeparator = "/";
#endif

// A separator is added only when the folder does not already end with one. On Windows either slash
// counts as an ending. An empty folder gives the bare file name.
TEST(JoinPathTest, JoinsWithExactlyOneSeparator) {
  struct Case {
    const char* folder;
    const char* joined;
  };
#ifdef _WIN32
  const Case cases[] = {{"C:\\morv", "C:\\morv\\a.txt"},
                        {"C:\\morv\\", "C:\\morv\\a.txt"},
                        {"C:/morv/", "C:/morv/a.txt"},
                        {"C:\\", "C:\\a.txt"},
                        {"", "a.txt"}};
#else
  const Case cases[] = {{"/opt/morv", "/opt/morv/a.txt"}, {"/opt/morv/", "/opt/morv/a.txt"}, {"/", "/a.txt"}, {"", "a.txt"}};
#endif
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, "a.txt"), c.joined) << c.folder;
}

TEST(SettingsFilePathTest, DataFolderInstrumentAndSuffix) {
  ShellState state;
  state.gDataFolder = kDataFolder;
  // With no instrument name set, the default instrument's name is used, followed by
  // ".settings.txt".
  EXPECT_EQ(SettingsFilePath(state), std::string(kDataFolder) + kSeparator + "LumiBar LB-60.settings.txt");
  state.gInstrumentName = "Rk20";
  EXPECT_EQ(SettingsFilePath(state), std::string(kDataFolder) + kSeparator + "Rk20.settings.txt");
}

// The window's state as the run sees it: the chosen list entry's name and
// description, and a typed serial number only while the option is on.
TEST(RunRequestTest, MapsTheWindowStateOntoTheRun) {
  ShellState state;
  state.gDataFolder = kDataFolder;
  std::snprintf(state.gPortTable[0].name, sizeof state.gPortTable[0].name, "ttyUSB0");
  std::snprintf(state.gPortTable[1].name, sizeof state.gPortTable[1].name, "ttyUSB1");
  std::snprintf(state.gPortTable[1].displayName, sizeof state.gPortTable[1].displayName, "Morvane cable (ttyUSB1)");
  // The chosen row's display name becomes the run's portLabel.
  state.gCommPortIndex = 1;
  state.gCommPortName = "ttyUSB1";
  state.gInstrumentName = "Hydrova 4";
  state.gFirmwareVersion = 105;
  state.gProgressFraction = 0.5f;
  state.gRepMode = true;
  state.gDontEraseData = true;

  const UpdateRequest request = RunRequest(state, "HV-0007", nullptr);
  EXPECT_EQ(request.port, "ttyUSB1");
  EXPECT_EQ(request.portLabel, "Morvane cable (ttyUSB1)");
  EXPECT_EQ(request.instrumentName, "Hydrova 4");
  // The caption stays the same whatever instrument or version the state holds.
  EXPECT_EQ(request.caption, "LumiBar LB-60 Firmware Updater") << "the updater's own, whatever image it sends";
  EXPECT_EQ(request.firmwareVersion, 105);
  EXPECT_EQ(request.settingsFile, std::string(kDataFolder) + kSeparator + "Hydrova 4.settings.txt");
  EXPECT_TRUE(request.repairMode);
  EXPECT_FALSE(request.factoryMode);
  EXPECT_TRUE(request.keepData);
  EXPECT_EQ(request.progress.step, 1);
  EXPECT_EQ(request.progress.fraction, 0.5f);
  // A serial number was typed, but it reaches the request only once gReplaceSerial is set.
  EXPECT_TRUE(request.newSerial.empty());
  EXPECT_FALSE(request.acceptModelMismatch);

  state.gReplaceSerial = true;
  EXPECT_EQ(RunRequest(state, "HV-0007", nullptr).newSerial, "HV-0007");
  state.gAcceptModelMismatch = true;
  EXPECT_TRUE(RunRequest(state, "HV-0007", nullptr).acceptModelMismatch);
}

// A restore by hand goes to the port and with the words a run would use; the
// typed serial number only while "Replace Serial Number" is on.
TEST(RestoreRequestTest, TakesTheRunsPortWordsAndSerialNumber) {
  ShellState state;
  std::snprintf(state.gPortTable[0].name, sizeof state.gPortTable[0].name, "ttyUSB0");
  std::snprintf(state.gPortTable[0].displayName, sizeof state.gPortTable[0].displayName, "Morvane cable (ttyUSB0)");
  state.gCommPortName = "ttyUSB0";
  state.gInstrumentName = "Hydrova 4";
  // A restore takes the kept file's path as it is given, not the path that SettingsFilePath would
  // build.
  const std::string kept = "/kept/Hydrova 4.settings.20240131-101500.txt";

  const RestoreRequest request = RestoreRequestFor(state, kept, "HV-0007", nullptr);
  const UpdateRequest run = RunRequest(state, "HV-0007", nullptr);
  EXPECT_EQ(request.port, run.port);
  // The label is row 0's display name, the row named like gCommPortName.
  EXPECT_EQ(request.portLabel, "Morvane cable (ttyUSB0)");
  EXPECT_EQ(request.caption, run.caption);
  EXPECT_EQ(request.instrumentName, "Hydrova 4");
  EXPECT_EQ(request.settingsFile, kept);
  EXPECT_TRUE(request.newSerial.empty());

  state.gReplaceSerial = true;
  EXPECT_EQ(RestoreRequestFor(state, kept, "HV-0007", nullptr).newSerial, "HV-0007");
}

TEST(UpdateErasesDataTest, DiffersFromTheEraseStepOnlyForTheOldLoggers) {
  const std::vector<int> erasing = {1, 2, 3, 4, 5, 7, 8, 9, 11, 14, 15, 16};
  // The loop runs from -1 to kInstrumentTypeCount inclusive, so one code below the range and one
  // past it must both answer false.
  for (int code = -1; code <= kInstrumentTypeCount; ++code) {
    const bool expected = std::find(erasing.begin(), erasing.end(), code) != erasing.end();
    EXPECT_EQ(UpdateErasesData(code), expected) << "type " << code;
    // Types 1 and 2 are left out of this comparison: for every other code, UpdateErasesData agrees
    // with the model table's eraseData.
    if (code >= 0 && code < kInstrumentTypeCount && code != 1 && code != 2) {
      EXPECT_EQ(UpdateErasesData(code), InstrumentModelOf(code).eraseData) << "type " << code;
    }
  }
}

TEST(StoredFlagTest, NonzeroIntegersAreOnAnythingElseOff) {
  // Any nonzero integer counts as on, with a sign or leading zeros, up to 4294967295. Zero in any
  // spelling, an empty string, words, decimals, hex, surrounding spaces and lists all read as off.
  for (const char* on : {"1", "2", "-1", "+1", "01", "4294967295"}) EXPECT_TRUE(StoredFlagIsOn(on)) << on;
  for (const char* off : {"0", "00", "-0", "", "-", "true", "false", "on", "1.0", "0x1", " 1", "1 ", "1, 1"}) {
    EXPECT_FALSE(StoredFlagIsOn(off)) << off;
  }
}

}  // namespace
