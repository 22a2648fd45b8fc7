/*
 * Tests the serial port layer against a pseudo-terminal pair: the port opens the slave path while
 * each test plays the instrument on the master side with Send and Receive. The fixture opens a
 * trace-level error log in a temporary folder and hands it to the port before any call, so tests
 * can search the log text for the lines each call writes. TearDown closes the port before the log.
 * DSWait fills the port's read-ahead buffer gReadBuffer and DSRead drains it, which several tests
 * check by sending bytes between the two calls.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "morv_serial.h"
#include "pty_pair.h"
#include "serial_posix.h"
#include "temp_folder.h"

namespace {

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath_ = folder_.Path("serial.txt");
    // Trace level is used so that the verbose lines the round-trip test searches for reach the
    // log.
    log_ = ErrorLogOpen(logPath_.c_str(), LOG_TRACE, true);
    port_.log = log_;
  }
  void TearDown() override {
    // TearDown closes the port even when a test already closed it or never opened it, so closing
    // an unopened port has to be harmless; the closed-port test expects 0 from it.
    DSClose(&port_);
    ErrorLogClose(log_);
  }
  std::string LogText() const {
    std::ifstream in(logPath_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The speed is read on the master side, so it shows what DSOpen or DSHostBaud put on the line
  // rather than what port_.baud records.
  speed_t LineSpeed() const {
    termios tio{};
    tcgetattr(pty_.master(), &tio);
    return cfgetospeed(&tio);
  }
  // An ASSERT in a helper ends only the helper, so a test goes on after a failed open with the
  // failure recorded.
  void Open(uint32_t baud = 9600) { ASSERT_EQ(DSOpen(&port_, pty_.slavePath().c_str(), baud), 1); }

  PtyPair pty_;
  TempFolder folder_;
  std::string logPath_;
  MorvLog* log_ = nullptr;
  MorvSerial port_;
};

// Baud 0 falls back to 9600 both in port_.baud and on the line. With no buffer supplied, the port
// owns its read-ahead buffer.
TEST_F(SerialTest, OpenWithBaudZeroRunsAt9600) {
  Open(0);
  EXPECT_EQ(port_.baud, 9600u);
  EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B9600));
  EXPECT_TRUE(port_.ownsBuffer);
}

// Each pass opens, exchanges and closes, so the 57600 open reuses the same slave path. DSWait
// returns the terminator it met, here '>', and DSRead returns the byte count, 12 for "LB60
// 1.50\r\n>".
TEST_F(SerialTest, RoundTripAt9600And57600WithVerboseLog) {
  for (uint32_t baud : {9600u, 57600u}) {
    Open(baud);
    uint32_t written = 0;
    ASSERT_EQ(DSWrite(&port_, "get -ver\r", 9, &written), 9);
    EXPECT_EQ(pty_.Receive(500), "get -ver\r");
    pty_.Send("LB60 1.50\r\n>");
    ASSERT_EQ(DSWait(&port_, 1000, '>'), '>');
    char answer[32] = {};
    uint32_t count = 0;
    // Asking for one byte less than the array keeps its zeroed last byte as the terminator that
    // EXPECT_STREQ needs.
    ASSERT_EQ(DSRead(&port_, answer, sizeof answer - 1, &count), 12);
    EXPECT_STREQ(answer, "LB60 1.50\r\n>");
    EXPECT_EQ(DSClose(&port_), 1);
  }
  const std::string log = LogText();
  // Each log line is tagged with the port path between " - " and ": " and ends in CRLF.
  const std::string tag = " - " + pty_.slavePath() + ": ";
  EXPECT_NE(log.find(tag + "DSOpen successfully opened and configured comm port at 9600 baud\r\n"), std::string::npos);
  EXPECT_NE(log.find(tag + "DSOpen successfully opened and configured comm port at 57600 baud\r\n"), std::string::npos);
  EXPECT_NE(log.find(tag + "DSWrite wrote 9 bytes\r\n"), std::string::npos);
  EXPECT_NE(log.find(tag + "DSRead read 12 bytes from gReadBuffer\r\n"), std::string::npos);
  EXPECT_NE(log.find(tag + "DSClose closed comm port\r\n"), std::string::npos);
}

TEST_F(SerialTest, WaitCompletesOnTheSecondPieceAndReadDoesNotTouchThePort) {
  Open();
  std::thread far([this] {
    pty_.Send("ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty_.Send("cd\r");
  });
  // The terminator arrives only in the second piece, 150 ms later, so the wait must keep reading
  // after the first piece. It returns 13, the value of '\r'.
  EXPECT_EQ(DSWait(&port_, 2000, '\r'), 13);
  far.join();
  pty_.Send("XYZ");  // arrives after the wait: a completed read must not pick it up
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char answer[21] = {};
  uint32_t count = 0;
  // After a completed wait, DSRead hands out only the five buffered bytes, so XYZ stays on the
  // line.
  EXPECT_EQ(DSRead(&port_, answer, 20, &count), 5);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::string(answer, 5), "abcd\r");
}

TEST_F(SerialTest, TimedOutWaitLeavesBytesForTheReadWhichAlsoReadsThePort) {
  Open();
  pty_.Send("abc");
  // A timeout returns 0 and keeps the partial "abc" in gReadBuffer. The read after it appends what
  // the port holds, 3 + 2 = 5 bytes.
  EXPECT_EQ(DSWait(&port_, 150, '\r'), 0);
  EXPECT_STREQ(port_.gReadBuffer, "abc");
  pty_.Send("de");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char answer[21] = {};
  uint32_t count = 0;
  EXPECT_EQ(DSRead(&port_, answer, 20, &count), 5);
  EXPECT_EQ(std::string(answer, count), "abcde");
}

TEST_F(SerialTest, ReadTruncatesToTheMaximumAndDropsTheRest) {
  Open();
  pty_.Send("0123456789>");
  ASSERT_EQ(DSWait(&port_, 1000, '>'), '>');
  char answer[4] = {};
  uint32_t count = 0;
  // With a maximum of 3 the read returns "012" and discards the other 8 of the 11 buffered bytes.
  EXPECT_EQ(DSRead(&port_, answer, 3, &count), 3);
  EXPECT_EQ(std::string(answer, 3), "012");
  EXPECT_EQ(DSRead(&port_, answer, 3, &count), 0);  // dropped, and the line is silent
}

// Counts each call the serial layer makes to the installed pump, and sleeps for the remaining
// milliseconds it is given so that waits still last their full time.
class CountingPump final : public MessagePump {
 public:
  void Run(uint32_t remainingMs) override {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(remainingMs));
  }
  int calls = 0;
};

TEST_F(SerialTest, SilentLineTimesOutAndOnlyLongWaitsSleep) {
  Open();
  CountingPump pump;
  SetMessagePump(&pump);
  struct Case {
    uint32_t timeout;
    bool sleeps;
  };
  // A 300 ms wait must not call the pump and a 1000 ms wait must. Both return 0 and last longer
  // than their timeout but less than 400 ms beyond it.
  for (const Case& c : {Case{300, false}, Case{1000, true}}) {
    pump.calls = 0;
    uint32_t start = DSMilliseconds();
    EXPECT_EQ(DSWait(&port_, c.timeout, '>'), 0);
    uint32_t elapsed = DSMilliseconds() - start;
    EXPECT_GT(elapsed, c.timeout);
    EXPECT_LT(elapsed, c.timeout + 400);
    EXPECT_EQ(pump.calls > 0, c.sleeps) << "timeout " << c.timeout;
  }
  // The pump is process-wide, so it is removed before the stack object goes away.
  SetMessagePump(nullptr);
}

TEST_F(SerialTest, DelayPumpsMessagesFrom170Milliseconds) {
  CountingPump pump;
  SetMessagePump(&pump);
  // 169 ms must not reach the pump; 170 ms must, and must still last at least 170 ms.
  DSDelay(169);
  EXPECT_EQ(pump.calls, 0);
  uint32_t start = DSMilliseconds();
  DSDelay(170);
  EXPECT_GE(DSMilliseconds() - start, 170u);
  EXPECT_GT(pump.calls, 0);
  SetMessagePump(nullptr);
}

// There is no Open here. Each call meets a closed port and returns kNoAnswer, except DSClose,
// which returns 0. The log tags these lines with MorvSerial rather than a port path.
TEST_F(SerialTest, ClosedPortOperationsFailWithTheirTag) {
  uint32_t n = 0;
  char buffer[8];
  EXPECT_EQ(DSWrite(&port_, "x", 1, &n), kNoAnswer);
  EXPECT_EQ(DSWait(&port_, 100, '>'), kNoAnswer);
  char readAhead[kReadAheadSize] = {};
  port_.gReadBuffer = readAhead;  // the read checks the buffer before the handle
  EXPECT_EQ(DSRead(&port_, buffer, sizeof buffer, &n), kNoAnswer);
  // This is reset before readAhead leaves scope, because port_ lives on until TearDown.
  port_.gReadBuffer = nullptr;
  EXPECT_EQ(DSClose(&port_), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("MorvSerial: DSWrite tried to write to a closed port"), std::string::npos);
  EXPECT_NE(log.find("MorvSerial: DSWait tried to operate on a closed port"), std::string::npos);
  EXPECT_NE(log.find("MorvSerial: DSRead tried to read from a closed port"), std::string::npos);
}

TEST_F(SerialTest, HostBaudChangesOnlyWhenNeeded) {
  Open();
  // Asking for the current rate returns 0 and a real change returns 1. The failed 12345 request
  // leaves port_.baud at 57600.
  EXPECT_EQ(DSHostBaud(&port_, 9600), 0);
  EXPECT_EQ(DSHostBaud(&port_, 57600), 1);
  EXPECT_EQ(LineSpeed(), static_cast<speed_t>(B57600));
  EXPECT_LT(DSHostBaud(&port_, 12345), 0);  // not a rate the line can take
  EXPECT_EQ(port_.baud, 57600u);
  MorvSerial unnamed;
  EXPECT_EQ(DSHostBaud(&unnamed, 19200), kPortNameMissing);
}

TEST_F(SerialTest, OwnerSuppliedReadAheadBufferIsKept) {
  char readAhead[kReadAheadSize];
  port_.gReadBuffer = readAhead;
  Open();
  EXPECT_FALSE(port_.ownsBuffer);
  DSClose(&port_);
  // A buffer set before DSOpen is used but not owned, and port_ still points at it after the
  // close.
  EXPECT_EQ(port_.gReadBuffer, readAhead);
}

TEST_F(SerialTest, ErrorsMapToTheCodesCallersTest) {
  MorvSerial missing;
  // A missing device gives kPortMissing, and closing that never-opened port returns 0.
  EXPECT_EQ(DSOpen(&missing, "/dev/no-such-port-morvbsl", 9600), kPortMissing);
  EXPECT_EQ(DSClose(&missing), 0);
  EXPECT_EQ(SerialErrorStatus(EBUSY), kPortBusy);
  EXPECT_EQ(SerialErrorStatus(EACCES), kPermissionDenied);
  EXPECT_EQ(SerialErrorStatus(ENXIO), kPortMissing);
  // EIO is 5 and ENXIO 6: plain negation would read as "busy" or "no name".
  EXPECT_EQ(SerialErrorStatus(EIO), kSystemErrorBase - EIO);
  EXPECT_EQ(SerialErrorStatus(EINVAL), kSystemErrorBase - EINVAL);
}

// A second open in this process and one in a forked child both get kPortBusy. The child reports
// through its exit status and uses _exit, so no atexit handlers or test teardown run in the copy.
// After the close, the same second handle opens.
TEST_F(SerialTest, ExclusiveOpenHoldsAgainstThisAndAnotherProcess) {
  Open();
  MorvSerial second;
  EXPECT_EQ(DSOpen(&second, pty_.slavePath().c_str(), 9600), kPortBusy);
  pid_t child = fork();
  if (child == 0) {
    MorvSerial other;
    _exit(DSOpen(&other, pty_.slavePath().c_str(), 9600) == kPortBusy ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  DSClose(&port_);
  EXPECT_EQ(DSOpen(&second, pty_.slavePath().c_str(), 9600), 1);
}

// The exclusive flag lives on the tty; a close must clear it, or the next
// opener (not being root) is refused while the far side keeps the tty alive.
TEST_F(SerialTest, CloseLiftsTheExclusiveFlag) {
  Open();
  // Root may open an exclusive tty, so the test can look at the flag.
  int tty = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  int exclusive = 0;
  // tty stays open across DSClose, so the same descriptor reads the flag as 1 before the close and
  // 0 after it.
  ASSERT_EQ(ioctl(tty, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  DSClose(&port_);
  ASSERT_EQ(ioctl(tty, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(tty);
}

}  // namespace
