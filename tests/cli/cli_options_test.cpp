#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli_options.h"

TEST(CliOptions, ValuesFlagsAndMistakes) {
  CliOptions options;
  std::string error;
  ASSERT_TRUE(ParseCliOptions({"--port", "ttyUSB0", "--verbose"}, {{"port", true}, kVerboseOption, kLogOption},
                              &options, &error));
  EXPECT_EQ(options.Value("port"), "ttyUSB0");
  EXPECT_TRUE(options.Has("verbose"));
  EXPECT_FALSE(options.Has("log"));

  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--port"}, "option --port needs a value"},
      {{"--port", ""}, "option --port needs a value"},
      {{"--baud", "9600"}, "unknown option --baud"},
      {{"ttyUSB0"}, "unexpected argument \"ttyUSB0\""},
      {{"--verbose", "--verbose"}, "option --verbose given twice"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseCliOptions(c.args, {{"port", true}, kVerboseOption}, &options, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CliOptions, LogLivesInThePerUserDataFolder) {
  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultLogPath(),
            "/home/someone/.local/share/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(DefaultLogPath(), "/data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
}
