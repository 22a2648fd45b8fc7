// The protocol layer against the instrument simulator, one scenario per
// test so that CTest runs them side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_clock.h"
#include "logger_commands.h"
#include "morv_protocol.h"
#include "morv_status.h"
#include "protocol_fixture.h"
#include "sim_instrument.h"
#include "simulated_port.h"

namespace {

// Each scenario uses a simulator of the given type and firmware version, with rebootScale set to
// 0.01.
SimConfig Instrument(int type, const char* version) {
  SimConfig config;
  config.type = type;
  config.version = version;
  config.rebootScale = 0.01;
  return config;
}

// Members are built in declaration order: the log, then the simulator, then the protocol object
// given that log. The simulator is started in the constructor and its result kept for Connect to
// check. Destruction runs in reverse, so the protocol object goes before the simulator and the
// log.
class SimProtocol {
 public:
  explicit SimProtocol(SimConfig config) : sim_(std::move(config)), protocol_(log_.log()) {
    started_ = sim_.Start();
  }
  // A failed start is reported without aborting. DPConnect still runs so the caller can compare
  // its status.
  int32_t Connect(uint8_t baudCode = kBaudCode9600) {
    EXPECT_EQ(started_, 1);
    return DPConnect(&protocol_, sim_.PortPath().c_str(), baudCode, kConnectTries, &identity_);
  }
  int started() const { return started_; }
  SimInstrument& sim() { return sim_; }
  Morv_protocol* get() { return &protocol_; }
  const InstrumentIdentity& identity() const { return identity_; }
  std::string Log() const { return log_.Contents(); }

 private:
  TempLog log_;
  SimInstrument sim_;
  Morv_protocol protocol_;
  InstrumentIdentity identity_;
  int started_ = 0;
};

}  // namespace

// Code 6 switches both ends to 115200. The battery read at that speed returns the simulator's 80.
// Disconnecting brings the simulator's line back to 9600.
TEST(SimProtocol, SpeedChangeHoldsForTheSessionAndEndsAt9600) {
  SimProtocol session(Instrument(3, "1.19"));
  ASSERT_EQ(session.Connect(6), 1);
  EXPECT_EQ(session.get()->comm.baud, 115200u);
  EXPECT_EQ(session.sim().LineSpeed(), 115200);
  int32_t percent = 0;
  EXPECT_EQ(DPCheckBattery(session.get(), &percent), 1) << "the line works at the new speed";
  EXPECT_EQ(percent, 80);
  EXPECT_EQ(DPDisconnect(session.get(), true), 1);
  EXPECT_EQ(session.sim().LineSpeed(), 9600);
  EXPECT_NE(session.Log().find("SetBaudCommand set device baud rate to 115200"), std::string::npos);
}

// With the echo fault, identification hears its own commands back, and DPConnect refuses the line
// with kNotSupported.
TEST(SimProtocol, EchoingLineIsNotTakenForAnInstrument) {
  SimConfig config = Instrument(8, "2.00");
  config.faults.echo = true;
  SimProtocol session(config);
  EXPECT_EQ(session.Connect(), kNotSupported);
  const std::string log = session.Log();
  EXPECT_NE(log.find("DeviceCommand is hearing echoed commands -- device is broken? Relay active?"), std::string::npos);
  EXPECT_NE(log.find("DPConnect this device must not be supported"), std::string::npos);
}

// A mute simulator gives kNothingListening, and the port is left closed.
TEST(SimProtocol, SilentLineMeansNothingListening) {
  SimConfig config = Instrument(8, "2.00");
  config.faults.mute = true;
  SimProtocol session(config);
  EXPECT_EQ(session.Connect(), kNothingListening);
  EXPECT_NE(session.Log().find("DPConnect couldn't connect."), std::string::npos);
  EXPECT_FALSE(DSIsOpen(&session.get()->comm));
}

// The simulator rejects every "get -batt". Its command counter rising by exactly kConnectTries
// shows DPCheckBattery sent the command that many times before returning kRejected and setting
// percent to -1.
TEST(SimProtocol, RejectedCommandIsRetriedThenReported) {
  SimConfig config = Instrument(8, "2.00");
  config.faults.errorCommand = "get -batt";
  SimProtocol session(config);
  ASSERT_EQ(session.Connect(), 1);
  const int before = session.sim().Stats().commands;
  int32_t percent = 0;
  EXPECT_EQ(DPCheckBattery(session.get(), &percent), kRejected);
  EXPECT_EQ(percent, -1);
  EXPECT_EQ(session.sim().Stats().commands - before, kConnectTries);
}

