// The session around the command transaction: options, login with speed
// negotiation, the speed change itself and the end of a session.
#include <cstdio>
#include <cstring>
#include <new>

#include "answer_text.h"
#include "comm_session.h"
#include "logger_commands.h"
#include "morv_status.h"

namespace {

constexpr uint32_t kDefaultTries = 3;
constexpr uint32_t kDefaultRadioTries = 5;
// How long one "set -baud" attempt waits for its answer.
constexpr uint32_t kBaudAnswerTimeoutMs = 1000;
// Pause before the next attempt after silence, taken only while the host is still at 9600.
constexpr uint32_t kBaudRetryPauseMs = 1000;
// Pause after every speed request, whatever its outcome, before the line is used again.
constexpr uint32_t kAfterBaudChangeMs = 100;

struct InstrumentBaud {
  uint32_t rate;
  int32_t argument;
};
// The argument "set -baud" takes for each rate; it is not the baud code: 19200 is argument 1 but
// code 3 in kBaudTable.
constexpr InstrumentBaud kInstrumentBauds[] = {
    {9600, 0}, {19200, 1}, {38400, 2}, {57600, 3}, {115200, 4}, {230400, 5}, {460800, 6},
};

// Forgets the last logger's record and reset counter, so nothing of an earlier device outlives a
// new connect or a disconnect.
void ClearLogger(MorvComm* comm) {
  comm->logger = LoggerSettings{};
  comm->resetCounter = 0;
}

// Link kind none makes the next ConnectDevice open the port again.
void EndSession(MorvComm* comm) {
  DSClose(comm);
  comm->connection.linkKind = kLinkNone;
}

}  // namespace

// Buffers are allocated without throwing; on failure answer is left null, which ConnectDevice and
// DeviceCommand report as kOutOfMemory.
MorvComm::MorvComm(MorvLog* diagnosticLog) : MorvSerial(diagnosticLog) {
  answer.reset(new (std::nothrow) char[kAnswerCapacity + 1]);
  readAhead.reset(new (std::nothrow) char[kReadAheadSize]);
  if (answer == nullptr || readAhead == nullptr) {
    constructionStatus = kOutOfMemory;
    answer.reset();
    return;
  }
  answer[0] = '\0';
  readAhead[0] = '\0';
  // The serial layer reads ahead into this buffer; the destructor clears the pointer before the
  // buffer is freed.
  gReadBuffer = readAhead.get();
}

MorvComm::~MorvComm() {
  // Cleared so DisconnectDevice closes the port instead of keeping it open at 9600.
  options.keepPortOpen = 0;
  DisconnectDevice(this, false);
  // Also closes a port left open with no session, where DisconnectDevice returns 0 at once.
  DSClose(this);
  gReadBuffer = nullptr;
}

// Linear search of kInstrumentBauds: 57600 gives 3, 1200 gives -1.
int32_t InstrumentBaudArgument(uint32_t rate) {
  for (const InstrumentBaud& entry : kInstrumentBauds) {
    if (entry.rate == rate) return entry.argument;
  }
  return -1;
}

int32_t ConfigureSession(MorvComm* comm, SessionOptions* options, bool write) {
  if (options == nullptr) return kMissingArgument;
  if (!write) {
    *options = comm->options;
    return 1;
  }
  // Limits: at most kMaxTries tries of either kind, trace mode 0 to 3, extra wait up to
  // kMaxExtraWaitMs.
  if (options->tries > kMaxTries || options->radioTries > kMaxTries || options->traceMode < 0 ||
      options->traceMode > 3 || options->extraWaitMs > kMaxExtraWaitMs) {
    return kOutOfRange;
  }
  // Zeros become the defaults in the caller's record too, so it reads back what is stored.
  if (options->tries == 0) options->tries = kDefaultTries;
  if (options->radioTries == 0) options->radioTries = kDefaultRadioTries;
  comm->options = *options;
  // Only fills tries that were never set; ConnectDevice sets them from the options on every
  // connect.
  if (comm->tries == 0) comm->tries = options->tries;
  return 1;
}

int32_t ConnectDevice(MorvComm* comm, ConnectRecord* record) {
  if (record == nullptr) return kMissingArgument;
  if (comm->answer == nullptr) return kOutOfMemory;
  // Cleared before the link kind is checked, so even a refused connect leaves no earlier identity
  // behind.
  ClearLogger(comm);
  if (record->linkKind != kLinkDirectCable) return kOutOfRange;
  comm->tries = comm->options.tries != 0 ? comm->options.tries : kDefaultTries;
  // Code 0 means 9600 (code 2); codes from kBaudCodeCount on are refused.
  if (record->baudCode == 0) record->baudCode = kBaudCode9600;
  if (record->baudCode >= kBaudCodeCount) return kOutOfRange;
  // The port is opened at 9600 only when no session is open.
  if (comm->connection.linkKind == kLinkNone) {
    int32_t opened = DSOpen(comm, record->portName, kSessionBaud);
    if (opened < 0) return opened;
  }
  comm->connection = *record;
  // The login may lower the requested code; the record gets back the code actually in use.
  int32_t status = DeviceLogin(comm, comm->loggedInName, nullptr, &comm->connection.baudCode);
  record->baudCode = comm->connection.baudCode;
  // A failed login closes the port unless the options keep it open.
  if (status < 0 && comm->options.keepPortOpen == 0) EndSession(comm);
  return status;
}

