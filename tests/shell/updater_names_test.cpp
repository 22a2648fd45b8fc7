// The names every front end gives the updater and its files: scripts and the
// user's folder hold files by these names, so a changed name loses them.
#include <gtest/gtest.h>

#include <string>

#include "updater_names.h"

namespace {

#ifdef _WIN32
constexpr const char* kFolder = "C:\\Users\\u\\AppData\\Roaming\\Morvane\\MorvBSL";
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kFolder = "/home/u/.local/share/Morvane/MorvBSL";
constexpr const char* kSeparator = "/";
#endif

TEST(UpdaterNames, CaptionLogAndSettingsFile) {
  const std::string folder = std::string(kFolder) + kSeparator;
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {UpdaterCaption(), "LumiBar LB-60 Firmware Updater"},
      {WindowCaption("Hydrova 4"), "Hydrova 4 Firmware Updater"},
      {LogFileName(), "LumiBar LB-60 Firmware Updater.errors.txt"},
      {SettingsFilePath(kFolder, "LumiBar LB-60"), folder + "LumiBar LB-60.settings.txt"},
      {SettingsFilePath(kFolder, "Rk20"), folder + "Rk20.settings.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
}

}  // namespace