// Connects at the comm level instead of through DPConnect. Reading the name, wake and rmode items
// also sets kItemIdentity in flags, and firmware "1.21" reads back as version 121.
TEST(SimProtocol, OldFirmwareIsIdentifiedThroughShow) {
  SimConfig config = Instrument(1, "1.21");
  config.oldFirmware = true;
  config.name = "FIELD7";
  SimProtocol session(config);
  ASSERT_EQ(session.started(), 1);
  MorvComm* comm = &session.get()->comm;
  SessionOptions options;
  ASSERT_EQ(ConfigureSession(comm, &options, true), 1);
  ConnectRecord record;
  std::snprintf(record.portName, sizeof record.portName, "%s", session.sim().PortPath().c_str());
  record.linkKind = kLinkDirectCable;
  ASSERT_EQ(ConnectDevice(comm, &record), 1);
  EXPECT_EQ(comm->logger.loggerClass, kClassRk2);
  EXPECT_EQ(comm->logger.newFirmware, 0);
  LoggerSettings settings;
  uint32_t flags = kItemName | kItemWake | kItemRmode;
  EXPECT_EQ(DeviceSettings(comm, &settings, &flags, kModeRead), 1);
  EXPECT_EQ(flags, kItemName | kItemWake | kItemRmode | kItemIdentity);
  EXPECT_STREQ(settings.deviceName, "FIELD7");
  EXPECT_EQ(settings.version, 121);
  EXPECT_NE(session.Log().find("VerCommand found Rk2 with old firmware"), std::string::npos);

  // The protocol object refuses it: old firmware has no model word.
  EXPECT_EQ(DisconnectDevice(comm, true), 1);
  EXPECT_EQ(session.Connect(), kNotSupported);
}

// The bare line end that starts every session must leave the loader as it
// is, waiting or attached, and the identification must still find it.
TEST(SimProtocol, LoaderAnsweringDuringIdentification) {
  struct Case {
    bool attached;
    int32_t status;
    const char* said;
  };
  // In both cases the boot command sends the simulator into its loader, and the attached case also
  // sends "P" and waits for '#'. After disconnecting, the simulator is still in the loader. A new
  // Connect must return the matching loader status and leave the loader's connection state as it
  // was.
  for (const Case& c : {Case{false, kLoaderWaiting, "DPConnect found the MorvBSL listening (-81)"},
                        Case{true, kLoaderAnswers, "DPConnect found the MorvBSL listening (-80)"}}) {
    SimProtocol session(Instrument(8, "2.00"));
    ASSERT_EQ(session.Connect(), 1);
    char answer[32];
    // length gives the answer buffer's size and is set again before the second command.
    uint32_t length = sizeof answer;
    MorvComm* comm = &session.get()->comm;
    EXPECT_GE(DeviceCommand(comm, "boot ZFGV\r", '\r', 1000, answer, &length, nullptr), 0);
    if (c.attached) {
      length = sizeof answer;
      EXPECT_GE(DeviceCommand(comm, "P", '#', 1000, answer, &length, nullptr), 0);
    }
    EXPECT_EQ(DPDisconnect(session.get(), true), 1);
    EXPECT_TRUE(session.sim().InLoader());
    EXPECT_EQ(session.sim().LoaderConnected(), c.attached);
    EXPECT_EQ(session.Connect(), c.status);
    EXPECT_EQ(session.sim().LoaderConnected(), c.attached);
    EXPECT_NE(session.Log().find(c.said), std::string::npos);
  }
}

// In memory on the fake clock: the outage lasts seconds of the line's time,
// none of the test's.
TEST(SimProtocol, LoggerThatStopsAnsweringIsLoggedInAgain) {
  SimConfig config = Instrument(3, "1.19");
  config.name = "FIELD7";
  config.serialNumber = "RK20-77";
  // The port and the simulator share the fake clock, and the simulator runs in memory instead of
  // on a pseudo-terminal, so the 4000 of clock time in After passes only as the line waits.
  SimulatedPort port;
  ClockScope fakeTime(port.clock());
  SimInstrument sim(config);
  ASSERT_EQ(sim.Start(SimInstrument::Carrier::kMemory), 1) << sim.LastError();
  port.Plug(&sim);
  TempLog log;
  Morv_protocol protocol(log.log());
  port.Lend(&protocol.comm);
  InstrumentIdentity identity;
  ASSERT_EQ(DPConnect(&protocol, sim.PortPath().c_str(), kBaudCode9600, kConnectTries, &identity), 1);
  // Power fails after the login and returns only after every try of the
  // first setting went unanswered.
  sim.PowerCut();
  bool powerBack = false;
  // powerBack turning true inside DeviceSettings shows the fake clock passed 4000 during the
  // failed tries. The logged re-connect and status 1 show the read was completed after a fresh
  // login.
  port.clock().After(4000, [&] { powerBack = sim.PowerOn() == 1; });
  LoggerSettings settings;
  uint32_t flags = kItemName | kItemSerialNumber;
  const int32_t status = DeviceSettings(&protocol.comm, &settings, &flags, kModeRead);
  EXPECT_TRUE(powerBack);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(flags, kItemName | kItemSerialNumber | kItemIdentity);
  EXPECT_STREQ(settings.deviceName, "FIELD7");
  EXPECT_STREQ(settings.serialNumber, "RK20-77");
  EXPECT_NE(log.Contents().find("******: DeviceSettings re-connected to device"), std::string::npos);
}