int32_t DeviceLogin(MorvComm* comm, char* name, const char* /*unused*/, uint8_t* baudCode) {
  if (name == nullptr || baudCode == nullptr) return kMissingArgument;
  // Identification always runs at 9600, so the host returns there first.
  if (comm->baud != kSessionBaud) {
    int32_t changed = DSHostBaud(comm, kSessionBaud);
    if (changed < 0) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                    "DeviceLogin: host reports it can't change baud (error %d)", changed);
      return kNothingListening;
    }
  }
  // Whatever a killed program left on the line would otherwise answer the
  // first command, and every answer after it would be one command late. A
  // port that can't be written fails the identification right after.
  DeviceSync(comm);
  int32_t status = VerCommand(comm, true);
  if (status == kNoAnswer) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                  "DeviceLogin: nothing is listening over the serial port");
    return kNothingListening;
  }
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceLogin failed with error %d", status);
    return status;
  }
  // Falls back to code 2 when the firmware can't change speed (capability bit read from the
  // identification just made) or the code is out of range.
  if ((comm->logger.capabilityMask & kCanChangeBaud) == 0 || *baudCode >= kBaudCodeCount) {
    *baudCode = kBaudCode9600;
  } else {
    uint32_t rate = kBaudTable[*baudCode];
    // Code 0 maps to rate 0, and a rate already in use needs no change; both report code 2.
    if (rate == 0 || rate == comm->baud) {
      *baudCode = kBaudCode9600;
    } else {
      int32_t set = SetBaudCommand(comm, rate);
      if (set < 0) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                      "DeviceLogin: device didn't change baud rate (error %d)", set);
        *baudCode = kBaudCode9600;
      } else if (InstrumentBaudArgument(rate) < 0) {
        // The instrument was asked for 9600 in place of a rate it doesn't
        // know; the host must stay there too.
        *baudCode = kBaudCode9600;
      } else {
        // The host changes speed only after the instrument has accepted the new rate.
        int32_t changed = DSHostBaud(comm, rate);
        if (changed < 0) {
          ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm),
                        "DeviceLogin: host reports it can't change baud (error %d)", changed);
          return kNothingListening;
        }
      }
    }
  }
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                "DeviceLogin communicating with a device running %s at %d baud",
                comm->logger.firmwareString, static_cast<int>(comm->baud));
  return 1;
}

int32_t SetBaudCommand(MorvComm* comm, uint32_t rate) {
  // Firmware without the newFirmware mark can't change speed.
  if (comm->logger.newFirmware == 0) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "SetBaudCommand: device (%s) can't change baud rate",
                  comm->loggedInName);
    return kRefused;
  }
  int32_t argument = InstrumentBaudArgument(rate);
  if (argument < 0) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "SetBaudCommand: unsupported baud rate %d, using 9600",
                  static_cast<int>(rate));
    argument = 0;
    rate = kSessionBaud;
  }
  char command[32];
  std::snprintf(command, sizeof command, "set -baud %d\r", argument);
  const uint32_t start = DSMilliseconds();
  int32_t status = kNoAnswer;
  // Up to comm->tries attempts; status keeps the outcome of the last one.
  for (uint32_t attempt = 0; attempt < comm->tries; ++attempt) {
    char answer[kShortAnswer];
    uint32_t length = sizeof answer;
    uint32_t elapsed = 0;
    int32_t result = DeviceCommand(comm, command, 'K', kBaudAnswerTimeoutMs, answer, &length, &elapsed);
    if (result == kNoAnswer) {
      // Silence counts as success only when asking for 9600.
      if (rate == kSessionBaud) {
        status = 1;  // it may have switched already and heard nothing at the old rate
        break;
      }
      status = kNoAnswer;
      if (comm->baud == kSessionBaud) DSDelay(kBaudRetryPauseMs);
      continue;
    }
    if (result < 0) {
      status = result;
      continue;
    }
    // "OK" anywhere in the answer is taken as acceptance.
    if (Contains(answer, "OK")) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "SetBaudCommand set device baud rate to %d (%d ms)",
                    static_cast<int>(rate), static_cast<int>(elapsed));
      status = 1;
      break;
    }
    status = kNotUnderstood;
    // An answer ending at a bare prompt is tried again; any other answer gives up with
    // kNotUnderstood.
    if (!Contains(answer, "\r>")) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "SetBaudCommand failed: heard: %s (%d ms)", answer,
                    static_cast<int>(elapsed));
      break;
    }
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                  "SetBaudCommand failed (heard prompt): trying again (%d ms)", static_cast<int>(elapsed));
  }
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "SetBaudCommand failed with error %d (%d ms)", status,
                  static_cast<int>(DSMilliseconds() - start));
  }
  DSDelay(kAfterBaudChangeMs);
  return status;
}

int32_t DisconnectDevice(MorvComm* comm, bool /*skipLogout: the direct cable has no logout*/) {
  if (comm->connection.linkKind == kLinkNone) return 0;
  // A faster session is brought back to 9600 first; the outcome is not checked.
  if (comm->baud != kSessionBaud) SetBaudCommand(comm, kSessionBaud);
  ClearLogger(comm);
  // With keepPortOpen the port stays open at 9600 but the session ends; if the host can't return
  // to 9600 the port is closed after all.
  if (comm->options.keepPortOpen != 0) {
    int32_t changed = DSHostBaud(comm, kSessionBaud);
    if (changed < 0) {
      ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm),
                    "DisconnectDevice: Error setting host baud rate; can't keep port open (error %d)", changed);
      DSClose(comm);
    }
    comm->connection.linkKind = kLinkNone;
  } else {
    EndSession(comm);
  }
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DisconnectDevice successful");
  return 1;
}
