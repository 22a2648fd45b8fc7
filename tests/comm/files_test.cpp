// Another user's folder for application data, from the user database.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "files.h"

namespace {

// The expected value is built from this process's own entry in the user database, so the test
// holds for whichever user runs it.
TEST(DefaultUserDataFolderOf, IsTheUsersHomeWithItsDataFolder) {
  const passwd* self = ::getpwuid(::geteuid());
  ASSERT_NE(self, nullptr);
  const std::string name = self->pw_name;
  const std::string home = self->pw_dir;
  // A home of "/" gets no extra slash: it gives "/.local/share" rather than "//.local/share".
  EXPECT_EQ(DefaultUserDataFolderOf(name), home + (home == "/" ? "" : "/") + ".local/share");
  // An unknown user and an empty name both give an empty path.
  EXPECT_EQ(DefaultUserDataFolderOf("morv-no-such-user"), "");
  EXPECT_EQ(DefaultUserDataFolderOf(""), "");
}

}  // namespace
