/*
 * Tests ListCommPorts against a fake device tree built in a temporary folder that
 * MORVBSL_DEVICE_ROOT points to. A port is enumerated when it has a folder under sys/class/tty
 * with a device subfolder, plus a node under dev. Extra ports come from kExtraPortsVariable,
 * separated by colons. The tests cover ordering, duplicates, empty entries, names that are too
 * long, the table's capacity, legacy ports whose type file reads 0, and an empty tree.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port_list.h"

namespace fs = std::filesystem;

namespace {

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name includes the process id and the test name, so concurrent runs and tests
    // never share a tree.
    root_ = fs::temp_directory_path() / ("morv-ports-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "sys/class/tty");
    fs::create_directories(root_ / "dev");
    setenv("MORVBSL_DEVICE_ROOT", root_.c_str(), 1);
    // Clears any extra ports inherited from the environment, so only what each test sets is read.
    unsetenv(kExtraPortsVariable);
  }
  void TearDown() override {
    unsetenv("MORVBSL_DEVICE_ROOT");
    unsetenv(kExtraPortsVariable);
    fs::remove_all(root_);
  }

  void AddPort(const std::string& name) {
    fs::create_directories(root_ / "sys/class/tty" / name / "device");
    std::ofstream(root_ / "dev" / name).put('\n');
  }

  // Lists into a fixed table of kPortListCapacity rows and returns only the names of the rows
  // counted. The count is also passed back through rows.
  std::vector<std::string> Names(int32_t* rows) {
    std::array<PortEntry, kPortListCapacity> table{};
    *rows = ListCommPorts(&table, false);
    std::vector<std::string> names;
    for (int32_t i = 0; i < *rows; ++i) names.emplace_back(table[static_cast<size_t>(i)].name);
    return names;
  }

  fs::path root_;
};

TEST_F(PortListTest, ExtraPortsComeAfterTheEnumeratedOnes) {
  AddPort("ttyUSB1");
  AddPort("ttyUSB0");
  // The empty entry is skipped, ttyUSB0 is already enumerated, and pts/4 appears twice, so four
  // rows result. The enumerated ports come out sorted even though ttyUSB1 was created first.
  setenv(kExtraPortsVariable, "pts/4::/dev/pts/5:ttyUSB0:pts/4", 1);
  std::array<PortEntry, kPortListCapacity> table{};
  ASSERT_EQ(ListCommPorts(&table, false), 4);
  EXPECT_STREQ(table[0].name, "ttyUSB0");
  EXPECT_STREQ(table[1].name, "ttyUSB1");
  EXPECT_STREQ(table[2].name, "pts/4");
  // Only the extra ports get " Extra Port" added to their display name, and the name itself is
  // kept as written.
  EXPECT_STREQ(table[2].displayName, "pts/4 Extra Port");
  EXPECT_STREQ(table[3].name, "/dev/pts/5");
}

TEST_F(PortListTest, NameTooLongForARowIsLeftOut) {
  const std::string fits(kPortEntryNameCapacity, 'a');
  const std::string tooLong(kPortEntryNameCapacity + 1, 'b');
  // A name of exactly kPortEntryNameCapacity characters fits, while one character more leaves the
  // entry out instead of cutting it short.
  setenv(kExtraPortsVariable, (tooLong + ":" + fits).c_str(), 1);
  int32_t rows = 0;
  EXPECT_EQ(Names(&rows), std::vector<std::string>({fits}));
}

TEST_F(PortListTest, ExtraPortsStopAtTheListCapacity) {
  // The enumerated ports fill all but one row, so only the first extra port, pts/1, fits.
  for (int i = 0; i < kPortListCapacity - 1; ++i) AddPort("ttyUSB" + std::to_string(i + 10));
  setenv(kExtraPortsVariable, "pts/1:pts/2:pts/3", 1);
  int32_t rows = 0;
  std::vector<std::string> names = Names(&rows);
  ASSERT_EQ(rows, kPortListCapacity);
  EXPECT_EQ(names.back(), "pts/1");
}

TEST_F(PortListTest, DeadLegacyPortsLeaveRoomForTheExtraPort) {
  // Kernels from 6.5 on: ttyS1 to ttyS31 are port devices whose UART type is
  // 0 (nothing there); only the type tells them from a real UART.
  for (int n = 1; n < 32; ++n) {
    const std::string name = "ttyS" + std::to_string(n);
    AddPort(name);
    // A type file holding 0 marks a port that is not listed, so none of the 31 ttyS ports takes a
    // row.
    std::ofstream(root_ / "sys/class/tty" / name / "type") << "0\n";
  }
  AddPort("ttyUSB0");
  setenv(kExtraPortsVariable, "pts/7", 1);
  int32_t rows = 0;
  EXPECT_EQ(Names(&rows), std::vector<std::string>({"ttyUSB0", "pts/7"}));
}

TEST_F(PortListTest, NoPortsAtAll) {
  // rows starts at -1 so the test also proves that an empty listing writes 0.
  int32_t rows = -1;
  EXPECT_TRUE(Names(&rows).empty());
  EXPECT_EQ(rows, 0);
}

}  // namespace
