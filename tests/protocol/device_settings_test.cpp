/*
 * Exercises DeviceSettings against a scripted far end that answers each command line from a
 * lambda, after a LoggedInComm has configured a session and logged in the ordinary way. Each test
 * passes a flags word naming the items to read or write, then checks both the record filled and
 * the flags given back. The returned flags report the items actually handled, with identity added
 * on reads. The far end counts how often each line arrives, so tests can tell a single
 * identification, a repeated item after re-login and a fallback to "show" apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "logger_commands.h"
#include "morv_status.h"
#include "protocol_fixture.h"

namespace {

// A session opened the ordinary way, so that a re-login has a record to use.
class LoggedInComm {
 public:
  // Order matters: the session is configured before the far end lends its line to it, and only
  // then is a record naming the far end's port connected; each step is expected to return 1.
  LoggedInComm(const FarEnd& far, uint32_t tries) : comm_(log_.log()) {
    SessionOptions options;
    options.tries = tries;
    EXPECT_EQ(ConfigureSession(&comm_, &options, true), 1);
    far.Lend(&comm_);
    ConnectRecord record;
    std::snprintf(record.portName, sizeof record.portName, "%s", far.port().c_str());
    record.linkKind = kLinkDirectCable;
    EXPECT_EQ(ConnectDevice(&comm_, &record), 1);
  }
  MorvComm* get() { return &comm_; }
  std::string Log() const { return log_.Contents(); }

 private:
  TempLog log_;
  MorvComm comm_;
};

}  // namespace

TEST(DeviceSettings, NothingAskedWithAKnownVersionReportsTheIdentity) {
  FarEnd far([](const std::string& line) { return line == "get -ver" ? "\rRK20 1.04\r>" : ""; });
  LoggedInComm comm(far, 3);
  LoggerSettings record;
  uint32_t flags = 0;
  EXPECT_EQ(DeviceSettings(comm.get(), &record, &flags, kModeRead), 1);
  EXPECT_EQ(flags, kItemIdentity);
  EXPECT_STREQ(record.firmwareString, "RK20 1.04");
  EXPECT_EQ(record.validFlags, kItemIdentity);
  // The identity taken at login is reused, so nothing asked still reports identity without sending
  // "get -ver" again.
  EXPECT_EQ(far.Count("get -ver"), 1) << "identification is not repeated";
}

TEST(DeviceSettings, SilentLoggerIsLoggedInAgainAndTheItemRepeated) {
  std::atomic<bool> wakeSilent{true};
  std::atomic<int> identifications{0};
  FarEnd far([&](const std::string& line) -> std::string {
    if (line == "get -ver") {
      // The second "get -ver" can only come from the re-login, and only from then on does "get -w"
      // get an answer; with one try per command, the first "get -w" fails.
      if (++identifications > 1) wakeSilent = false;
      return "\rRK20 1.04\r>";
    }
    if (line == "get -i") return "\rFIELD7\r>";
    if (line == "get -w") return wakeSilent ? "" : "\r60\r>";
    return "";
  });
  LoggedInComm comm(far, 1);
  LoggerSettings record;
  uint32_t flags = kItemName | kItemWake;
  EXPECT_EQ(DeviceSettings(comm.get(), &record, &flags, kModeRead), 1);
  EXPECT_EQ(flags, kItemName | kItemWake | kItemIdentity);
  EXPECT_STREQ(record.deviceName, "FIELD7");
  EXPECT_EQ(record.wakeInterval, 60u);
  // Two "get -w" lines reach the far end: the unanswered one and its repeat after the re-login.
  EXPECT_EQ(far.Count("get -w"), 2);
  EXPECT_NE(comm.Log().find(" - ******: DeviceSettings re-connected to device"), std::string::npos);
}

TEST(DeviceSettings, LoggerThatStaysSilentEndsWithNoAnswer) {
  std::atomic<bool> silent{false};
  FarEnd far([&](const std::string& line) -> std::string {
    if (silent) return "";
    if (line == "get -ver") return "\rRK20 1.04\r>";
    if (line == "get -i") {
      silent = true;
      return "\rFIELD7\r>";
    }
    return "";
  });
  LoggedInComm comm(far, 1);
  LoggerSettings record;
  uint32_t flags = kItemName | kItemWake;
  EXPECT_EQ(DeviceSettings(comm.get(), &record, &flags, kModeRead), kNoAnswer);
  // The wake item failed and is cleared from the flags, while the name read before the silence
  // stays set, with identity added.
  EXPECT_EQ(flags, kItemName | kItemIdentity);
}

TEST(DeviceSettings, WriteSendsTheRecordsValues) {
  FarEnd far([](const std::string& line) -> std::string {
    if (line == "get -ver") return "\rRK20 1.04\r>";
    if (line == "set -i FIELD7" || line == "set -w 15") return "\rOK\r>";
    return "";
  });
  LoggedInComm comm(far, 1);
  LoggerSettings record = comm.get()->logger;
  std::strcpy(record.deviceName, "FIELD7");
  record.wakeInterval = 15;
  record.padc = 32768;
  uint32_t flags = kItemName | kItemWake | kItemIdentity | kItemTrait;
  EXPECT_EQ(DeviceSettings(comm.get(), &record, &flags, kModeWrite), 1);
  // Identity and trait are not written, so they drop out of the flags; padc is set in the record,
  // yet no line for it is sent.
  EXPECT_EQ(flags, kItemName | kItemWake);
  // The login's bare line end and "get -ver", then the two writes alone.
  const auto lines = far.Units();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "get -ver");
  EXPECT_EQ(lines[2], "set -i FIELD7");
  EXPECT_EQ(lines[3], "set -w 15");
}

TEST(DeviceSettings, OldFirmwareReadsNameWakeAndRmodeThroughShow) {
  FarEnd far([](const std::string& line) -> std::string {
    if (line == "get -ver") return "\rERROR\r>";
    if (line == "show") return "\rID: FIELD7 Version: 1.21 Radio: 1 Wake: 60 Resets: 4\r>";
    return "";
  });
  LoggedInComm comm(far, 1);
  LoggerSettings record;
  uint32_t flags = kItemName | kItemSerialNumber | kItemWake | kItemRmode;
  EXPECT_EQ(DeviceSettings(comm.get(), &record, &flags, kModeRead), 1);
  // With "get -ver" answered ERROR, one "show" line supplies name, wake and rmode; the serial
  // number is not among them and drops out of the flags.
  EXPECT_EQ(flags, kItemName | kItemWake | kItemRmode | kItemIdentity);
  EXPECT_STREQ(record.deviceName, "FIELD7");
  EXPECT_EQ(far.Count("show"), 1);
}
