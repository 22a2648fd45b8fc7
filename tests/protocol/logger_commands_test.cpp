/*
 * Drives the individual logger commands against far ends that answer from a fixed table or a
 * lambda. Each test first calls LoggedIn on an OpenComm to set the class, version and capability
 * mask the commands consult. It then checks the status returned, the value parsed or left alone,
 * the lines that reached the far end and the text logged. Changing newFirmware, version or a
 * capability bit between calls moves a command onto another path, such as a different
 * confirmation, an emulated value or a refusal that sends nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "logger_commands.h"
#include "memory_line.h"
#include "morv_status.h"
#include "protocol_fixture.h"

namespace {

// A far end answering from a fixed table of lines.
FarEnd::Script Table(std::map<std::string, std::string> answers) {
  // The table is moved into the lambda, so the script owns it while the far end runs; a line not
  // in the table gets an empty answer, which the commands see as silence.
  return [answers = std::move(answers)](const std::string& line) {
    auto found = answers.find(line);
    return found != answers.end() ? found->second : std::string();
  };
}

constexpr uint32_t kRk20Mask = 0xE7FFF7;  // an Rk20 of version 1.19

}  // namespace

TEST(LoggerCommands, PortsAboveAByteOrNegativeAreStoredAs255) {
  FarEnd far(Table({{"get -ports", "\r3 300 -1 0 7\r>"}, {"set -ports 1 2 3 4 255", "\rOK\r>"}}));
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  uint8_t ports[kPortCount] = {};
  // A read parses kPortCount values; 300 and -1 do not fit a byte and are stored as 255, so the
  // answer becomes 3, 255, 255, 0, 7.
  ASSERT_EQ(PortsCommand(comm.get(), ports, kModeRead), 1);
  const uint8_t expected[kPortCount] = {3, 255, 255, 0, 7};
  EXPECT_EQ(std::memcmp(ports, expected, kPortCount), 0);

  const uint8_t written[kPortCount] = {1, 2, 3, 4, 255};
  std::memcpy(ports, written, kPortCount);
  EXPECT_EQ(PortsCommand(comm.get(), ports, kModeWrite), 1);

  // With the ports bit cleared the read is refused before any line is sent and the place is
  // zeroed, so the far end has still seen only the two earlier lines.
  comm->logger.capabilityMask &= ~kHasPorts;
  EXPECT_EQ(PortsCommand(comm.get(), ports, kModeRead), kRefused);
  EXPECT_EQ(ports[0], 0) << "a logger without ports reads as all zero";
  EXPECT_EQ(far.Units().size(), 2u);
}

TEST(LoggerCommands, TooFewPortsLeaveThePlaceAsItWas) {
  FarEnd far(Table({{"get -ports", "\r3 4\r>"}}));
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  uint8_t ports[kPortCount] = {9, 9, 9, 9, 9};
  // Only two values for five ports: the read fails as kNotUnderstood and leaves the caller's array
  // unchanged.
  EXPECT_EQ(PortsCommand(comm.get(), ports, kModeRead), kNotUnderstood);
  EXPECT_EQ(ports[0], 9);
  EXPECT_NE(comm.Log().find("PortsCommand only found 2 of 5 ports"), std::string::npos);
}

TEST(LoggerCommands, AdcCalibrationChecksum) {
  // Ten calibration bytes are followed by their sum: ten ones give 10, which matches, while 11
  // marks the -adc15 answer not valid and its read refused.
  FarEnd far(Table({
      {"get -adc30", "\r1 1 1 1 1 1 1 1 1 1 10\r>"},
      {"get -adc15", "\r1 1 1 1 1 1 1 1 1 1 11\r>"},
      {"set -adc30 1 1 1 1 1 1 1 1 1 1 10", "\rOK\r>"},
  }));
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  uint8_t slopes[kAdcPairs] = {}, offsets[kAdcPairs] = {};
  EXPECT_EQ(ADCcalCommand(comm.get(), kAdc30, slopes, offsets, kModeRead), 1);
  EXPECT_EQ(slopes[4], 1);
  EXPECT_EQ(ADCcalCommand(comm.get(), kAdc30, slopes, offsets, kModeWrite), 1);
  EXPECT_EQ(ADCcalCommand(comm.get(), kAdc15, slopes, offsets, kModeRead), kRefused);
  // An index of 3 is rejected as out of range.
  EXPECT_EQ(ADCcalCommand(comm.get(), 3, slopes, offsets, kModeRead), kOutOfRange);
  const std::string text = comm.Log();
  EXPECT_NE(text.find("ADCcalCommand found (valid) -adc30 1 1 1 1 1 1 1 1 1 1 10"), std::string::npos);
  EXPECT_NE(text.find("ADCcalCommand found (not valid) -adc15 1 1 1 1 1 1 1 1 1 1 11"), std::string::npos);
  EXPECT_NE(text.find("ADCcalCommand set -adc30 1 1 1 1 1 1 1 1 1 1 10"), std::string::npos);
}

TEST(LoggerCommands, ShortAdcCalibrationFormUsesOnePair) {
  // This class uses the short form of one slope, one offset and a byte checksum: 200 + 100 = 300,
  // and 300 mod 256 = 44.
  FarEnd far(Table({
      {"get -adc30", "\r200 100 44\r>"},   // (200 + 100) mod 256
      {"get -adc15", "\r0 100 100\r>"},    // a zero factor is stored but invalid
      {"set -adc30 200 100 44", "\rOK\r>"},
  }));
  OpenComm comm(far);
  comm.LoggedIn(kClassHandRead, 100, 0x1D3083);
  uint8_t slopes[kAdcPairs] = {0, 7, 7, 7, 7}, offsets[kAdcPairs] = {};
  EXPECT_EQ(ADCcalCommand(comm.get(), kAdc30, slopes, offsets, kModeRead), 1);
  EXPECT_EQ(slopes[0], 200);
  EXPECT_EQ(offsets[0], 100);
  EXPECT_EQ(ADCcalCommand(comm.get(), kAdc30, slopes, offsets, kModeWrite), 1);
  // A zero slope fails the check, so the read is refused, yet the zero is still stored in
  // slopes[0].
  EXPECT_EQ(ADCcalCommand(comm.get(), kAdc15, slopes, offsets, kModeRead), kRefused);
  EXPECT_EQ(slopes[0], 0);
}

TEST(LoggerCommands, NameWriteChecksTheRuleBeforeSending) {
  FarEnd far(Table({{"set -i FIELD7", "\rOK\r>"}, {"get -i", "\r\r>"}}));
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  char name[kDeviceNameLength + 1] = "set";
  // A reserved word is rejected before anything is sent, with its own status and the error number
  // in the log.
  EXPECT_EQ(NameCommand(comm.get(), name, kModeWrite), kNameReservedWord);
  EXPECT_TRUE(far.Units().empty());
  EXPECT_NE(comm.Log().find("NameCommand: \"set\" is an illegal device name (error -52)"), std::string::npos);

  std::strcpy(name, "FIELD7");
  EXPECT_EQ(NameCommand(comm.get(), name, kModeWrite), 1);
  // An empty name answer reads as kUninitialised and leaves the buffer holding the last name.
  EXPECT_EQ(NameCommand(comm.get(), name, kModeRead), kUninitialised) << "a logger without a name";
  EXPECT_STREQ(name, "FIELD7");
}

TEST(LoggerCommands, ConfirmationDependsOnTheFirmware) {
  FarEnd far(Table({{"set -w 60", "\r>"}, {"get -w", "\r60\r>"}, {"set -r 2", "\rOK\r>"}}));
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  uint32_t wake = 60;
  // Current firmware expects "OK" after a set, so the bare prompt given for "set -w 60" is not
  // understood; with newFirmware cleared the same prompt confirms the write.
  EXPECT_EQ(WakeCommand(comm.get(), &wake, kModeWrite), kNotUnderstood) << "current firmware confirms with OK";
  comm->logger.newFirmware = 0;
  EXPECT_EQ(WakeCommand(comm.get(), &wake, kModeWrite), 1) << "old firmware confirms with its prompt";
  wake = 0;
  EXPECT_EQ(WakeCommand(comm.get(), &wake, kModeRead), 1);
  EXPECT_EQ(wake, 60u);
  uint32_t rmode = 2;
  EXPECT_EQ(RmodeCommand(comm.get(), &rmode, kModeWrite), 1);
  int32_t data = -4;
  // A negative data parameter and a wake of 0x80000000 are refused as out of range before sending,
  // each logged with error -11.
  EXPECT_EQ(DataParameterCommand(comm.get(), &data, kModeWrite), kOutOfRange);
  uint32_t huge = 0x80000000u;
  EXPECT_EQ(WakeCommand(comm.get(), &huge, kModeWrite), kOutOfRange);
  const std::string text = comm.Log();
  EXPECT_NE(text.find("WakeCommand set device measurment interval to 60"), std::string::npos);
  EXPECT_NE(text.find("WakeCommand found device measurement interval 60"), std::string::npos);
  EXPECT_NE(text.find("WakeCommand failed with error -30"), std::string::npos);
  EXPECT_NE(text.find("DataParameterCommand failed with error -11"), std::string::npos);
  EXPECT_NE(text.find("WakeCommand failed with error -11"), std::string::npos);
}

TEST(LoggerCommands, SerialNumberAndBuildNumber) {
  FarEnd far(Table({
      {"get -sn", "\rRK20-0012345678901\r>"},
      {"set -sn AB12", "\rERROR\r>"},
      {"get -build", "\r\r>"},
  }));
  // One try per command, so the refused write reaches the far end only once.
  OpenComm comm(far, 1);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  char serial[kSerialNumberLength + 1] = {};
  ASSERT_EQ(SNCommand(comm.get(), serial, kModeRead), 1);
  // Eighteen characters come back and the read keeps the first 15.
  EXPECT_STREQ(serial, "RK20-0012345678") << "cut to 15 characters";
  std::strcpy(serial, "AB12");
  EXPECT_EQ(SNCommand(comm.get(), serial, kModeWrite), kWriteRefused);
  char injected[kSerialNumberLength + 1] = "AB\rset -i X";
  // A carriage return inside the value would end the command line early and start another, so the
  // value is rejected before sending.
  EXPECT_EQ(SNCommand(comm.get(), injected, kModeWrite), kOutOfRange) << "a value must not end the line";
  char build[kBuildNumberLength + 1] = "kept";
  // An empty build answer returns kEmptyAnswer and keeps the buffer as it was.
  EXPECT_EQ(MorvBuildCommand(comm.get(), build, kModeRead), kEmptyAnswer);
  EXPECT_STREQ(build, "kept");
  comm->logger.newFirmware = 0;
  // Old firmware cannot set the serial number; the refusal sends nothing, so "set -sn AB12" was
  // still sent only once.
  EXPECT_EQ(SNCommand(comm.get(), serial, kModeWrite), kRefused);
  EXPECT_EQ(far.Count("set -sn AB12"), 1);
}

TEST(LoggerCommands, PadcOnOldAndCurrentFirmware) {
  FarEnd far(Table({{"get -padc", "\r32768\r>"}, {"hertz", "\r32000\r>"}}));
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  int32_t hertz = 0;
  // Current firmware reads "get -padc"; old firmware of version 170 asks "hertz" instead, and
  // version 164 is refused with -1 put in the place.
  EXPECT_EQ(PADCCommand(comm.get(), &hertz, kModeRead), 1);
  EXPECT_EQ(hertz, 32768);
  comm->logger.newFirmware = 0;
  comm->logger.version = 170;
  EXPECT_EQ(PADCCommand(comm.get(), &hertz, kModeRead), 1);
  EXPECT_EQ(hertz, 32000);
  comm->logger.version = 164;
  EXPECT_EQ(PADCCommand(comm.get(), &hertz, kModeRead), kRefused);
  EXPECT_EQ(hertz, -1);
  EXPECT_NE(comm.Log().find("PADCCommand found device PADC 32768 Hz"), std::string::npos);
}

TEST(LoggerCommands, Trait) {
  FarEnd far(Table({{"get -trait", "\r254\r>"}, {"get -rver", "\rOK 1A2B\r>"}}));
  OpenComm comm(far);
  int32_t trait = 0;
  // Each class checked here reads 0x4001 except the comm device, which reads 0x4000; the log shows
  // 16385, the same 0x4001 in decimal, for an emulated value.
  comm.LoggedIn(kClassRelayCenter, 110, 0x24583);
  EXPECT_EQ(TraitCommand(comm.get(), &trait, kModeRead), 1);
  EXPECT_EQ(trait, 0x4001);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  // The trait cannot be written.
  EXPECT_EQ(TraitCommand(comm.get(), &trait, kModeWrite), kWriteRefused);
  EXPECT_EQ(TraitCommand(comm.get(), &trait, kModeRead), 1);
  EXPECT_EQ(trait, 0x4001);
  comm.LoggedIn(kClassRk2, 121, 0x371F);  // a radio can be fitted, no "get -trait"
  trait = 0;
  EXPECT_EQ(TraitCommand(comm.get(), &trait, kModeRead), 1);
  EXPECT_EQ(trait, 0x4001);
  comm.LoggedIn(kClassCommDevice, 100, 0x3007);
  EXPECT_EQ(TraitCommand(comm.get(), &trait, kModeRead), 1);
  EXPECT_EQ(trait, 0x4000);
  EXPECT_NE(comm.Log().find("TraitCommand (emulated): found 16385"), std::string::npos);
}

TEST(LoggerCommands, RadioItemsOnCurrentFirmware) {
  FarEnd far(Table({
      {"get -rver", "\rOK 1A2B\r>"},
      {"get -rch", "\rOK 7\r>"},  // above the highest channel
      {"get -rsch", "\rOK 1F\r>"},
      {"set -rch 3", "\rNo Radio\r>"},
  }));
  OpenComm comm(far, 1);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  int32_t rch = -5, rsch = 0;
  char rver[kRadioVersionLength + 1] = {};
  uint32_t items = kItemRadioGroup;
  // Channel 7 is above the highest channel, so it is not stored (rch keeps -5) and is logged with
  // error -35; version and sub-channel succeed, so the run is kPartial and items keeps only those
  // two.
  EXPECT_EQ(MSRadioCommand(comm.get(), &rch, &rsch, rver, kModeRead, &items), kPartial);
  EXPECT_EQ(items, kItemRadioVersion | kItemRadioSubChannel);
  EXPECT_STREQ(rver, "1A2B");
  EXPECT_EQ(rch, -5);
  EXPECT_EQ(rsch, 0x1F);
  EXPECT_NE(comm.Log().find("MSRadioCommand failed with error -35 setting 1024"), std::string::npos);

  rch = 3;
  items = kItemRadioChannel;
  // A "No Radio" answer gives kNoRadio and clears every item.
  EXPECT_EQ(MSRadioCommand(comm.get(), &rch, &rsch, rver, kModeWrite, &items), kNoRadio);
  EXPECT_EQ(items, 0u);
  EXPECT_NE(comm.Log().find("MSRadioCommand couldn't find a radio"), std::string::npos);
}

// The radio module of an Rk2 of old firmware, reached through "term": "+++"
// (no carriage return) opens its AT command mode, every other command is a
// line. Unknown commands get "ERROR".
class AtRadioModule {
 public:
  // Listens on the raw line and gathers bytes until a unit is complete; "term" is recorded but
  // unanswered, the escape gets "OK", a known command its table answer and anything else "ERROR".
  AtRadioModule(FarEnd& far, std::map<std::string, std::string> answers) : answers_(std::move(answers)) {
    MemoryLine& line = far.line();
    line.Listen([this, &line](std::string_view bytes) {
      pending_.append(bytes);
      for (;;) {
        // Checked first on every pass, since "+++" comes with no line end; end is then 2, so the
        // erase below removes all three characters.
        const bool escape = pending_.rfind("+++", 0) == 0;
        const size_t end = escape ? 2 : pending_.find('\r');
        // An incomplete line stays pending until more bytes arrive.
        if (end == std::string::npos) return;
        const std::string unit = pending_.substr(0, escape ? 3 : end);
        pending_.erase(0, end + 1);
        units_.push_back(unit);
        if (unit == "term") continue;  // the logger switches silently
        auto found = answers_.find(unit);
        line.Send(escape ? "OK\r" : found != answers_.end() ? found->second : "ERROR\r");
      }
    });
  }
  const std::vector<std::string>& units() const { return units_; }

 private:
  std::map<std::string, std::string> answers_;
  std::string pending_;
  std::vector<std::string> units_;
};

TEST(LoggerCommands, RadioItemsOfOldFirmwareGoThroughTheAtCommands) {
  FarEnd far([](const std::string&) { return std::string(); });
  AtRadioModule radio(far, {{"ATHP3", "OK\r"}, {"ATDT1F2", "OK\r"}, {"ATWR", "OK\r"}, {"ATCN", "OK\r"},
                            {"ATHP", "3\r"}, {"ATDT", "1F2\r"}, {"ATVR", "1.05\r"}});
  OpenComm comm(far, 1);
  comm.LoggedIn(kClassRk2, 105, kHasRadio);
  // Old firmware sends the radio settings through the module's AT commands, not through logger
  // commands.
  comm->logger.newFirmware = 0;

  int32_t rch = 3, rsch = 0x1F2;
  char rver[kRadioVersionLength + 1] = {};
  uint32_t items = kItemRadioChannel | kItemRadioSubChannel;
  EXPECT_EQ(MSRadioCommand(comm.get(), &rch, &rsch, rver, kModeWrite, &items), 1);
  EXPECT_EQ(items, kItemRadioChannel | kItemRadioSubChannel);
  // The module must see "term", the escape, both settings, then ATWR and ATCN, and "term" once
  // more.
  const std::vector<std::string> written = {"term", "+++", "ATHP3", "ATDT1F2", "ATWR", "ATCN", "term"};
  EXPECT_EQ(radio.units(), written);
  EXPECT_NE(comm.Log().find("Rx9Config set rch to 3 ("), std::string::npos) << comm.Log();
  // The sub-channel 0x1F2 goes out in hex as "ATDT1F2" but is logged in decimal as 498.
  EXPECT_NE(comm.Log().find("Rx9Config set rsch to 498 ("), std::string::npos) << comm.Log();

  rch = rsch = -1;
  items = kItemRadioGroup;
  // Reading asks ATHP, ATDT and ATVR, and "1F2" parses back to 0x1F2.
  EXPECT_EQ(MSRadioCommand(comm.get(), &rch, &rsch, rver, kModeRead, &items), 1);
  EXPECT_EQ(items, kItemRadioGroup);
  EXPECT_EQ(rch, 3);
  EXPECT_EQ(rsch, 0x1F2);
  EXPECT_STREQ(rver, "1.05");
  EXPECT_NE(comm.Log().find("Rx9Config found rsch 498 ("), std::string::npos) << comm.Log();
}

// A sub-channel the module refuses: the channel is still written and saved,
// and the run tells which item failed.
TEST(LoggerCommands, RefusedRadioItemOfOldFirmwareIsReportedAlone) {
  FarEnd far([](const std::string&) { return std::string(); });
  AtRadioModule radio(far, {{"ATHP3", "OK\r"}, {"ATWR", "OK\r"}, {"ATCN", "OK\r"}, {"ATHP", "3\r"}});
  OpenComm comm(far, 1);
  comm.LoggedIn(kClassRk2, 105, kHasRadio);
  comm->logger.newFirmware = 0;

  int32_t rch = 3, rsch = 0x1F2;
  uint32_t items = kItemRadioChannel | kItemRadioSubChannel;
  // No table entry matches "ATDT1F2", so the module answers ERROR; the channel is still saved by a
  // single ATWR and the run returns kPartial with only the channel left in items.
  EXPECT_EQ(MSRadioCommand(comm.get(), &rch, &rsch, nullptr, kModeWrite, &items), kPartial);
  EXPECT_EQ(items, kItemRadioChannel);
  EXPECT_EQ(std::count(radio.units().begin(), radio.units().end(), "ATWR"), 1);
  EXPECT_NE(comm.Log().find("Rx9Config failed with error -35 and 2 ("), std::string::npos) << comm.Log();

  rch = rsch = -1;
  items = kItemRadioChannel | kItemRadioSubChannel;
  EXPECT_EQ(MSRadioCommand(comm.get(), &rch, &rsch, nullptr, kModeRead, &items), kPartial);
  EXPECT_EQ(items, kItemRadioChannel);
  EXPECT_EQ(rch, 3);
  // The unanswered sub-channel read leaves rsch at -1.
  EXPECT_EQ(rsch, -1);
  EXPECT_NE(comm.Log().find("Rx9Config could not find rsch ("), std::string::npos) << comm.Log();
}

TEST(LoggerCommands, ClockAsFieldsAndAsSeconds) {
  FarEnd far([](const std::string& line) -> std::string {
    if (line == "get -t") return "\rDate\\Time: 2024-05-06 7:08:09\r>";
    if (line == "get -sec") return "\r768294489\r>";
    if (line.rfind("set -t ", 0) == 0 || line.rfind("set -d ", 0) == 0 || line.rfind("set -sec ", 0) == 0) {
      return "\rOK\r>";
    }
    return "";
  });
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 104, 0x7737);  // clock as fields
  int64_t seconds = 0;
  ASSERT_EQ(DeviceTime(comm.get(), &seconds, kModeRead), 1);
  EXPECT_EQ(seconds, 768294489);  // 2024-05-06 07:08:09 counted from 2000-01-01
  seconds = 768294489;
  ASSERT_EQ(DeviceTime(comm.get(), &seconds, kModeWrite), 1);
  // Fields go out without zero padding, so 07:08:09 is sent as "7:8:9" and the date as "2024-5-6".
  EXPECT_EQ(far.Count("set -t 7:8:9"), 1);
  EXPECT_EQ(far.Count("set -d 2024-5-6"), 1);

  // With kClockInSeconds set, the same moment is read from "get -sec".
  comm->logger.capabilityMask |= kClockInSeconds;
  seconds = 0;
  ASSERT_EQ(DeviceTime(comm.get(), &seconds, kModeRead), 1);
  EXPECT_EQ(seconds, 768294489);
  // Now, in local wall-clock time: 15 July 2025 12:00 UTC on Lord Howe Island.
  far.clock().SetDate(1752580800);
  far.clock().SetZoneOffset(37800);
  seconds = 0;
  ASSERT_EQ(DeviceTime(comm.get(), &seconds, kModeWrite), 1);
  // A write given 0 sends the clock's local time now: 1752580800 + 37800 = 1752618600, less
  // 946684800 for 2000-01-01, gives 805933800, which is also returned.
  EXPECT_EQ(seconds, 805933800);
  EXPECT_EQ(far.Count("set -sec 805933800"), 1);
  comm->logger.capabilityMask &= ~kClockInSeconds;
  far.clock().SetDate(1752580800);
  seconds = 0;
  ASSERT_EQ(DeviceTime(comm.get(), &seconds, kModeWrite), 1);
  // Back on fields, the same moment is 12:00 UTC plus 10:30, sent as "22:30:0" with the date
  // "2025-7-15".
  EXPECT_EQ(far.Count("set -t 22:30:0"), 1);
  EXPECT_EQ(far.Count("set -d 2025-7-15"), 1);

  comm->logger.capabilityMask &= ~kHasClock;
  // Without a clock the read is refused and the place set to -1.
  EXPECT_EQ(DeviceTime(comm.get(), &seconds, kModeRead), kRefused);
  EXPECT_EQ(seconds, -1);
}

TEST(LoggerCommands, EraseChecksTheLoggerIdentityFirst) {
  std::string name = "OTHER";
  std::string eraseAnswer = "\rOK\r>";
  FarEnd far([&](const std::string& line) -> std::string {
    if (line == "get -i") return "\r" + name + "\r>";
    if (line == "yes") return eraseAnswer;
    return "";
  });
  OpenComm comm(far, 1);
  comm.LoggedIn(kClassRk20, 119, kRk20Mask);
  std::strcpy(comm->logger.deviceName, "FIELD7");
  // The name read back differs from the one in the record, so the erase stops with
  // kIdentityChanged before "yes" is sent.
  EXPECT_EQ(EraseData(comm.get()), kIdentityChanged);
  EXPECT_EQ(far.Count("yes"), 0);
  EXPECT_NE(comm.Log().find("EraseData: Identity mismatch. Class: FIELD7, Device: OTHER"), std::string::npos);
}

TEST(LoggerCommands, EraseOutcomes) {
  struct Case {
    const char* answer;
    int32_t status;
    int asks;  // an answer of another kind may be another command's: asked again on a line at rest
  };
  const Case cases[] = {
      {"\rOK\r>", 1, 1},
      {"\rDataFlash FAIL\r>", kDataFlashFailed, 1},
      {"\rERROR\r>", kDataFlashFailed, 1},
      {"\rbusy\r>", kNotUnderstood, 2},
  };
  // Each case gets a fresh far end; "busy" is not an erase answer, so the command is asked again
  // and still not understood, while ERROR counts as a DataFlash failure.
  for (const Case& c : cases) {
    FarEnd far([&](const std::string& line) -> std::string {
      // A bare line end gets the prompt alone, which is what lets the fence pass.
      if (line.empty()) return "\r>";
      if (line == "get -i") return "\rFIELD7\r>";
      if (line == "yes") return c.answer;
      return "";
    });
    OpenComm comm(far, 1);
    comm.LoggedIn(kClassRk20, 119, kRk20Mask);
    std::strcpy(comm->logger.deviceName, "FIELD7");
    EXPECT_EQ(EraseData(comm.get()), c.status) << c.answer;
    EXPECT_EQ(far.Count("yes"), c.asks) << c.answer;
  }
}
