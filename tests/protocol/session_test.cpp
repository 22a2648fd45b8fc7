/*
 * Drives ConnectDevice, DisconnectDevice and SetBaudCommand against a far end that answers from a
 * function the test supplies. Each test checks the returned status, the comm object's state
 * afterwards, how often the far end heard a given command, and phrases written to the diagnostic
 * log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "comm_session.h"
#include "morv_status.h"
#include "protocol_fixture.h"

namespace {

// A record for the far end, whose line comm then uses.
ConnectRecord Record(const FarEnd& far, MorvComm* comm, uint8_t baudCode) {
  far.Lend(comm);
  ConnectRecord record;
  // The "%s" form truncates a long port path to the field's size and always ends it with a
  // terminator.
  std::snprintf(record.portName, sizeof record.portName, "%s", far.port().c_str());
  record.linkKind = kLinkDirectCable;
  record.baudCode = baudCode;
  return record;
}

// An Rk20 1.19 that takes every speed it is asked for.
std::string Rk20Accepting(const std::string& line) {
  // The firmware string sits between carriage returns with a trailing '>'. The login test expects
  // this reply to yield class Rk20 and version 119.
  if (line == "get -ver") return "\rRK20 1.19\r>";
  // rfind at position 0 tests for a prefix, so any "set -baud <n>" gets OK.
  if (line.rfind("set -baud ", 0) == 0) return "\rOK\r>";
  return "";
}

}  // namespace

// Record baud code 6 ends as 115200 on the comm. The far end must hear "set -baud 4" once at login
// and "set -baud 0" once at logout, so the codes sent to the instrument are not the record's
// codes.
TEST(Session, LoginNegotiatesTheSpeedAndLogoutReturnsTo9600) {
  FarEnd far(Rk20Accepting);
  TempLog log;
  MorvComm comm(log.log());
  ConnectRecord record = Record(far, &comm, 6);
  ASSERT_EQ(ConnectDevice(&comm, &record), 1);
  EXPECT_EQ(record.baudCode, 6);
  EXPECT_EQ(comm.baud, 115200u);
  EXPECT_EQ(comm.logger.loggerClass, kClassRk20);
  EXPECT_STREQ(comm.logger.firmwareString, "RK20 1.19");
  EXPECT_EQ(comm.logger.version, 119);

  EXPECT_EQ(DisconnectDevice(&comm, false), 1);
  EXPECT_FALSE(DSIsOpen(&comm));
  EXPECT_EQ(comm.connection.linkKind, kLinkNone);
  EXPECT_EQ(comm.logger.version, 0) << "the logger record is cleared at the end of a session";
  // A second disconnect on a session already closed returns 0, not 1.
  EXPECT_EQ(DisconnectDevice(&comm, false), 0);
  EXPECT_EQ(far.Count("set -baud 4"), 1);
  EXPECT_EQ(far.Count("set -baud 0"), 1);
  const std::string text = log.Contents();
  EXPECT_NE(text.find("VerCommand found \"RK20 1.19\" ver 119"), std::string::npos);
  EXPECT_NE(text.find("DeviceLogin communicating with a device running RK20 1.19 at 115200 baud"), std::string::npos);
  EXPECT_NE(text.find("DisconnectDevice successful"), std::string::npos);
}

TEST(Session, RatesTheInstrumentsDoNotKnowKeepBothSidesAt9600) {
  FarEnd far(Rk20Accepting);
  TempLog log;
  MorvComm comm(log.log());
  // Code 1 is not supported. The comm stays at 9600, the record's code is rewritten to
  // kBaudCode9600, and the far end is still sent "set -baud 0".
  ConnectRecord record = Record(far, &comm, 1);  // 1200 baud
  ASSERT_EQ(ConnectDevice(&comm, &record), 1);
  EXPECT_EQ(comm.baud, 9600u);
  EXPECT_EQ(record.baudCode, kBaudCode9600);
  EXPECT_EQ(far.Count("set -baud 0"), 1);
  EXPECT_NE(log.Contents().find("SetBaudCommand: unsupported baud rate 1200, using 9600"), std::string::npos);
}

TEST(Session, SilentLineClosesThePortAgain) {
  FarEnd far([](const std::string&) { return ""; });
  TempLog log;
  MorvComm comm(log.log());
  ConnectRecord record = Record(far, &comm, 2);
  // When nothing is answered, ConnectDevice returns kNothingListening and closes the port it
  // opened itself.
  EXPECT_EQ(ConnectDevice(&comm, &record), kNothingListening);
  EXPECT_FALSE(DSIsOpen(&comm));
  EXPECT_EQ(comm.connection.linkKind, kLinkNone);
  EXPECT_NE(log.Contents().find("DeviceLogin: nothing is listening over the serial port"), std::string::npos);
}

// Checks come in this order: a null record, link kind 0, a baud code equal to kBaudCodeCount (one
// past the last), and only then the port. Even when the port is missing, baud code 0 has already
// been rewritten to kBaudCode9600. The comm has no log here.
TEST(Session, ConnectRefusesBadRecords) {
  MorvComm comm(nullptr);
  EXPECT_EQ(ConnectDevice(&comm, nullptr), kMissingArgument);
  ConnectRecord record;
  std::snprintf(record.portName, sizeof record.portName, "pts/nowhere");
  EXPECT_EQ(ConnectDevice(&comm, &record), kOutOfRange);  // link kind 0
  record.linkKind = kLinkDirectCable;
  record.baudCode = kBaudCodeCount;
  EXPECT_EQ(ConnectDevice(&comm, &record), kOutOfRange);
  record.baudCode = 0;
  EXPECT_EQ(ConnectDevice(&comm, &record), kPortMissing);
  EXPECT_EQ(record.baudCode, kBaudCode9600);
}

TEST(SetBaud, SilenceCountsAsSuccessOnlyWhenReturningTo9600) {
  FarEnd far([](const std::string&) { return ""; });
  // With a single try, silence after the 9600 request still yields 1, while silence after a 38400
  // request yields kNoAnswer, which is logged as error -21.
  OpenComm comm(far, 1);
  comm.LoggedIn(kClassRk20, 119, 0x7737);
  EXPECT_EQ(SetBaudCommand(comm.get(), 9600), 1);
  EXPECT_EQ(far.Count("set -baud 0"), 1);
  EXPECT_EQ(SetBaudCommand(comm.get(), 38400), kNoAnswer);
  EXPECT_NE(comm.Log().find("SetBaudCommand failed with error -21"), std::string::npos);
}

TEST(SetBaud, AnswersOtherThanOk) {
  std::atomic<int> promptOnly{0};
  FarEnd far([&](const std::string& line) -> std::string {
    // A reply with no prompt ends the attempt after one send with kNotUnderstood.
    if (line == "set -baud 1") return "\rNO\r";       // not a prompt: give up at once
    // The first two replies carry a prompt but no OK, so SetBaudCommand sends again. The third
    // gets OK, so with the default of three tries the far end counts exactly 3.
    if (line == "set -baud 2") return ++promptOnly < 3 ? "\r>K" : "\rOK\r>";
    return "";
  });
  OpenComm comm(far);
  comm.LoggedIn(kClassRk20, 119, 0x7737);
  EXPECT_EQ(SetBaudCommand(comm.get(), 19200), kNotUnderstood);
  EXPECT_EQ(far.Count("set -baud 1"), 1);
  EXPECT_EQ(SetBaudCommand(comm.get(), 38400), 1);
  EXPECT_EQ(far.Count("set -baud 2"), 3);
  const std::string text = comm.Log();
  EXPECT_NE(text.find("SetBaudCommand failed: heard: \rNO\r"), std::string::npos);
  EXPECT_NE(text.find("SetBaudCommand failed (heard prompt): trying again"), std::string::npos);
  EXPECT_NE(text.find("SetBaudCommand set device baud rate to 38400"), std::string::npos);

  // With newFirmware cleared, the same kind of request returns kRefused.
  comm->logger.newFirmware = 0;
  EXPECT_EQ(SetBaudCommand(comm.get(), 19200), kRefused);
}
