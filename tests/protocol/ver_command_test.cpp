/*
 * Tests VerCommand and ParseShowCommand against a scripted far end whose lambda answers each line
 * sent with a fixed reply, a reply chosen by the line's text, or a reply picked by a call counter.
 * Each test opens a comm over the FarEnd, calls the command, and then checks four things: the
 * returned status, how many times "get -ver" was sent, the elapsed time, and the logger fields and
 * log lines the command leaves behind. The ParseShow test runs its calls in order against one far
 * end, so each call's outcome depends on the replies consumed before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "logger_commands.h"
#include "morv_status.h"
#include "protocol_fixture.h"

// A bare ">" prompt answers nothing, so VerCommand asks three times and then gives up with
// kNotUnderstood.
TEST(VerCommand, ThreeLonePromptsEndWithNotUnderstood) {
  FarEnd far([](const std::string&) { return ">"; });
  OpenComm comm(far);
  const uint32_t start = DSMilliseconds();
  EXPECT_EQ(VerCommand(comm.get(), true), kNotUnderstood);
  const uint32_t elapsed = DSMilliseconds() - start;
  EXPECT_EQ(far.Count("get -ver"), 3);
  // There are two waits between three asks: at least 2 × 360 = 720 ms, and at most 3 × 360 + 500 =
  // 1580 ms, which allows a third wait plus some slack.
  EXPECT_GE(elapsed, 2u * 360);
  EXPECT_LT(elapsed, 3u * 360 + 500);
  EXPECT_NE(comm.Log().find("VerCommand failed with error -30"), std::string::npos);
}

TEST(VerCommand, LoaderReplyIsRecognisedAtOnce) {
  FarEnd far([](const std::string&) { return "\r+12+>"; });
  OpenComm comm(far);
  // The loader's reply is recognised on the first ask, and the logger's version stays 0 because no
  // version line was read.
  EXPECT_EQ(VerCommand(comm.get(), true), kLoaderAnswers);
  EXPECT_EQ(far.Count("get -ver"), 1);
  EXPECT_EQ(comm->logger.version, 0);
}

TEST(VerCommand, WaitingLoaderIsGivenOneChanceToSettle) {
  FarEnd far([](const std::string&) { return "$"; });
  OpenComm comm(far, 1);
  const uint32_t start = DSMilliseconds();
  EXPECT_EQ(VerCommand(comm.get(), true), kLoaderWaiting);
  // Settling takes at least 3000 ms before the single second ask, and the answer is still "$".
  EXPECT_GE(DSMilliseconds() - start, 3000u);
  EXPECT_EQ(far.Count("get -ver"), 2);
}

TEST(VerCommand, VersionLineAfterAnUnreadableAnswer) {
  std::atomic<int> asked{0};
  FarEnd far([&](const std::string&) -> std::string {
    // The counter makes only the first ask unreadable, so the test shows VerCommand retrying and
    // then reading the version line that follows two carriage returns.
    return ++asked == 1 ? "\rgarbage\r>" : "\r\rrk2b 2.05\r>";
  });
  OpenComm comm(far);
  ASSERT_EQ(VerCommand(comm.get(), true), 1);
  EXPECT_EQ(comm->logger.loggerClass, kClassRk2b);
  EXPECT_STREQ(comm->logger.className, "Rk2b");
  EXPECT_STREQ(comm->logger.firmwareString, "rk2b 2.05");
  // Version "2.05" is stored as 205: the digits with the dot dropped.
  EXPECT_EQ(comm->logger.version, 205);
  EXPECT_EQ(comm->logger.newFirmware, 1);
  EXPECT_EQ(comm->logger.capabilityMask, 0x474BEu);
  // The log quotes the unreadable reply exactly as received, carriage returns included.
  EXPECT_NE(comm.Log().find("VerCommand couldn't deciper \"\rgarbage\r>\""), std::string::npos);
}

TEST(VerCommand, TwoRejectionsMeanOldFirmwareIdentifiedThroughShow) {
  FarEnd far([](const std::string& line) -> std::string {
    // Replies depend on the line sent, so two rejected "get -ver" lines lead VerCommand on to
    // "show". Any other line gets an empty reply.
    if (line == "get -ver") return "\rERROR\r>";
    if (line == "show") return "\rID: FIELD7 Version: 1.21 Radio: 1 Wake: 60 Resets: 4\r>";
    return "";
  });
  OpenComm comm(far, 1);
  ASSERT_EQ(VerCommand(comm.get(), false), 1);
  const LoggerSettings& logger = comm->logger;
  EXPECT_EQ(logger.loggerClass, kClassRk2);
  EXPECT_EQ(logger.newFirmware, 0);
  EXPECT_EQ(logger.capabilityMask, 0x331Cu);
  EXPECT_STREQ(logger.deviceName, "FIELD7");
  EXPECT_STREQ(logger.firmwareString, "1.21");
  // The version comes from the show line's "Version: 1.21", giving 121. The name comes from its
  // "ID:" field.
  EXPECT_EQ(logger.version, 121);
  EXPECT_EQ(far.Count("get -ver"), 2);
  EXPECT_NE(comm.Log().find("VerCommand found Rk2 with old firmware"), std::string::npos);
}

TEST(ParseShow, FieldsAndTheirFailures) {
  std::atomic<int> asked{0};
  FarEnd far([&](const std::string&) -> std::string {
    switch (++asked) {
      case 1: return "\rID: FIELD7 Version: 1.21 Radio: 1 Wake: 60 Resets: 4\r>";
      case 2: return "\rID: FIELD7 Version: 1.05 Radio: 1 Wake: 60 Resets: 4\r>";
      case 3: return "\rID: FIELD7 Version: 1.21 Wake: x\r>";
      default: return "\rID:";
    }
  });
  OpenComm comm(far, 1);
  // The logger class is set by hand, because ParseShowCommand is called here without VerCommand
  // first.
  comm->logger.loggerClass = kClassRk2;
  ASSERT_EQ(ParseShowCommand(comm.get(), nullptr), 1);
  EXPECT_STREQ(comm->logger.deviceName, "FIELD7");
  EXPECT_STREQ(comm->logger.firmwareString, "1.21");
  EXPECT_EQ(comm->logger.version, 121);
  EXPECT_EQ(comm->logger.rmode, 1u);
  EXPECT_EQ(comm->logger.wakeInterval, 60u);
  EXPECT_EQ(comm->resetCounter, 4);
  EXPECT_NE(comm.Log().find("ParseShowCommand found FIELD7:1.21:1:60:4"), std::string::npos);

  // The second reply differs only in "Version: 1.05", and that alone makes the type unsupported.
  EXPECT_EQ(ParseShowCommand(comm.get(), nullptr), kTypeNotSupported);

  // The third reply has no Radio field and a non-numeric Wake. The parse fails, clears the device
  // name, sets the version to -1, and logs both error numbers.
  EXPECT_EQ(ParseShowCommand(comm.get(), nullptr), kNotUnderstood);
  EXPECT_STREQ(comm->logger.deviceName, "");
  EXPECT_EQ(comm->logger.version, -1);
  EXPECT_NE(comm.Log().find("ParseShowCommand failed with errors 35 and 28"), std::string::npos);

  char name[9] = "old";
  // The reply "\rID:" ends right after its key, so no value can be read into the 9-byte name
  // buffer.
  EXPECT_EQ(ParseShowCommand(comm.get(), name), kNotUnderstood) << "a key at the very end holds no value";

  comm->logger.newFirmware = 1;
  // The same truncated reply gives kOutOfRange instead once newFirmware is set.
  EXPECT_EQ(ParseShowCommand(comm.get(), nullptr), kOutOfRange);
}
