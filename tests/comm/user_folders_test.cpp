// The user's folders: the XDG base directories, another user's folder for
// application data from the user database, and the window's options store.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "temp_folder.h"
#include "user_folders.h"

namespace {

// Sets the environment a case names and puts the test's own back afterwards.
class UserFolders : public ::testing::Test {
 protected:
  // Puts back each variable Set touched, unsetting those that had no value before the test.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    // Only the first Set of a name records the old value, so the loop's later cases cannot
    // overwrite the original.
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  // Maps each changed variable to its value from before the test; nullopt means it was unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(UserFolders, FollowTheBaseDirectoriesAndHome) {
  const struct {
    const char* home;
    const char* dataHome;
    const char* configHome;
    const char* data;
    const char* options;
  } cases[] = {
      {"/home/u", nullptr, nullptr, "/home/u/.local/share/Morvane/MorvBSL",
       "/home/u/.config/Morvane Devices, Inc/MorvBSL.conf"},
      {"/home/u", "/d", "/c", "/d/Morvane/MorvBSL", "/c/Morvane Devices, Inc/MorvBSL.conf"},
      // A relative base directory is no base directory.
      {"/home/u", "d", "c", "/home/u/.local/share/Morvane/MorvBSL",
       "/home/u/.config/Morvane Devices, Inc/MorvBSL.conf"},
  };
  // A null XDG value is unset, so the first case falls back to HOME with .local/share and .config.
  // The relative "d" and "c" give the same result.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dataHome ? c.dataHome : "-") + " " + (c.configHome ? c.configHome : "-"));
    Set("HOME", c.home);
    Set("XDG_DATA_HOME", c.dataHome);
    Set("XDG_CONFIG_HOME", c.configHome);
    EXPECT_EQ(ProgramDataFolderIn(UserDataFolder()), c.data);
    EXPECT_EQ(OptionsStorePath(), c.options);
  }
}

TEST_F(UserFolders, OptionsStoreReadsItsGeneralSection) {
  TempFolder folder;
  // The options store follows XDG_CONFIG_HOME into the temporary folder, and the company folder
  // must exist before Write puts the file there.
  Set("XDG_CONFIG_HOME", folder.path().c_str());
  std::filesystem::create_directory(folder.path() / "Morvane Devices, Inc");
  using Values = std::map<std::string, std::string>;
  const struct {
    const char* name;
    const char* text;  // nullptr: no file
    Values values;
  } cases[] = {
      {"no file", nullptr, {}},
      {"plain values", "[General]\nCommPort=ttyUSB0\nVerboseLog=1\n", {{"CommPort", "ttyUSB0"}, {"VerboseLog", "1"}}},
      {"quoted with escapes", "[General]\nCommPort=\"a \\\"b\\\" \\\\c\"\n", {{"CommPort", "a \"b\" \\c"}}},
      {"spaces and carriage returns", "[General]\r\n  CommPort = ttyS0 \r\n", {{"CommPort", "ttyS0"}}},
      {"other sections", "CommPort=before\n[Other]\nCommPort=other\n[General]\nVerboseLog=2\n[Last]\nCommPort=x\n",
       {{"VerboseLog", "2"}}},
      {"names not asked and lines without a value", "[General]\nUnasked=1\nCommPort\nVerboseLog=\n",
       {{"VerboseLog", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case, so no case reads the previous case's file.
    std::filesystem::remove(OptionsStorePath());
    if (c.text != nullptr) folder.Write("Morvane Devices, Inc/MorvBSL.conf", c.text);
    // Only the two names asked for come back. "VerboseLog=" gives an empty value, while "CommPort"
    // with no '=' is left out.
    EXPECT_EQ(ReadOptionsStore({"CommPort", "VerboseLog"}), c.values);
  }
}

TEST(DefaultUserDataFolderOf, IsTheUsersHomeWithItsDataFolder) {
  const passwd* self = ::getpwuid(::geteuid());
  ASSERT_NE(self, nullptr);
  const std::string name = self->pw_name;
  const std::string home = self->pw_dir;
  // The expected folder comes from the password database entry of the effective user, not from
  // HOME. A home of "/" is joined without a doubled slash, and an unknown or empty name gives "".
  EXPECT_EQ(DefaultUserDataFolderOf(name), home + (home == "/" ? "" : "/") + ".local/share");
  EXPECT_EQ(DefaultUserDataFolderOf("morv-no-such-user"), "");
  EXPECT_EQ(DefaultUserDataFolderOf(""), "");
}

}  // namespace
