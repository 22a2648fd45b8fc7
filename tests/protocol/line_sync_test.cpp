// Keeping the host and the shell in step: an answer still on its way when the
// host asks again must never be taken for the next command's.
#include <gtest/gtest.h>

#include <string>

#include "comm_session.h"
#include "morv_status.h"
#include "protocol_fixture.h"

namespace {

// A shell whose answers arrive 20 ms after their command, as at 9600 baud:
// "get -x" is answered "X", "get -y" "Y", a bare line end with its prompt.
class SlowShell {
 public:
  SlowShell() : far_([this](const std::string& line) { return Hear(line); }) {}

  FarEnd& far() { return far_; }
  // Bytes that arrive ms from now, as an answer an earlier program left.
  void Leave(const std::string& bytes, uint32_t ms) { far_.line().Send(bytes, ms); }
  // The answer to a bare line end.
  void AnswerBareLineWith(std::string answer) { bare_ = std::move(answer); }
  // Holds back the first answer to "get -x" until the command comes again.
  void HoldFirstX() { holdX_ = true; }

 private:
  std::string Hear(const std::string& line) {
    std::string answer = line.empty()          ? bare_
                         : line == "get -x"    ? "\rX\r>"
                         : line == "get -y"    ? "\rY\r>"
                                               : "\rERROR\r>";
    if (line == "get -x" && holdX_) {
      if (!held_) {
        held_ = true;
        return "";
      }
      holdX_ = false;
      far_.line().Send(answer, 10);  // the first one, late
    }
    far_.line().Send(answer, 20);
    return "";
  }

  std::string bare_ = "\r>";
  bool holdX_ = false;
  bool held_ = false;
  FarEnd far_;
};

std::string Ask(OpenComm& comm, const char* command) {
  const ShortAnswer answer = AskShort(comm.get(), command, '>', 1000);
  return answer.status < 0 ? "error " + std::to_string(answer.status) : std::string(answer.text, answer.length);
}

}  // namespace

// An answer an earlier program left arrives before the next command's own:
// the sync drops it, and the answer after it is the command's.
TEST(LineSync, SyncDropsWhatIsStillOnItsWay) {
  SlowShell shell;
  OpenComm comm(shell.far());
  shell.Leave("\rLATE\r>", 10);
  EXPECT_EQ(DeviceSync(comm.get()), 9);  // the late answer and the prompt of the bare line end
  EXPECT_EQ(Ask(comm, "get -x\r"), "\rX\r>");
  EXPECT_EQ(Ask(comm, "get -y\r"), "\rY\r>");
  EXPECT_NE(comm.Log().find("DeviceSync brought the line to rest (9 bytes"), std::string::npos);
}

// The fence passes only on the prompt alone, line ends allowed, with nothing
// after it; anything else marks the line unsure.
TEST(LineSync, FenceProvesNothingIsOnItsWay) {
  struct Case {
    const char* name;
    const char* left;  // arrives before the fence's own answer
    const char* bare;  // the answer to the bare line end
    int32_t status;
  };
  const Case cases[] = {
      {"prompt alone", "", "\r>", 1},
      {"line ends and prompt", "", "\r\n>", 1},
      {"a late value first", "\r0.93\r>", "\r>", kNotUnderstood},
      {"a late blank value first", "\r\r>", "\r>", kNotUnderstood},
      {"text and prompt", "", "\rERROR\r>", kNotUnderstood},
      {"silence", "", "", kNoAnswerThisTry},
  };
  for (const Case& c : cases) {
    SlowShell shell;
    shell.AnswerBareLineWith(c.bare);
    OpenComm comm(shell.far());
    shell.Leave(c.left, 10);
    EXPECT_EQ(DeviceFence(comm.get()), c.status) << c.name;
    EXPECT_EQ(comm->lineUnsure, c.status != 1) << c.name;
    // Whatever the fence found, the next command gets its own answer.
    EXPECT_EQ(Ask(comm, "get -y\r"), "\rY\r>") << c.name;
  }
}

// A try that ran out of time is answered late, while the command is sent
// again: the retry takes that answer, and its own would answer the next
// command unless the line is brought to rest first.
TEST(LineSync, RetryAfterATimeOutLeavesNoAnswerBehind) {
  SlowShell shell;
  shell.HoldFirstX();
  OpenComm comm(shell.far());
  EXPECT_EQ(Ask(comm, "get -x\r"), "\rX\r>");
  EXPECT_EQ(shell.far().Count("get -x"), 2);
  EXPECT_EQ(Ask(comm, "get -y\r"), "\rY\r>");
  EXPECT_EQ(Ask(comm, "get -x\r"), "\rX\r>");
  EXPECT_EQ(Ask(comm, "get -y\r"), "\rY\r>");
}

// An answer of the right kind that another command left (a clock set's "OK"
// ahead of a data erase's) is not believed: the fence behind it finds the
// real one, and the command is asked again on a line at rest.
TEST(LineSync, AnswerOfAnotherCommandIsAskedAgain) {
  SlowShell shell;
  OpenComm comm(shell.far());
  shell.Leave("\rX\r>", 10);
  const ShortAnswer answer =
      AskInStep(comm.get(), "get -y\r", 1000, [](const char* text) { return text[0] == '\r'; });
  EXPECT_STREQ(answer.text, "\rY\r>");
  EXPECT_EQ(shell.far().Count("get -y"), 2);
  EXPECT_NE(comm.Log().find("DeviceCommand could not prove the answer to \"get -y\" its own"), std::string::npos);
}
