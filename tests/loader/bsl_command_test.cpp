/*
 * Tests BSLCommand and BSLCommandValues against a scripted far end of a pseudo-terminal. They
 * check the exact bytes of each frame, how each kind of reply is judged, the cut of long replies,
 * and the argument checks that must fail before any byte is sent. They also cover the BSLConnect
 * and BSLDisconnect sequences together with their log lines. Each test sets the far end's script
 * with Play and calls Attach before any command that has to reach it; far_->Units() then lists
 * every unit sent.
 */
#include <string>
#include <vector>

#include "by_label.h"
#include "loader_fixture.h"
#include "morv_status.h"

namespace {

using Units = std::vector<std::string>;

// One frame case: the letter and payload passed in, and the exact unit the far end must record,
// made of the letter, the payload, a dot, four hex digits and a carriage return.
struct Frame {
  const char* label;
  char letter;
  std::string payload;
  std::string frame;
};
// Makes gtest print only the label when naming a case or reporting a failure.
void PrintTo(const Frame& c, std::ostream* os) { *os << c.label; }

class FrameTest : public LoaderTest, public ::testing::WithParamInterface<Frame> {};

TEST_P(FrameTest, IsSentByteForByte) {
  Play(AgreeableLoader);
  Attach();
  const Frame& f = GetParam();
  char reply[kBSLReplyCapacity + 1];
  // An empty payload is passed as nullptr. The return value is the reply's length: AgreeableLoader
  // answers "g" with "+3+\r" (4 characters) and every other frame with "+\r" (2 characters).
  EXPECT_EQ(BSLCommand(host_.get(), f.letter, f.payload.empty() ? nullptr : f.payload.data(),
                       static_cast<uint32_t>(f.payload.size()), '\r', reply, nullptr),
            f.letter == 'g' ? 4 : 2);
  EXPECT_EQ(far_->Units(), Units{f.frame});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(Frame{"Version", 'g', "", "g.0095\r"},
                      Frame{"FourDigitAddress", '@', "1100", "@1100.0130\r"},
                      Frame{"FiveDigitAddress", '@', "01100", "@01100.0160\r"},
                      // Characters above 127 count negative; the sum still wraps into four digits.
                      Frame{"NegativeSum", 'W', "\x80\x80", "W\x80\x80.FF84\r"}),
    ByLabel());

// One reply case: the bytes the far end answers with, and the status BSLCommand must return.
struct Answer {
  const char* label;
  std::string reply;
  int32_t status;
};
void PrintTo(const Answer& c, std::ostream* os) { *os << c.label; }

class ReplyTest : public LoaderTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(ReplyTest, IsJudged) {
  const Answer& a = GetParam();
  // The script ignores the unit and always answers the same bytes.
  Play([&](const std::string&) { return a.reply; });
  Attach();
  char reply[kBSLReplyCapacity + 1];
  EXPECT_EQ(BSLCommand(host_.get(), '@', "1100", 4, '\r', reply, nullptr), a.status);
}

// An accepted reply returns its length, as with "x+\r" giving 3, which shows that the "+" need not
// come first. Any reply without a "+" is kRefused, and silence is kNoAnswer.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    ::testing::Values(Answer{"Plus", "+\r", 2},
                      Answer{"PlusSecond", "x+\r", 3},
                      // The awaited carriage return never comes, but the "+" is read after the wait.
                      Answer{"PlusWithoutCarriageReturn", "+", 1},
                      Answer{"Minus", "-\r", kRefused},
                      Answer{"Question", "?\r", kRefused},
                      Answer{"Other", "ERR\r", kRefused},
                      Answer{"Silence", "", kNoAnswer}),
    ByLabel());

// A 32-character answer is cut: 20 is returned and reply holds the first 20 characters,
// null-terminated.
TEST_F(LoaderTest, ReplyIsCutAtTwentyCharacters) {
  Play([](const std::string&) { return "+" + std::string(30, 'x') + "\r"; });
  Attach();
  char reply[kBSLReplyCapacity + 1];
  EXPECT_EQ(BSLCommand(host_.get(), 'g', nullptr, 0, '\r', reply, nullptr), 20);
  EXPECT_EQ(std::string(reply), "+" + std::string(19, 'x'));
}

// The limits are pinned from both sides. A 513-character payload is refused while 512 goes out.
// For five-digit values, 108 are refused while 107 go out as 1 + 535 + 6 characters. 129
// four-digit values are refused, and 0x10000 fits no four-digit field. A null payload with a
// nonzero length or a null reply buffer is kMissingArgument.
TEST_F(LoaderTest, CommandArgumentsAreCheckedBeforeAnythingIsSent) {
  Play(AgreeableLoader);
  char reply[kBSLReplyCapacity + 1];
  const std::string payload(513, '0');
  EXPECT_EQ(BSLCommand(host_.get(), 'g', nullptr, 0, '\r', reply, nullptr), kNoAnswer) << "not connected";
  Attach();
  EXPECT_EQ(BSLCommand(host_.get(), 'W', payload.data(), 513, '\r', reply, nullptr), kOutOfRange);
  EXPECT_EQ(BSLCommand(host_.get(), 'W', nullptr, 4, '\r', reply, nullptr), kMissingArgument);
  EXPECT_EQ(BSLCommand(host_.get(), 'g', nullptr, 0, '\r', nullptr, nullptr), kMissingArgument);
  const std::vector<uint32_t> values(129, 0x1100);
  EXPECT_EQ(BSLCommandValues(host_.get(), 'X', values.data(), 129, '\r', reply, nullptr, false),
            kOutOfRange);
  EXPECT_EQ(BSLCommandValues(host_.get(), 'X', values.data(), 108, '\r', reply, nullptr, true),
            kOutOfRange) << "108 five-digit values overflow the frame";
  const uint32_t wide = 0x10000;
  EXPECT_EQ(BSLCommandValues(host_.get(), 'X', &wide, 1, '\r', reply, nullptr, false), kOutOfRange)
      << "a value a four-digit field cannot hold";
  // None of the refused calls may have written anything to the port.
  EXPECT_TRUE(far_->Units().empty());

  EXPECT_EQ(BSLCommand(host_.get(), 'W', payload.data(), 512, '\r', reply, nullptr), 2);
  EXPECT_EQ(BSLCommandValues(host_.get(), 'X', values.data(), 107, '\r', reply, nullptr, true), 2);
  const Units units = far_->Units();
  ASSERT_EQ(units.size(), 2u);
  // The 6 is the dot, the four checksum digits and the carriage return, as in "@1100.0130\r".
  EXPECT_EQ(units[0].size(), 1 + 512 + 6u);
  EXPECT_EQ(units[1].size(), 1 + 107 * 5 + 6u);
}

