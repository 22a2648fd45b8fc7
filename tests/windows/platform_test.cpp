// The Win32 back end's files and run locks, under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "files.h"
#include "morv_status.h"
#include "run_lock.h"

namespace fs = std::filesystem;

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  void TearDown() override { fs::remove_all(fs::u8path(folder_)); }
  std::string Path(const std::string& name) const { return folder_ + "\\" + name; }

  std::string folder_ = MakePrivateTemporaryFolder("morv-win-");
};

TEST_F(Win32Files, NewFileIsWrittenOnceAndReplacedInOneStep) {
  bool created = false;
  ASSERT_EQ(WriteNewFileSynced(Path("a.txt"), "first", &created), 0);
  EXPECT_TRUE(created);
  // Nothing that stands at the path is ever opened for writing.
  EXPECT_NE(WriteNewFileSynced(Path("a.txt"), "again", &created), 0);
  EXPECT_FALSE(created);
  ASSERT_EQ(WriteNewFileSynced(Path("b.txt"), "second", &created), 0);
  ASSERT_EQ(MoveFileInPlace(Path("b.txt"), Path("a.txt")), 0);
  std::string text;
  bool notRegular = true;
  ASSERT_EQ(ReadRegularFile(Path("a.txt"), &text, &notRegular), 0);
  EXPECT_EQ(text, "second");
  EXPECT_FALSE(notRegular);
  EXPECT_EQ(PathKindAt(Path("a.txt")), PathKind::kRegularFile);
  EXPECT_EQ(PathKindAt(Path("b.txt")), PathKind::kNothing);
}

TEST_F(Win32Files, FoldersAndMissingFilesAreNoRegularFiles) {
  fs::create_directory(fs::u8path(Path("folder")));
  EXPECT_EQ(PathKindAt(Path("folder")), PathKind::kOther);
  std::string text;
  bool notRegular = false;
  const int error = ReadRegularFile(Path("missing.txt"), &text, &notRegular);
  EXPECT_EQ(ClassifyFileError(error), FileError::kMissing);
  int openError = 0;
  EXPECT_EQ(OpenRegularFile(Path("folder"), &openError, &notRegular), nullptr);
  EXPECT_NE(openError, 0);

  bool created = false;
  ASSERT_EQ(WriteNewFileSynced(Path("image.txt"), "@1100\n", &created), 0);
  std::FILE* file = OpenRegularFile(Path("image.txt"), &openError, &notRegular);
  ASSERT_NE(file, nullptr);
  uint64_t size = 0;
  EXPECT_TRUE(RegularFileSize(file, &size));
  EXPECT_EQ(size, 6u);
  std::fclose(file);
}

TEST_F(Win32Files, PathsOutsideAsciiWork) {
  bool created = false;
  const std::string name = Path("Z\xC3\xBCrich \xC3\xA9t\xC3\xA9.txt");  // UTF-8
  ASSERT_EQ(WriteNewFileSynced(name, "x", &created), 0);
  EXPECT_EQ(PathKindAt(name), PathKind::kRegularFile);
}

TEST_F(Win32Files, RunLockIsHeldOnceAndGoesWithItsHolder) {
  const std::string file = Path("run.lock");
  RunLock first;
  ASSERT_EQ(first.Take(file), 1);
  RunLock second;
  EXPECT_EQ(second.Take(file), kRunLockHeld);
  first.Release();
  EXPECT_EQ(PathKindAt(file), PathKind::kNothing) << "the lock file goes with the lock";
  EXPECT_EQ(second.Take(file), 1);
}

TEST(Win32Ports, LockFileNamesThePortWhateverItsCase) {
  EXPECT_EQ(PortLockFile("com5"), PortLockFile("COM5"));
  EXPECT_NE(PortLockFile("COM5"), PortLockFile("COM6"));
  EXPECT_EQ(PortLockFile(""), "");
  EXPECT_EQ(PortLockFile("..\\x"), "") << "only a port's name";
}
