#include <gtest/gtest.h>
#include <stdlib.h>


#include "cli_options.h"

TEST(CliOptions, LogLivesInThePerUserDataFolder) {
  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultLogPath(),
            "/home/someone/.local/share/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(DefaultLogPath(), "/data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
}