// Type 6 needs an access login. DPConnect performs it, a setting can then be read, and
// DPDisconnect logs out again.
TEST(SimProtocol, AccessLoginAndLogout) {
  SimProtocol session(Instrument(6, "1.18"));
  ASSERT_EQ(session.Connect(), 1);
  EXPECT_TRUE(session.identity().accessLogin);
  EXPECT_TRUE(session.sim().LoggedIn());
  int32_t contrast = 0;
  EXPECT_EQ(GetValueLong(session.get(), "get -contr", 1000, &contrast), 1) << "settings need the login";
  EXPECT_EQ(DPDisconnect(session.get(), true), 1);
  EXPECT_FALSE(session.sim().LoggedIn());
}

// There are three sessions. A clean erase leaves 0 records, the DataFlash fault yields
// kDataFlashFailed, and the Rk20 erase runs after its name has been read.
TEST(SimProtocol, DataEraseAndABrokenDataFlash) {
  SimProtocol lumiBar(Instrument(8, "2.00"));
  ASSERT_EQ(lumiBar.Connect(), 1);
  EXPECT_EQ(DPEraseData(lumiBar.get()), 1);
  EXPECT_EQ(lumiBar.sim().DataRecords(), 0);

  SimConfig config = Instrument(8, "2.00");
  config.faults.dataFlashFail = true;
  SimProtocol broken(config);
  ASSERT_EQ(broken.Connect(), 1);
  EXPECT_EQ(DPEraseData(broken.get()), kDataFlashFailed);
  EXPECT_NE(broken.Log().find("DPEraseData failed due to a broken DataFlash"), std::string::npos);

  SimConfig logger = Instrument(3, "1.19");
  logger.name = "FIELD7";
  SimProtocol rk20(logger);
  ASSERT_EQ(rk20.Connect(), 1);
  LoggerSettings settings;
  uint32_t flags = kItemName;
  ASSERT_EQ(DeviceSettings(&rk20.get()->comm, &settings, &flags, kModeRead), 1);
  EXPECT_EQ(DPEraseData(rk20.get()), 1) << "the logger's name is checked first";
  EXPECT_EQ(rk20.sim().DataRecords(), 0);
}

// The instrument's clock is set to the host's local time, given in seconds or
// as a time and a date; the simulator's clock then runs on in real time, as
// the host's fixed date does.
TEST(SimProtocol, ClockInSecondsAndAsTimeAndDate) {
  // 10 * 3600 + 1800 = 37800 seconds, a zone ten and a half hours ahead of UTC.
  constexpr int32_t kZoneOffset = 10 * 3600 + 1800;
  for (int type : {8, 3, 14}) {
    SCOPED_TRACE(type);
    // 8 December 2026 14:03:07 UTC: 00:33:07 the next day where the instrument is.
    FixedDateClock host(1796738587, kZoneOffset);
    ClockScope lent(host);
    // This turns host Unix time into local seconds since 2000: 1796738587 - 946684800 + 37800 =
    // 850091587 at the fixed start.
    const auto localSecondsSince2000 = [&host] {
      return static_cast<double>(host.WallTime() - 946684800 + kZoneOffset);
    };
    SimProtocol session(Instrument(type, type == 3 ? "1.19" : "2.00"));
    ASSERT_EQ(session.Connect(), 1);
    ASSERT_EQ(DPSetTime(session.get()), 1);
    // The 2-second tolerance allows for the real time that passes between setting the clock and
    // reading it.
    EXPECT_NEAR(static_cast<double>(session.sim().ClockSeconds()), localSecondsSince2000(), 2.0);
    // Only the type 3 logger is also read back through DeviceTime, in seconds.
    if (type == 3) {
      int64_t seconds = 0;
      ASSERT_EQ(DeviceTime(&session.get()->comm, &seconds, kModeRead), 1);
      EXPECT_NEAR(static_cast<double>(seconds), localSecondsSince2000(), 2.0);
    }
  }
}

