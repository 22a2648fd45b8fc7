/*
 * Tests CommPortEnum against a fake root with sysfs and dev entries, which the fixture builds in a
 * temporary folder and points MORVBSL_DEVICE_ROOT at. Helpers add USB adapters, plain ttys,
 * platform placeholders and serial-base ports. Enumerate calls CommPortEnum with a row array of a
 * given capacity and shrinks the array to the count that comes back, and Names keeps only the port
 * names. The tests cover display names built from USB attributes, probing, capacity limits,
 * argument checks, truncation, numeric ordering, and legacy ttyS placeholders under three sysfs
 * layouts.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "morv_status.h"
#include "port_enum.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A fake root with sys/class/tty and dev, laid out as Linux does.
class PortEnumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "sys/class/tty");
    fs::create_directories(root_ / "dev");
    // Set before any test enumerates, and removed in TearDown so the variable does not carry over
    // to other tests in this process.
    setenv("MORVBSL_DEVICE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MORVBSL_DEVICE_ROOT");
  }

  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // Each attribute file ends in a newline, as sysfs files do, so the expected display names show
    // that the reader drops it.
    std::ofstream(file) << text << "\n";
  }

  // A USB serial adapter: the tty's device link points at the USB interface,
  // whose parent holds the USB attributes.
  void AddUsb(const std::string& name, const std::string& idProduct, const std::string& product,
              const std::string& serial) {
    // The tty name goes into the directory name, so each adapter gets its own USB device directory
    // with its own attributes.
    const fs::path usb = root_ / "sys/devices/usb1" / ("1-" + name);
    const fs::path interface = usb / "1-1:1.0";
    fs::create_directories(interface);
    Write(usb / "idProduct", idProduct);
    if (!product.empty()) Write(usb / "product", product);
    if (!serial.empty()) Write(usb / "serial", serial);
    AddTty(name, interface);
  }

  void AddTty(const std::string& name, const fs::path& device) {
    fs::create_directories(root_ / "sys/class/tty" / name);
    // The device link is what the tests use to tell real ports from entries such as tty0, which is
    // left without one.
    fs::create_directory_symlink(device, root_ / "sys/class/tty" / name / "device");
    // Creates a regular file at dev/<name>, so the port has a node to find.
    Write(root_ / "dev" / name, "");
  }

  void AddPlatformPlaceholder(const std::string& name) {
    const fs::path device = root_ / "sys/devices/platform/serial8250";
    fs::create_directories(root_ / "sys/bus/platform");
    fs::create_directories(device);
    // Several placeholders share one platform device, so the subsystem link is made only once;
    // creating it a second time would throw.
    if (!fs::exists(device / "subsystem"))
      fs::create_directory_symlink(root_ / "sys/bus/platform", device / "subsystem");
    AddTty(name, device);
  }

  // A legacy UART as kernels from 6.5 on show it: a port device on the
  // serial-base bus under its controller, with the UART type in the class
  // directory (0 when no hardware is there).
  void AddSerialBasePort(const std::string& name, const fs::path& controller, const std::string& type) {
    // substr(4) drops "ttyS", so ttyS3 becomes serial8250:0.3; callers must pass ttyS names.
    const fs::path device = controller / ("serial8250:0." + name.substr(4));
    fs::create_directories(root_ / "sys/bus/serial-base");
    fs::create_directories(device);
    fs::create_directory_symlink(root_ / "sys/bus/serial-base", device / "subsystem");
    AddTty(name, device);
    // Written after AddTty has made the class directory. In these tests "0" marks a port with no
    // hardware and "4" a real UART.
    Write(root_ / "sys/class/tty" / name / "type", type);
  }

  std::vector<std::string> Names(bool force) {
    // The status is ignored because callers of this helper compare only the names and their order.
    int32_t result = 0;
    std::vector<std::string> names;
    for (const PortEntry& row : Enumerate(force, &result)) names.emplace_back(row.name);
    return names;
  }

  std::vector<PortEntry> Enumerate(bool force, int32_t* result, int32_t capacity = kPortListCapacity) {
    std::vector<PortEntry> rows(static_cast<size_t>(capacity));
    // count goes in as the array's capacity and comes back as the number of rows filled, which
    // then trims the vector.
    int32_t count = capacity;
    *result = CommPortEnum(rows.data(), &count, force);
    rows.resize(static_cast<size_t>(count));
    return rows;
  }

  TempFolder folder_;
  const fs::path root_ = folder_.path();
};

TEST_F(PortEnumTest, NamesPortsFromTheirUsbAttributes) {
  // Product 8414 with the serial MORVANE_LNK[LNK-0042] is shown as "Morvane LNK [LNK-0042]". The
  // same product with another serial keeps its own product name, and both 6015 PKG-U products
  // become "Morvane USB Rx9".
  AddUsb("ttyUSB0", "6001", "FT232R USB UART", "A1B2");
  AddUsb("ttyUSB1", "8414", "Morvane USB", "MORVANE_LNK[LNK-0042]");
  AddUsb("ttyUSB2", "8414", "Morvane USB", "MORVANE_LNK");
  AddUsb("ttyUSB3", "6015", "Digi PKG-U", "");
  AddUsb("ttyUSB4", "6015", "MaxStream PKG-U", "");
  AddUsb("ttyUSB5", "8414", "Some Other Cable", "XYZ");
  fs::create_directories(root_ / "sys/devices/pci/acm");
  AddTty("ttyACM0", root_ / "sys/devices/pci/acm");
  AddPlatformPlaceholder("ttyS7");
  // Neither tty0 nor the ttyS7 placeholder may appear in the rows below.
  fs::create_directories(root_ / "sys/class/tty/tty0");  // virtual console: no device

  int32_t result = 0;
  auto rows = Enumerate(false, &result);
  struct Expected {
    const char* name;
    const char* display;
    int32_t number;
  };
  // Rows come sorted by name, ttyACM0 first, and each row's number is the digits at the end of its
  // name.
  const Expected expected[] = {
      {"ttyACM0", "ttyACM0 Communications Port", 0},
      {"ttyUSB0", "ttyUSB0 FT232R USB UART", 0},
      {"ttyUSB1", "ttyUSB1 Morvane LNK [LNK-0042]", 1},
      {"ttyUSB2", "ttyUSB2 Morvane LNK", 2},
      {"ttyUSB3", "ttyUSB3 Morvane USB Rx9", 3},
      {"ttyUSB4", "ttyUSB4 Morvane USB Rx9", 4},
      {"ttyUSB5", "ttyUSB5 Some Other Cable", 5},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  // Without probing, the returned value equals the seven rows listed.
  EXPECT_EQ(result, 7);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_STREQ(rows[i].name, expected[i].name);
    EXPECT_STREQ(rows[i].displayName, expected[i].display);
    EXPECT_EQ(rows[i].number, expected[i].number);
  }
}

TEST_F(PortEnumTest, ProbeAddsOnlyPortsNotListed) {
  AddUsb("ttyUSB0", "6001", "FT232R USB UART", "");
  AddPlatformPlaceholder("ttyS1");
  Write(root_ / "dev/ttyS1", "");  // probing finds it even though sysfs calls it a placeholder
  int32_t result = 0;
  auto rows = Enumerate(true, &result);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0].displayName, "ttyUSB0 FT232R USB UART");
  EXPECT_STREQ(rows[1].name, "ttyS1");
  EXPECT_STREQ(rows[1].displayName, "ttyS1 Communications Port");
  // With probing the returned value is 1 even though two rows are listed, so in this mode it is
  // not a row count.
  EXPECT_EQ(result, 1);

  auto plain = Enumerate(false, &result);
  // Without probing, the placeholder ttyS1 is left out again.
  EXPECT_EQ(plain.size(), 1u);
}

TEST_F(PortEnumTest, StopsWhenTheListIsFull) {
  for (int n = 0; n < 20; ++n) AddUsb("ttyUSB" + std::to_string(n), "6001", "Adapter", "");
  int32_t result = 0;
  auto rows = Enumerate(true, &result, 20);
  // Even a 20-row array gets at most kPortListCapacity rows; a capacity of 3 stops after three.
  EXPECT_EQ(rows.size(), static_cast<size_t>(kPortListCapacity));
  auto few = Enumerate(false, &result, 3);
  EXPECT_EQ(few.size(), 3u);
}

TEST_F(PortEnumTest, RefusesMissingArraysAndZeroCapacity) {
  PortEntry row{};
  int32_t count = 0;
  EXPECT_EQ(CommPortEnum(nullptr, &count, false), kMissingArgument);
  EXPECT_EQ(CommPortEnum(&row, nullptr, false), kMissingArgument);
  // Both pointers are present here, so the zero count is refused as out of range.
  EXPECT_EQ(CommPortEnum(&row, &count, false), kOutOfRange);
}

TEST_F(PortEnumTest, LongNamesAreCutToTheirFields) {
  // A 100-character product overflows the display field; the row is kept, cut to exactly
  // kPortEntryDisplayCapacity characters.
  AddUsb("ttyUSB0", "6001", std::string(100, 'p'), "");
  int32_t result = 0;
  auto rows = Enumerate(false, &result);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::string(rows[0].displayName).size(), kPortEntryDisplayCapacity);
}

// The kernel registers ttyS0 to ttyS31 with or without hardware. However the
// placeholders are laid out, they never take a row from a real port.
enum class Layout { kPlatformWithType, kPlatformWithoutType, kSerialBase };

// Runs each test under every Layout listed in INSTANTIATE_TEST_SUITE_P below.
class PlaceholderTest : public PortEnumTest, public ::testing::WithParamInterface<Layout> {
 protected:
  void AddPlaceholder(int n) {
    const std::string name = "ttyS" + std::to_string(n);
    switch (GetParam()) {
      case Layout::kPlatformWithType:
        AddPlatformPlaceholder(name);
        Write(root_ / "sys/class/tty" / name / "type", "0");
        break;
      case Layout::kPlatformWithoutType:
        AddPlatformPlaceholder(name);
        break;
      case Layout::kSerialBase:
        // Every placeholder here sits under one serial8250 controller, unlike the real ttyS0,
        // which sits under pnp0 with type 4.
        AddSerialBasePort(name, root_ / "sys/devices/platform/serial8250/serial8250:0", "0");
        break;
    }
  }
};

TEST_P(PlaceholderTest, DeadLegacyPortsLeaveTheRowsToRealOnes) {
  // This machine's ttyS0: a real UART found through plug and play.
  AddSerialBasePort("ttyS0", root_ / "sys/devices/pnp0/00:00/00:00:0/00:00:0.0", "4");
  // Together with ttyS0 this gives all 32 legacy names, ttyS0 to ttyS31.
  for (int n = 1; n < 32; ++n) AddPlaceholder(n);
  AddUsb("ttyUSB0", "6001", "FT232R USB UART", "");
  AddUsb("ttyUSB1", "8414", "Morvane USB", "MORVANE_LNK[LNK-0042]");
  const std::vector<std::string> expected = {"ttyS0", "ttyUSB0", "ttyUSB1"};
  EXPECT_EQ(Names(false), expected);
  // Probing is skipped for the layout without a type file, since nothing there marks the fake
  // nodes as dead.
  if (GetParam() != Layout::kPlatformWithoutType) {
    // The fake device nodes open; a real absent UART would not.
    EXPECT_EQ(Names(true), expected) << "probing must not list them either";
  }
}

// Gives each instantiated test a readable suffix; the final return covers a value outside the
// three enumerators.
std::string LayoutName(const ::testing::TestParamInfo<Layout>& layout) {
  switch (layout.param) {
    case Layout::kPlatformWithType: return "PlatformWithType";
    case Layout::kPlatformWithoutType: return "PlatformWithoutType";
    case Layout::kSerialBase: return "SerialBase";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Layouts, PlaceholderTest,
                         ::testing::Values(Layout::kPlatformWithType, Layout::kPlatformWithoutType,
                                           Layout::kSerialBase),
                         LayoutName);

TEST_F(PortEnumTest, NumbersSortByValue) {
  const fs::path pnp = root_ / "sys/devices/pnp0/00:00";
  // The ports are added out of order. They must sort by prefix and then by the value of the
  // number, so ttyS2 comes before ttyS10 and ttyUSB9 before ttyUSB10.
  for (const char* name : {"ttyS10", "ttyS2", "ttyS1"}) AddSerialBasePort(name, pnp / name, "4");
  for (const char* name : {"ttyUSB10", "ttyUSB9", "ttyACM3"}) AddUsb(name, "6001", "Adapter", "");
  const std::vector<std::string> expected = {"ttyACM3", "ttyS1", "ttyS2", "ttyS10", "ttyUSB9", "ttyUSB10"};
  EXPECT_EQ(Names(false), expected);
}

}  // namespace
