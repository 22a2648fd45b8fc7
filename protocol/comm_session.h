// The comm object of the instruments' command shell: a serial port with the
// command session on top (one transaction, login with speed negotiation,
// logout) and the identity and settings of a logged-in data logger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "logger_settings.h"
#include "morv_serial.h"

inline constexpr uint32_t kAnswerCapacity = 2048;   // bytes of one answer; the buffer holds one more
inline constexpr uint32_t kMaxTries = 12;
inline constexpr uint32_t kMaxExtraWaitMs = 30000;
inline constexpr uint8_t kLinkNone = 0;
inline constexpr uint8_t kLinkDirectCable = 10;

// Baud codes index this table; every session starts, and ends, at code 2.
inline constexpr uint32_t kBaudTable[] = {0, 1200, 9600, 19200, 38400, 57600, 115200, 230400, 460800};
inline constexpr uint8_t kBaudCodeCount = 9;
inline constexpr uint8_t kBaudCode9600 = 2;
inline constexpr uint32_t kSessionBaud = 9600;

struct SessionOptions {
  uint8_t keepPortOpen = 0;    // closing leaves the port open, back at 9600 baud
  uint32_t tries = 0;          // 0 means 3
  uint32_t radioTries = 0;     // 0 means 5; not used on the direct cable link
  uint8_t progressHookOn = 0;
  int8_t traceMode = 0;        // 1 answers, 2 commands, 3 both
  uint32_t extraWaitMs = 0;    // added to every wait for the prompt
};

struct ConnectRecord {
  // A device name or an absolute path, as the serial layer opens it.
  char portName[kPortNameCapacity + 1] = {};
  uint8_t linkKind = kLinkNone;
  uint8_t baudCode = 0;        // 0 means 2 (9600); on return the code in use
};

struct MorvComm : MorvSerial {
  explicit MorvComm(MorvLog* diagnosticLog);
  // Ends an open session (keep-port-open cleared) before the buffers go.
  ~MorvComm() override;

  // 1, or kOutOfMemory when the buffers could not be allocated.
  int32_t constructionStatus = 1;
  std::unique_ptr<char[]> answer;     // kAnswerCapacity + 1 bytes: the raw answer of the last command
  std::unique_ptr<char[]> readAhead;  // installed as the port's read-ahead buffer
  SessionOptions options;
  uint32_t tries = 0;
  ConnectRecord connection;           // link kind 0 while no session is open
  char loggedInName[kDeviceNameLength + 1] = {};
  LoggerSettings logger;
  int32_t resetCounter = 0;
  // A wait ended before the prompt: the rest of that answer may still be on
  // its way, and the next command must not take it for its own.
  bool lineUnsure = false;
  bool ranOut = false;  // the last wait ran out of time
};

// write = false copies the stored options out; write = true validates, fills
// the defaults into the caller's record and stores it. 1 or kOutOfRange.
int32_t ConfigureSession(MorvComm* comm, SessionOptions* options, bool write);

// Opens the port named in the record (if no session is open) and logs in.
int32_t ConnectDevice(MorvComm* comm, ConnectRecord* record);

// One command transaction: sends command (with its own line end) up to tries
// times and waits for waitChar. answerLength is the capacity of answer on the
// way in (terminator included) and the length copied on the way out. Returns
// the bytes of the answer or a negative status.
int32_t DeviceCommand(MorvComm* comm, const char* command, char waitChar, uint32_t timeoutMs,
                      char* answer, uint32_t* answerLength, uint32_t* elapsedMs);

// The answer size callers ask for unless they need more.
inline constexpr uint32_t kShortAnswer = 32;

// One short transaction's outcome: the answer text, its length, the time it
// took and DeviceCommand's status.
struct ShortAnswer {
  char text[kShortAnswer];
  uint32_t length;
  uint32_t elapsed;
  int32_t status;
};
ShortAnswer AskShort(MorvComm* comm, const char* command, char waitChar, uint32_t timeoutMs);

// Brings the shell to rest at its prompt: a bare line end ends any half line
// an earlier program left in the instrument, and whatever is still on its
// way is dropped until the line has been quiet for a while. The bytes
// dropped, or a negative status.
int32_t DeviceSync(MorvComm* comm);

// Drops whatever is still on its way, without saying anything to the
// instrument, until the line has been quiet for a while. The bytes dropped.
int32_t DeviceDrain(MorvComm* comm);

// Proves that the last answer taken was the last one on its way: a bare line
// end is answered with the prompt alone (line ends allowed) and nothing comes
// after it. 1 in step; -30 when anything else came, -22 when no prompt did
// (the line is then marked unsure); or the port's status.
int32_t DeviceFence(MorvComm* comm);

// AskShort with the prompt, for an answer a run acts on: it is taken when it
// fits (an answer of the command's kind) and the fence proves nothing else
// on its way behind it. Otherwise the line is brought to rest and the command
// asked once more; the first answer after the rest is its own, taken as it
// is. A failed command is not asked again.
ShortAnswer AskInStep(MorvComm* comm, const char* command, uint32_t timeoutMs, bool (*fits)(const char* answer));

// The device-name rule: 1 or -50 to -54.
int32_t CheckDeviceName(const char* name);

// Identifies the firmware on the open port and negotiates the line speed of
// the requested baud code (updated to the code in use). The second text
// argument is not read.
int32_t DeviceLogin(MorvComm* comm, char* name, const char* unused, uint8_t* baudCode);

// Asks the instrument to change its line speed to rate.
int32_t SetBaudCommand(MorvComm* comm, uint32_t rate);

// Ends the session; 1 on success, 0 when none was open.
int32_t DisconnectDevice(MorvComm* comm, bool skipLogout);

// The module tag of the session's log lines: the port name.
inline const char* PortTag(const MorvComm* comm) {
  return comm->name[0] != '\0' ? comm->name : comm->connection.portName;
}

// The argument of "set -baud %d" for a rate, or -1 for a rate the
// instruments don't know.
int32_t InstrumentBaudArgument(uint32_t rate);
