/*
 * Tests the protocol layer: DPConnect opens the port, identifies the firmware and keeps or refuses
 * the device, and the checks, clock setting and GetValue helpers then run on that session.
 * Connected owns a TempLog and a Morv_protocol. It lends the far end's line to the protocol's
 * comm, connects at 9600 baud with one try, and keeps the status and identity DPConnect returns.
 * Shell answers a bare line end and "get -ver" before its table, so every test gets past
 * identification. Refusals are checked to leave the port closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "local_time.h"
#include "morv_protocol.h"
#include "morv_status.h"
#include "protocol_fixture.h"

namespace {

// An instrument shell: "get -ver" answers version, other lines from a table.
FarEnd::Script Shell(std::string version, std::map<std::string, std::string> answers = {}) {
  // The bare line end is matched first so that sync and fence see only the prompt; a line found
  // neither here nor in the table gets silence.
  return [version = std::move(version), answers = std::move(answers)](const std::string& line) -> std::string {
    if (line.empty()) return "\r>";  // a bare line end: the prompt alone
    if (line == "get -ver") return "\r" + version + "\r>";
    auto found = answers.find(line);
    return found != answers.end() ? found->second : std::string();
  };
}

class Connected {
 public:
  explicit Connected(const FarEnd& far) : protocol_(log_.log()) {
    // The line must be lent before DPConnect opens the port by name.
    far.Lend(&protocol_.comm);
    status_ = DPConnect(&protocol_, far.port().c_str(), kBaudCode9600, 1, &identity_);
  }
  Morv_protocol* get() { return &protocol_; }
  int32_t status() const { return status_; }
  const InstrumentIdentity& identity() const { return identity_; }
  std::string Log() const { return log_.Contents(); }

 private:
  TempLog log_;
  Morv_protocol protocol_;
  InstrumentIdentity identity_;
  int32_t status_ = 0;
};

}  // namespace

TEST(DPConnect, SupportedFirmwareIsIdentifiedAndStored) {
  FarEnd far(Shell("LB60 2.00"));
  Connected connected(far);
  ASSERT_EQ(connected.status(), 1);
  EXPECT_EQ(connected.identity().typeCode, 8);
  EXPECT_STREQ(connected.identity().displayName, "LumiBar LB-60");
  EXPECT_STREQ(connected.identity().firmwareString, "LB60 2.00");
  // Type code, version and firmware string land both in the identity passed out and in the
  // protocol's own identity and logger records.
  EXPECT_EQ(connected.get()->typeCode, 8);
  EXPECT_EQ(connected.get()->identity.version, 200u);
  EXPECT_EQ(connected.get()->logger.newFirmware, 1);
  EXPECT_STREQ(connected.get()->logger.firmwareString, "LB60 2.00");
  EXPECT_NE(connected.Log().find("Morv_protocol: DPConnect successfully connected to device"), std::string::npos);
  // Disconnecting with true leaves the port closed.
  EXPECT_EQ(DPDisconnect(connected.get(), true), 1);
  EXPECT_FALSE(DSIsOpen(&connected.get()->comm));
}

TEST(DPConnect, RefusedFirmwareEndsWithNotSupportedAndAFreePort) {
  struct Case {
    const char* version;
    const char* line;
  };
  const Case cases[] = {
      {"RK20 1.02", "DPConnect this firmware version is not supported"},
      {"XYZ 1.00", "DPConnect this device must not be supported"},
  };
  // A known but unsupported version and an unknown prefix both end as kNotSupported, with the port
  // closed and the type code left 0; only the logged line tells them apart.
  for (const Case& c : cases) {
    FarEnd far(Shell(c.version));
    Connected connected(far);
    EXPECT_EQ(connected.status(), kNotSupported) << c.version;
    EXPECT_FALSE(DSIsOpen(&connected.get()->comm)) << c.version;
    EXPECT_EQ(connected.get()->typeCode, 0);
    EXPECT_NE(connected.Log().find(c.line), std::string::npos) << c.version;
  }
}

TEST(DPConnect, LoaderAnsweringIsReportedAsSuch) {
  // Every line, "get -ver" included, gets the loader's answer, which is reported as
  // kLoaderAnswers, not as a failed identification.
  FarEnd far([](const std::string&) { return "\r+12+>"; });
  Connected connected(far);
  EXPECT_EQ(connected.status(), kLoaderAnswers);
  EXPECT_NE(connected.Log().find("DPConnect found the MorvBSL listening (-80)"), std::string::npos);
  EXPECT_FALSE(DSIsOpen(&connected.get()->comm));
}

TEST(DPConnect, MissingArguments) {
  // A null log is accepted, and argument checks come before any port is opened: an empty port name
  // or a null identity is missing, while an 80-character name or 13 tries is out of range.
  Morv_protocol protocol(nullptr);
  InstrumentIdentity identity;
  EXPECT_EQ(DPConnect(&protocol, "", kBaudCode9600, 3, &identity), kMissingArgument);
  EXPECT_EQ(DPConnect(&protocol, "pts/1", kBaudCode9600, 3, nullptr), kMissingArgument);
  EXPECT_EQ(DPConnect(&protocol, std::string(80, 'x').c_str(), kBaudCode9600, 3, &identity), kOutOfRange);
  EXPECT_EQ(DPConnect(&protocol, "pts/1", kBaudCode9600, 13, &identity), kOutOfRange);
}

TEST(DPConnect, AccessLoginIsTypedAndLogoutSentAtTheEnd) {
  // Starts at 1, so the first login is denied and the second accepted, making two login lines in
  // all.
  std::atomic<int> refusals{1};
  FarEnd far(
      [&](const std::string& line) -> std::string {
        if (line == "get -ver") return "\rHT3 3.51\r>";
        if (line == "login *7302\n") return refusals-- > 0 ? "\rdenied\r>" : "\rOK\r>";
        if (line == "logout") return "\rOK\r>";
        return "";
      });
  Connected connected(far);
  ASSERT_EQ(connected.status(), 1);
  EXPECT_EQ(far.Count("login *7302\n"), 2);
  EXPECT_NE(connected.Log().find("DPConnect successfully loged into the device"), std::string::npos);
  EXPECT_EQ(DPDisconnect(connected.get(), true), 1);
  // Logout goes out only at disconnect, once.
  EXPECT_EQ(far.Count("logout"), 1);
}

TEST(DPConnect, AccessLoginFailureGivesItsOwnStatus) {
  FarEnd far(Shell("HLITE 1.18", {{"login *7302\n", "\rdenied\r>"}}));
  Connected connected(far);
  EXPECT_EQ(connected.status(), kAccessLoginFailed);
  // The login is sent three times before DPConnect gives up with kAccessLoginFailed and closes the
  // port.
  EXPECT_EQ(far.Count("login *7302\n"), 3);
  EXPECT_FALSE(DSIsOpen(&connected.get()->comm));
  EXPECT_NE(connected.Log().find("DPConnect couldn't log into the device"), std::string::npos);
}

TEST(ProtocolChecks, FirmwareBatteryAndErase) {
  FarEnd far(Shell("LB60 2.00", {
                                                {"post", "\rCode Good!\r>"},
                                                {"post -init", "\rCode Corrupt!\r>"},
                                                {"get -batt", "\r87%\r>"},
                                                {"yes", "\rDataFlash FAIL\r>"},
                                            }));
  Connected connected(far);
  ASSERT_EQ(connected.status(), 1);
  Morv_protocol* protocol = connected.get();
  EXPECT_EQ(DPCheckFirmware(protocol, false), 1);
  // A "post -init" answered "Code Corrupt!" returns -1.
  EXPECT_EQ(DPCheckFirmware(protocol, true), -1);
  int32_t percent = 0;
  EXPECT_EQ(DPCheckBattery(protocol, &percent), 1);
  EXPECT_EQ(percent, 87);
  // A null place for the percentage is refused before anything is sent.
  EXPECT_EQ(DPCheckBattery(protocol, nullptr), kMissingArgument);
  EXPECT_EQ(DPEraseData(protocol), kDataFlashFailed);
  const std::string text = connected.Log();
  EXPECT_NE(text.find("DPCheckFirmware: Device reports good firmware code!"), std::string::npos);
  EXPECT_NE(text.find("DPCheckFirmware: Device reports corrupt firmware code!"), std::string::npos);
  EXPECT_NE(text.find("DPCheckBattery: 87% battery"), std::string::npos);
  EXPECT_NE(text.find("DPEraseData failed due to a broken DataFlash"), std::string::npos);

  protocol->typeCode = 6;
  // Type code 6 is refused for erase without sending, so "yes" was still sent only once.
  EXPECT_EQ(DPEraseData(protocol), kTypeNotSupported);
  EXPECT_EQ(far.Count("yes"), 1);
}

TEST(ProtocolChecks, UnreadableAnswers) {
  FarEnd far(Shell("LB60 2.00", {{"post", "\rbusy\r>"}, {"get -batt", "\rlow\r>"}}));
  Connected connected(far);
  ASSERT_EQ(connected.status(), 1);
  // An answer matching neither firmware message, or a battery answer without a number, gives
  // kNotUnderstood.
  EXPECT_EQ(DPCheckFirmware(connected.get(), false), kNotUnderstood);
  int32_t percent = 0;
  EXPECT_EQ(DPCheckBattery(connected.get(), &percent), kNotUnderstood);
  EXPECT_NE(connected.Log().find("DPCheckBattery failed to parse battery power"), std::string::npos);
}

// The answer a run acts on must be its own command's: one an earlier command
// left on the line, arriving first, is of another kind (a battery answer is a
// percentage) or proven not the last (a fence finds the real one behind it).
TEST(ProtocolChecks, AnswerLeftOnTheLineIsNotTakenForTheChecks) {
  struct Case {
    const char* name;
    const char* left;  // arrives before the answer to the check's command
    int32_t (*check)(Morv_protocol*);
    int32_t status;
  };
  const Case cases[] = {
      {"battery after a value", "\r0.93\r>",
       [](Morv_protocol* p) {
         int32_t percent = -1;
         const int32_t status = DPCheckBattery(p, &percent);
         return status > 0 ? percent : status;
       },
       80},
      {"post after an earlier post", "\rCode Good!\r>", [](Morv_protocol* p) { return DPCheckFirmware(p, false); },
       kRefused},
      {"erase after a clock set", "\rOK\r>", DPEraseData, kDataFlashFailed},
  };
  for (const Case& c : cases) {
    // While delayMs is 0 answers go at once, so DPConnect works as usual; afterwards each answer
    // is sent 20 ms late, and the leftover sent at 10 ms arrives ahead of it.
    uint32_t delayMs = 0;  // answers come at once while connecting, then 20 ms late, as at 9600 baud
    // Set only after construction, since the script needs the far end it belongs to in order to
    // send late.
    FarEnd* self = nullptr;
    FarEnd far([&](const std::string& line) -> std::string {
      std::string answer = Shell("LB60 2.00", {{"get -batt", "\r80%\r>"},
                                               {"post", "\rCode Corrupt!\r>"},
                                               {"yes", "\rDataFlash FAIL\r>"}})(line);
      if (delayMs == 0) return answer;
      self->line().Send(answer, delayMs);
      return "";
    });
    self = &far;
    Connected connected(far);
    ASSERT_EQ(connected.status(), 1) << c.name;
    delayMs = 20;
    far.line().Send(c.left, 10);
    // The battery check passes over the 0.93 leftover and reads 80, and the erase reports the
    // DataFlash failure behind the leftover "OK".
    EXPECT_EQ(c.check(connected.get()), c.status) << c.name;
  }
}

TEST(ProtocolChecks, ClockInSecondsForTheLumiBar) {
  FarEnd far([](const std::string& line) -> std::string {
    if (line == "get -ver") return "\rLB60 2.00\r>";
    if (line.rfind("set -sec ", 0) == 0) return "\rOK\r>";
    return "";
  });
  Connected connected(far);
  ASSERT_EQ(connected.status(), 1);
  // Local wall-clock seconds since 2000: the moment plus the zone's offset then.
  const struct {
    std::time_t utc;
    int32_t offset;
    const char* sent;
  } cases[] = {
      {1736942400, 0, "set -sec 790257600"},       // 15 January 2025 12:00 UTC, Dublin
      {1752580800, 3600, "set -sec 805899600"},    // 15 July 2025, Dublin
      {1736942400, 39600, "set -sec 790297200"},   // Lord Howe's summer
      {1752580800, 7200, "set -sec 805903200"},    // Troll's summer
      {1736942400, -12600, "set -sec 790245000"},  // St John's winter
  };
  // Each case sends UTC plus the zone offset, less 946684800 for 2000-01-01: 1736942400 -
  // 946684800 = 790257600, and an offset of -12600 gives 790245000.
  for (const auto& c : cases) {
    far.clock().SetDate(c.utc);
    far.clock().SetZoneOffset(c.offset);
    EXPECT_EQ(DPSetTime(connected.get()), 1);
    EXPECT_EQ(far.Count(c.sent), 1) << c.sent;
  }

  // With setClock cleared DPSetTime is refused, and the far end sees no new line.
  connected.get()->identity.setClock = false;
  const size_t before = far.Units().size();
  EXPECT_EQ(DPSetTime(connected.get()), kTypeNotSupported);
  EXPECT_EQ(far.Units().size(), before);
}

TEST(GetValue, StringAndNumberFromTheFirstLine) {
  std::atomic<int> promptAnswers{0};
  FarEnd far(Shell("LB60 2.00", {
                                                {"get -loc", "\r\n12.5\r>"},
                                                {"get -x", "\r\r>"},
                                                {"get -adccal", "\rError: none\r>"},
                                                {"get -contr", "\r\n-42\r>"},
                                                {"get -units", "\r\nabc\r>"},
                                                {"get -config", "\r\n0123456789ABCDEF\r>"},
                                            }));
  Connected connected(far);
  ASSERT_EQ(connected.status(), 1);
  Morv_protocol* protocol = connected.get();
  char text[9] = {};
  // Only the first line of the answer counts, its line ends dropped; a longer value is cut to the
  // eight characters asked for, as "get -config" shows.
  EXPECT_EQ(GetValueString(protocol, "get -loc", 1000, text, 8), 1);
  EXPECT_STREQ(text, "12.5");
  EXPECT_EQ(GetValueString(protocol, "get -config", 1000, text, 8), 1);
  EXPECT_STREQ(text, "01234567");
  // An empty answer is retried three times, then returns kEmptyAnswer, logged as error -31.
  EXPECT_EQ(GetValueString(protocol, "get -x", 1000, text, 8), kEmptyAnswer);
  EXPECT_EQ(far.Count("get -x"), 3 * 1) << "three attempts of one try each";
  // An "Error: none" answer is not taken as a value.
  EXPECT_EQ(GetValueString(protocol, "get -adccal", 1000, text, 8), kNotUnderstood);
  int32_t value = 0;
  EXPECT_EQ(GetValueLong(protocol, "get -contr", 1000, &value), 1);
  EXPECT_EQ(value, -42);
  // Text that is not a number fails GetValueLong with kNotUnderstood, and a 511-character command
  // is rejected as out of range.
  EXPECT_EQ(GetValueLong(protocol, "get -units", 1000, &value), kNotUnderstood);
  EXPECT_EQ(GetValueString(protocol, std::string(511, 'g').c_str(), 1000, text, 8), kOutOfRange);
  const std::string log = connected.Log();
  EXPECT_NE(log.find("GetValueString found get -loc \"12.5\""), std::string::npos);
  EXPECT_NE(log.find("GetValueString received error -31 executing command \"get -x\""), std::string::npos);
  EXPECT_NE(log.find("GetValueLong found get -contr \"-42\""), std::string::npos);
}

TEST(GetValue, LeadingPromptIsNotAValue) {
  FarEnd far(Shell("LB60 2.00", {{"get -sys", "\r\n>"}}));
  Connected connected(far);
  ASSERT_EQ(connected.status(), 1);
  char text[65] = {};
  // The answer holds only line ends and the prompt, so the first character found is '>', which is
  // reported rather than returned as an empty value.
  EXPECT_EQ(GetValueString(connected.get(), "get -sys", 1000, text, 64), kNotUnderstood);
  EXPECT_NE(connected.Log().find("GetValueString found a leading prompt character executing command \"get -sys\""),
            std::string::npos);
}
