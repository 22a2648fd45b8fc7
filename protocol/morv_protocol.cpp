// Connecting to an instrument: session, identification against the table,
// the access-code login, and leaving again.
#include <cstdio>
#include <cstring>

#include "answer_text.h"
#include "logger_commands.h"
#include "morv_protocol.h"
#include "morv_status.h"

namespace {

// The code typed after "login " during the access login; the whole line fits in the 32-byte buffer
// built from it.
constexpr const char* kAccessCode = "*7302";
constexpr int kAccessAttempts = 3;
constexpr uint32_t kTypingPauseMs = 50;
constexpr uint32_t kAccessTimeoutMs = 3000;
constexpr uint32_t kCommandTimeoutMs = 1000;
constexpr uint32_t kAfterDisconnectMs = 100;

// The instrument's access login is typed, one character at a time.
int32_t AccessLogin(Morv_protocol* protocol) {
  MorvComm* comm = &protocol->comm;
  // The start time is taken once, so the logged milliseconds cover every attempt, not just the
  // last one.
  const uint32_t start = DSMilliseconds();
  char line[32];
  std::snprintf(line, sizeof line, "login %s", kAccessCode);
  // Up to kAccessAttempts (3) tries; each purges the port first so that output left from an
  // earlier try is not read as this try's answer.
  for (int attempt = 0; attempt < kAccessAttempts; ++attempt) {
    DSPurge(comm);
    for (const char* p = line; *p != '\0'; ++p) {
      // One byte per write with a 50 ms pause after each, so the instrument receives the line one
      // character at a time.
      DSWrite(comm, p, 1, nullptr);
      DSDelay(kTypingPauseMs);
    }
    char answer[kShortAnswer];
    uint32_t length = sizeof answer;
    // "\n\r" ends the typed line. The answer is read up to the '>' prompt for at most 3 s, and the
    // try succeeds only when it contains "OK".
    if (DeviceCommand(comm, "\n\r", '>', kAccessTimeoutMs, answer, &length, nullptr) >= 0 &&
        Contains(answer, "OK")) {
      ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPConnect successfully loged into the device (%d ms)",
                    static_cast<int>(DSMilliseconds() - start));
      return 1;
    }
  }
  ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPConnect couldn't log into the device (%d ms)",
                static_cast<int>(DSMilliseconds() - start));
  // Reached after three tries without "OK"; DPConnect passes this -25 on and then ends the
  // session.
  return kAccessLoginFailed;
}

}  // namespace

Morv_protocol::Morv_protocol(MorvLog* diagnosticLog) : log(diagnosticLog), comm(diagnosticLog) {}

int32_t DPConnect(Morv_protocol* protocol, const char* portName, uint8_t baudCode, uint32_t tries,
                  InstrumentIdentity* identity) {
  if (portName == nullptr || portName[0] == '\0' || identity == nullptr) return kMissingArgument;
  ConnectRecord record;
  // The name plus its terminator must fit in record.portName; the memcpy below copies strlen + 1
  // bytes and depends on this check.
  if (std::strlen(portName) >= sizeof record.portName) return kOutOfRange;  // a cut name would open another port

  SessionOptions options;
  options.tries = tries;
  // A configuration failure returns at once, before any device is connected, so there is no
  // DisconnectDevice call on this path.
  int32_t status = ConfigureSession(&protocol->comm, &options, true);
  if (status < 0) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPConnect received error %d trying to configure VELDA_Prototcol", status);
    return status;
  }
  std::memcpy(record.portName, portName, std::strlen(portName) + 1);
  record.linkKind = kLinkDirectCable;
  record.baudCode = baudCode;
  status = ConnectDevice(&protocol->comm, &record);

  // The settings are read into scratch only so that the firmware string can be identified; the
  // logger identity is copied from it later, only on success.
  LoggerSettings scratch;
  if (status >= 0) {
    uint32_t flags = 0;
    status = DeviceSettings(&protocol->comm, &scratch, &flags, kModeRead);
  }
  if (status >= 0) status = IdentifyFirmware(scratch.firmwareString, identity);

  // The unsupported-firmware check comes first and applies only after a non-negative status. The
  // other branches sort the failures, and the last branch handles success.
  if (status >= 0 && !identity->supported) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPConnect this firmware version is not supported");
    status = kNotSupported;
  } else if (status == kNothingListening) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "DPConnect couldn't connect.");
  } else if (status == kLoaderAnswers || status == kLoaderWaiting) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "DPConnect found the MorvBSL listening (%d)", status);
  } else if (status == kNotUnderstood || status == kEchoing) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPConnect this device must not be supported");
    status = kNotSupported;
  } else if (status < 0) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPConnect received error %d trying to connect to device",
                  status);
  } else {
    CopyLoggerIdentity(scratch, &protocol->logger);
    // The newFirmware flag is set on every successful identification. MSRadioCommand uses the same
    // field to choose between the logger's radio commands and the AT pass-through.
    protocol->logger.newFirmware = 1;
    protocol->typeCode = identity->typeCode;
    protocol->identity = *identity;
    // Without an access login, the status from IdentifyFirmware must be positive to return 1. A 0
    // falls through, and DPConnect disconnects and returns 0.
    if (identity->accessLogin) status = AccessLogin(protocol);
    if (status > 0) {
      ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "DPConnect successfully connected to device");
      return 1;
    }
  }
  // A failed connect leaves the port free for the loader or another program.
  DisconnectDevice(&protocol->comm, true);
  return status;
}

int32_t DPDisconnect(Morv_protocol* protocol, bool logOutFirst) {
  if (protocol->identity.accessLogin && logOutFirst) {
    char answer[kShortAnswer];
    uint32_t length = sizeof answer;
    // The answer to "logout" is not checked; the session ends either way.
    DeviceCommand(&protocol->comm, "logout\r", '>', kCommandTimeoutMs, answer, &length, nullptr);
  }
  int32_t status = DisconnectDevice(&protocol->comm, !logOutFirst);
  // A 100 ms pause after ending the session, before the caller can do anything else with the port.
  DSDelay(kAfterDisconnectMs);
  return status;
}