// The same address goes out as "1100" without the five-digit flag and as "01100" with it.
TEST_F(LoaderTest, CommandValuesFormatFourAndFiveDigits) {
  Play(AgreeableLoader);
  Attach();
  char reply[kBSLReplyCapacity + 1];
  const uint32_t address = 0x1100;
  EXPECT_EQ(BSLCommandValues(host_.get(), 'X', &address, 1, '\r', reply, nullptr, false), 2);
  EXPECT_EQ(BSLCommandValues(host_.get(), 'X', &address, 1, '\r', reply, nullptr, true), 2);
  EXPECT_EQ(far_->Units(), (Units{"X1100.0148\r", "X01100.0178\r"}));
}

// A full connect sends the shell's boot line, then "\r" and "P" to attach, then the version
// request. The version 3 is read from the "+3+\r" answer. Disconnect returns 1 when it closes the
// connection and 0 when there is nothing left to close.
TEST_F(LoaderTest, ConnectStartsLoaderAndReadsItsVersion) {
  Play(AgreeableLoader);
  EXPECT_EQ(BSLConnect(host_.get(), far_->port().c_str(), 9600, true, 3), 3);
  EXPECT_TRUE(host_->connected);
  EXPECT_TRUE(host_->progress);
  EXPECT_EQ(host_->tries, 3u);
  EXPECT_EQ(host_->loaderVersion, 3u);
  EXPECT_EQ(far_->Units(), (Units{"boot ZFGV\r", "\r", "P", "g.0095\r"}));
  EXPECT_TRUE(Logged("BSLInvocation successful (1 tries)"));
  EXPECT_TRUE(Logged("BSLConnect connected to device running MorvBSL version 3"));
  EXPECT_EQ(BSLDisconnect(host_.get()), 1);
  EXPECT_FALSE(host_->connected);
  EXPECT_EQ(BSLDisconnect(host_.get()), 0);
}

// A "?" from the shell means the loader already runs, so the attach exchange is skipped and the
// version request follows directly.
TEST_F(LoaderTest, ConnectFindsLoaderAlreadyRunning) {
  Play([](const std::string& unit) -> std::string {
    if (unit == "boot ZFGV\r") return "?";
    return AgreeableLoader(unit);
  });
  EXPECT_EQ(BSLConnect(host_.get(), far_->port().c_str(), 9600, false, 3), 3);
  EXPECT_EQ(far_->Units(), (Units{"boot ZFGV\r", "g.0095\r"}));
  EXPECT_TRUE(Logged("BSLInvocation found the MorvBSL already active"));
}

// A version answer that holds "+" but is not a version fails the connect with kBSLUnexpectedAnswer
// and leaves it unconnected.
TEST_F(LoaderTest, ConnectRefusesErrorAnswerToVersionRequest) {
  Play([](const std::string& unit) -> std::string {
    if (unit == "g.0095\r") return "+ERROR\r";
    return AgreeableLoader(unit);
  });
  EXPECT_EQ(BSLConnect(host_.get(), far_->port().c_str(), 9600, false, 1), kBSLUnexpectedAnswer);
  EXPECT_FALSE(host_->connected);
  EXPECT_TRUE(Logged("BSLConnect failed to connect to device (error -110)"));
}

// After the loader is found missing, the port is closed again as well as left unconnected.
TEST_F(LoaderTest, ConnectWithoutLoaderFailsAndClosesPort) {
  Play([](const std::string& unit) -> std::string {
    return unit == "boot ZFGV\r" ? "MorvBSL MISSING\r\n>" : "";
  });
  EXPECT_EQ(BSLConnect(host_.get(), far_->port().c_str(), 9600, false, 3), kBSLNoLoader);
  EXPECT_FALSE(host_->connected);
  EXPECT_FALSE(DSIsOpen(host_.get()));
  // The invocation ends at once; the check then finds nobody listening.
  EXPECT_EQ(far_->Units(), (Units{"boot ZFGV\r", "\r"}));
  EXPECT_TRUE(Logged("BSLInvocation failed with error -112"));
  EXPECT_TRUE(Logged("BSLConnect failed to connect to device (error -112)"));
}

// Both an empty and a null port name are refused before any port is opened.
TEST_F(LoaderTest, ConnectWithoutPortNameOpensNothing) {
  EXPECT_EQ(BSLConnect(host_.get(), "", 9600, false, 3), kMissingArgument);
  EXPECT_EQ(BSLConnect(host_.get(), nullptr, 9600, false, 3), kMissingArgument);
  EXPECT_FALSE(host_->connected);
  EXPECT_FALSE(DSIsOpen(host_.get()));
}

}  // namespace
