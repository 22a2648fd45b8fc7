// The instrument protocol object: connects to an instrument over its command
// shell, identifies it from the identification table, logs in with the access
// code where the model needs it, and runs the checks and operations an update
// needs. All of its log lines carry the tag "Morv_protocol".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comm_session.h"
#include "identification.h"
#include "instrument_settings.h"
#include "logger_settings.h"

inline constexpr const char* kProtocolTag = "Morv_protocol";
inline constexpr uint32_t kConnectTries = 3;

struct Morv_protocol {
  explicit Morv_protocol(MorvLog* diagnosticLog);
  Morv_protocol(const Morv_protocol&) = delete;
  Morv_protocol& operator=(const Morv_protocol&) = delete;

  MorvLog* log = nullptr;
  MorvComm comm;                 // owned; its destruction ends an open session
  LoggerSettings logger;         // logger identity at connect, logger settings when saved
  InstrumentSettings settings;
  uint32_t collectedFlags = 0;   // settings read so far; only ever OR-ed into
  uint32_t savedFlags = 0;       // the flags of the last saved settings
  uint32_t requestedFlags = 0;   // the settings the last collection asked for
  uint32_t blankFlags = 0;       // of those, the ones given blank: read, with nothing to keep
  bool settingsSaved = false;
  std::vector<std::string> cutSettings;  // settings of the last file read that did not fit their fields
  // Settings of the last kept file read that were damaged or missing there
  // and so not taken from it; "check" when the file was changed since written.
  std::vector<std::string> damagedSettings;
  int8_t typeCode = 0;           // of the connected instrument, set by a successful DPConnect
  InstrumentIdentity identity;
};

// Opens a session on portName (baud code, tries), identifies the firmware and
// fills identity. 1 when connected to a supported firmware; -20 nothing
// listening; -80/-81 the loader answers; -120 not supported; -25 access login
// failed; other negative statuses pass through.
int32_t DPConnect(Morv_protocol* protocol, const char* portName, uint8_t baudCode, uint32_t tries,
                  InstrumentIdentity* identity);
// Logs out first where the type needs it, then ends the session.
int32_t DPDisconnect(Morv_protocol* protocol, bool logOutFirst);
// "post" (or "post -init"): 1 good code, -1 corrupt, -30 or a session status otherwise.
int32_t DPCheckFirmware(Morv_protocol* protocol, bool postWithInit);
int32_t DPEraseData(Morv_protocol* protocol);
// percent is -1 when the command fails.
int32_t DPCheckBattery(Morv_protocol* protocol, int32_t* percent);
// Sends command + CR and copies the first answer line (at most capacity
// characters; text holds capacity + 1 bytes).
int32_t GetValueString(Morv_protocol* protocol, const char* command, uint32_t timeoutMs, char* text,
                       size_t capacity);
int32_t GetValueLong(Morv_protocol* protocol, const char* command, uint32_t timeoutMs, int32_t* value);
int32_t DPSetTime(Morv_protocol* protocol);
