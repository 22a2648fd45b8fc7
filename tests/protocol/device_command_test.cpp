/*
 * Tests DeviceCommand against FarEnd, a scripted far end that answers each line sent to it, with
 * OpenComm opening a session on it and collecting the log. The cases cover the returned length, an
 * answer cut to the caller's buffer, retries on rejection and on silence, an empty answer, echoed
 * commands, and a port that was never opened.
 */
#include <gtest/gtest.h>

#include <string>

#include "comm_session.h"
#include "morv_status.h"
#include "protocol_fixture.h"

namespace {

int32_t Send(OpenComm& comm, const char* command, std::string* answer, uint32_t capacity = 32,
             uint32_t* elapsed = nullptr) {
  char buffer[64] = {};
  // The capacity goes in through length and the stored count comes back through it, so the answer
  // string holds only what landed in the buffer.
  uint32_t length = capacity;
  int32_t status = DeviceCommand(comm.get(), command, '>', 1000, buffer, &length, elapsed);
  *answer = std::string(buffer, length);
  return status;
}

}  // namespace

TEST(DeviceCommand, ReturnsTheAnswerAndItsLength) {
  FarEnd far([](const std::string& line) { return line == "get -batt" ? "\r87%\r>" : ""; });
  OpenComm comm(far);
  std::string answer;
  EXPECT_EQ(Send(comm, "get -batt\r", &answer), 6);
  EXPECT_EQ(answer, "\r87%\r>");
  EXPECT_EQ(far.Count("get -batt"), 1);
}

TEST(DeviceCommand, LongAnswerIsCutToTheCallersBuffer) {
  const std::string forty = std::string(39, 'x') + ">";
  FarEnd far([&](const std::string&) { return forty; });
  OpenComm comm(far);
  std::string answer;
  // The status is the full 40 bytes, but a capacity of 32 keeps 31 characters and a terminator;
  // the log reports the other 40 - 31 = 9.
  EXPECT_EQ(Send(comm, "get -fvals\r", &answer), 40);
  EXPECT_EQ(answer, std::string(31, 'x'));
  EXPECT_NE(comm.Log().find("DeviceCommand got 9 more bytes than expected (get -fvals\r)"), std::string::npos);
}

// Each rejection text makes the command go out on every try, three with OpenComm's default here,
// and leaves no answer.
TEST(DeviceCommand, RejectionIsRetriedEveryTry) {
  for (const char* rejection : {"\rERROR\r>", "\r?\r>", "\rUnsupported\r>"}) {
    FarEnd far([&](const std::string&) { return rejection; });
    OpenComm comm(far);
    std::string answer;
    EXPECT_EQ(Send(comm, "get -x\r", &answer), kRejected) << rejection;
    EXPECT_EQ(answer, "");
    EXPECT_EQ(far.Count("get -x"), 3);
  }
}

TEST(DeviceCommand, SilenceGivesNoAnswerAfterEveryTry) {
  FarEnd far([](const std::string&) { return ""; });
  OpenComm comm(far, 2);
  std::string answer = "stale";
  uint32_t elapsed = 0;
  EXPECT_EQ(Send(comm, "get -ver\r", &answer, 32, &elapsed), kNoAnswer);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(far.Count("get -ver"), 2);
  EXPECT_GE(elapsed, 2u * (1000 + 50));  // each try waits its time-out and pauses 50 ms
}

// A blank line and prompt is not retried: one send, kEmptyAnswer, and the raw text stays in the
// buffer.
TEST(DeviceCommand, BlankLineAndPromptIsAnEmptyAnswerKeptInTheBuffer) {
  FarEnd far([](const std::string&) { return "\r\r>"; });
  OpenComm comm(far);
  std::string answer;
  EXPECT_EQ(Send(comm, "get -i\r", &answer), kEmptyAnswer);
  EXPECT_EQ(answer, "\r\r>");
  EXPECT_EQ(far.Count("get -i"), 1);
}

// An answer that repeats the command ends the command after its first send.
TEST(DeviceCommand, EchoedCommandStopsAtOnce) {
  FarEnd far([](const std::string& line) { return line + "\r\r>"; });
  OpenComm comm(far);
  std::string answer;
  EXPECT_EQ(Send(comm, "get -sn\r", &answer), kEchoing);
  EXPECT_EQ(far.Count("get -sn"), 1);
  EXPECT_NE(comm.Log().find("DeviceCommand is hearing echoed commands -- device is broken? Relay active?"),
            std::string::npos);
}

// A MorvComm that is not open gets kNoAnswer, with the length set to 0, the buffer emptied, and
// DCommWrite's -21 written to the log.
TEST(DeviceCommand, ClosedPortFailsWithoutTrying) {
  TempLog log;
  MorvComm comm(log.log());
  comm.tries = 3;
  char answer[32] = "stale";
  uint32_t length = sizeof answer;
  EXPECT_EQ(DeviceCommand(&comm, "post\r", '>', 1000, answer, &length, nullptr), kNoAnswer);
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(answer, "");
  EXPECT_NE(log.Contents().find("DeviceCommand got unexpected response (-21) from DCommWrite"), std::string::npos);
}
