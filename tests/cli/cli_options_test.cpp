/*
 * Tests the log-file rules: DefaultLogPath builds the log's path from XDG_DATA_HOME when it is set
 * and from HOME's .local/share otherwise, and OpenCliLog refuses a path that is not a regular file
 * by returning nullptr along with a message that names the path and the reason.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli_options.h"
#include "temp_folder.h"

TEST(CliOptions, LogLivesInThePerUserDataFolder) {
  setenv("HOME", "/home/someone", 1);
  // With XDG_DATA_HOME unset, the data folder falls back to HOME plus ".local/share".
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultLogPath(),
            "/home/someone/.local/share/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
  // Once XDG_DATA_HOME is set, it replaces the whole HOME-based folder.
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(DefaultLogPath(), "/data/Morvane/MorvBSL/LumiBar LB-60 Firmware Updater.errors.txt");
}

// A log path where a link, a folder or a pipe stands is refused at once, with
// the reason; what the link points at is never written.
TEST(CliOptions, LogPathThatIsNoRegularFileIsRefused) {
  TempFolder folder;
  const std::string target = folder.Write("target.txt", "");
  const struct {
    const char* name;
    int (*make)(const std::string& path, const std::string& target);
    const char* reason;
  } cases[] = {
      {"link.txt", [](const std::string& p, const std::string& t) { return ::symlink(t.c_str(), p.c_str()); },
       "is a symbolic link, and the log never follows one"},
      {"pipe.txt", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0600); },
       "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogOptions options;
    options.file = folder.Path(c.name);
    // Each maker returns 0 on success, as symlink and mkfifo do, so a failed setup is never
    // mistaken for a refusal.
    ASSERT_EQ(c.make(options.file, target), 0);
    std::string error;
    EXPECT_EQ(OpenCliLog(options, &error), nullptr);
    EXPECT_EQ(error, "the log file " + options.file + " " + c.reason);
  }
  // The target is still empty, so writing never went through the link.
  EXPECT_EQ(folder.Read("target.txt"), "");
}
