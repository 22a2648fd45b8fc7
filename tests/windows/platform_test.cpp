// The Win32 back end's files, log and run locks, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_options.h"
#include "files.h"
#include "morv_log.h"
#include "morv_serial.h"
#include "morv_status.h"
#include "port_enum.h"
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

// A user name with accents puts the data folder outside ASCII: the Windows
// runtime's own fopen and a std::filesystem path made from a plain string
// would read the UTF-8 path in the ANSI code page and miss the folder.
TEST_F(Win32Files, LogInAFolderOutsideAsciiIsWrittenMeasuredAndRemoved) {
  const std::string folder = Path("Jos\xC3\xA9 \xD0\x96\xE6\x97\xA5");
  ASSERT_TRUE(fs::create_directory(PathFromUtf8(folder)));
  const std::string path = folder + "\\updater.errors.txt";

  MorvLog* log = ErrorLogOpen(path.c_str(), LOG_INFO, false);
  const int32_t written = ErrorLogPrint(log, LOG_ERROR, "Host", "step %d of %zu", 3, size_t{9});
  ASSERT_GT(written, 0) << "the log could not be opened";
  EXPECT_EQ(ErrorLogSize(log), written);
  std::string text;
  bool notRegular = false;
  ASSERT_EQ(ReadRegularFile(path, &text, &notRegular), 0);
  EXPECT_NE(text.find("Host: step 3 of 9\r\n"), std::string::npos) << text;
  ErrorLogClose(log);

  // Opening with truncate removes the earlier file.
  log = ErrorLogOpen(path.c_str(), LOG_INFO, true);
  EXPECT_EQ(PathKindAt(path), PathKind::kNothing);
  EXPECT_LT(ErrorLogSize(log), 0);
  ErrorLogClose(log);
}

TEST_F(Win32Files, CommandLineLogMakesItsFolderOutsideAscii) {
  LogOptions options;
  options.file = Path("Z\xC3\xBCrich") + "\\M\xC3\xBCller\\run.errors.txt";
  std::string error;
  MorvLog* log = OpenCliLog(options, &error);
  ASSERT_NE(log, nullptr) << error;
  EXPECT_GT(ErrorLogPrint(log, LOG_ERROR, "Host", "started"), 0);
  ErrorLogClose(log);
  EXPECT_EQ(PathKindAt(options.file), PathKind::kRegularFile);
}

TEST(Win32Paths, BytesThatAreNoUtf8NeverThrow) {
  // An ANSI path handed on as UTF-8 must not end the program.
  EXPECT_EQ(Utf8FromPath(PathFromUtf8("caf\xE9.txt")), "caf\xEF\xBF\xBD.txt");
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
  second.Release();

  // Only a file is a lock file: a folder there stops the run that wants it.
  fs::create_directory(PathFromUtf8(file));
  const int32_t status = first.Take(file);
  EXPECT_LT(status, 0);
  EXPECT_NE(status, kRunLockHeld);
  EXPECT_EQ(RunLockFailureText(status), "a folder stands there");
  EXPECT_EQ(PathKindAt(file), PathKind::kOther);
}

TEST(Win32Ports, ListRefusesMissingArraysAndZeroCapacity) {
  PortEntry row{};
  int32_t count = 0;
  EXPECT_EQ(CommPortEnum(nullptr, &count, false), kMissingArgument);
  EXPECT_EQ(CommPortEnum(&row, nullptr, false), kMissingArgument);
  EXPECT_EQ(CommPortEnum(&row, &count, false), kOutOfRange);
}

TEST(Win32Ports, MissingPortHasNothingToHold) {
  EXPECT_EQ(RunLock().TakePort("COM239"), 0);
  EXPECT_EQ(DuplicateHeldPort("COM239"), -1);
}

// Wine lets a second program open a port that is held, so the busy path is
// proven by its mapping: Windows refuses the second opener with error 5 (or 32).
TEST(Win32Ports, SystemErrorsMapOntoThePortStatuses) {
  const struct {
    int error;
    int32_t status;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, kPortMissing},
      {ERROR_PATH_NOT_FOUND, kPortMissing},
      {ERROR_ACCESS_DENIED, kPortBusy},
      {ERROR_SHARING_VIOLATION, kPortBusy},
      {ERROR_GEN_FAILURE, SystemErrorStatus(ERROR_GEN_FAILURE)},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialErrorStatus(c.error), c.status) << c.error;
}
