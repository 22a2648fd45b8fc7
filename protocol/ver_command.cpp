// Identification of a logger's firmware: "get -ver" on current firmware,
// "show" on old firmware, and the loader answering in the firmware's place.
#include <cstdio>
#include <cstring>

#include "answer_text.h"
#include "logger_commands.h"
#include "morv_status.h"

namespace {

// This is the time each "get -ver" may take, and also the pause between rounds.
constexpr uint32_t kVerWaitMs = 360;
// The pause after the first "$" answer, before asking once more.
constexpr uint32_t kLoaderSettleMs = 3000;
constexpr uint32_t kVerAnswer = 32;
constexpr uint32_t kShowAnswer = 180;
constexpr int kLoneAnswersBeforeGivingUp = 3;
// A "show" version below this, such as 109, makes ParseShowCommand return kTypeNotSupported.
constexpr int32_t kOldestShowVersion = 110;

const char* SkipReturns(const char* text) {
  while (*text == '\r' || *text == '\n') ++text;
  return text;
}

// className and capabilityMask are left as they are; callers that need them set them afterwards.
void ClearIdentity(LoggerSettings* logger) {
  logger->newFirmware = 0;
  logger->loggerClass = kClassUnknown;
  logger->firmwareString[0] = '\0';
  logger->version = 0;
}

// Takes a version line ("RK20 1.19") into the logger's identity.
bool TakeVersionLine(LoggerSettings* logger, const char* line) {
  char firmware[kLoggerFirmwareLength + 1];
  CopyLine(line, firmware, kLoggerFirmwareLength);
  FirmwareVersion parsed{};
  if (!ScanFirmwareVersion(firmware, &parsed)) return false;
  std::snprintf(logger->firmwareString, sizeof logger->firmwareString, "%s", firmware);
  logger->version = static_cast<int32_t>(parsed.version);
  logger->newFirmware = 1;
  logger->loggerClass = LoggerClassForWord(parsed.word);
  std::snprintf(logger->className, sizeof logger->className, "%s", LoggerClassName(logger->loggerClass));
  logger->capabilityMask = CapabilityMask(logger->loggerClass, logger->version, true);
  return true;
}

// The value that follows key and one separating character, never past the
// end of the answer; null when key is absent.
const char* ValueAfter(const char* answer, const char* key) {
  const char* found = std::strstr(answer, key);
  if (found == nullptr) return nullptr;
  const char* value = found + std::strlen(key);
  // The first occurrence of key wins. With "ID: X12", the one character after "ID:" is skipped and
  // the value starts at "X12".
  return *value != '\0' ? value + 1 : value;
}

}  // namespace

int32_t VerCommand(MorvComm* comm, bool skipShow) {
  LoggerSettings& logger = comm->logger;
  // A logger already known to be an Rk2 with old firmware only understands "show".
  if (logger.loggerClass == kClassRk2 && logger.newFirmware == 0) return ParseShowCommand(comm, nullptr);

  const uint32_t start = DSMilliseconds();
  int32_t status = kNoAnswer;
  int loneAnswers = 0;
  bool earlierFailure = false;
  bool loaderWaitSeen = false;
  bool firstRound = true;
  // A lone answer resets round (see below), so this bound counts only the rounds since the last
  // lone answer.
  for (uint32_t round = 0; round < comm->tries + 3; ++round) {
    // Remembers that some earlier round failed. A rejection is read as old Rk2 firmware only after
    // such a failure.
    if (!firstRound && status < 0) earlierFailure = true;
    firstRound = false;
    char answer[kVerAnswer];
    uint32_t length = sizeof answer;
    int32_t result = DeviceCommand(comm, "get -ver\r", '>', kVerWaitMs, answer, &length, nullptr);
    if (result == kRejected) {
      // A rejection empties the caller's copy; the session keeps the raw answer.
      std::snprintf(answer, sizeof answer, "%s", comm->answer.get());
      length = static_cast<uint32_t>(std::strlen(answer));
    }
    // With a single try a missing answer is asked again; with more tries it ends the loop at once.
    if (result == kNoAnswer) {
      status = kNoAnswer;
      if (comm->tries == 1) continue;
      break;
    }
    if (length == 0) {  // a failure without an answer
      status = result;
      continue;
    }
    // A second character of '>' means the instrument echoed back instead of answering.
    if (answer[0] != '\0' && answer[1] == '>') {
      status = kEchoing;
      continue;
    }
    if (std::strcmp(answer, "\r") == 0 || std::strcmp(answer, ">") == 0) {
      status = kNotUnderstood;
      if (++loneAnswers >= kLoneAnswersBeforeGivingUp) break;
      // Setting round to its largest value makes the loop's ++round wrap it to 0. Only three lone
      // answers in total end the loop.
      round = static_cast<uint32_t>(-1);  // a lone answer starts the count again
      DSDelay(kVerWaitMs);
      continue;
    }
    // A dot marks a version candidate. It is accepted only when it is followed by a carriage
    // return, that is, a complete line that ScanFirmwareVersion accepts.
    if ((result > 0 || result == kRejected) && std::strchr(answer, '.') != nullptr) {
      const char* line = SkipReturns(answer);
      status = kNotUnderstood;
      if (std::strchr(line, '\r') != nullptr && TakeVersionLine(&logger, line)) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "VerCommand found \"%s\" ver %d (%d ms)",
                      logger.firmwareString, logger.version, static_cast<int>(DSMilliseconds() - start));
        status = 1;
        break;
      }
      DSDelay(kVerWaitMs);
      continue;
    }
    // A reply that starts with '+' and is at least four characters long after the line ends means
    // the loader answered.
    if (std::strchr(answer, '+') != nullptr) {
      const char* reply = SkipReturns(answer);
      if (reply[0] == '+' && std::strlen(reply) >= 4) {
        status = kLoaderAnswers;
        break;
      }
    }
    // The first "$" earns a wait of kLoaderSettleMs; a second "$" stops the loop.
    if (std::strchr(answer, '$') != nullptr) {
      status = kLoaderWaiting;
      if (loaderWaitSeen) break;
      loaderWaitSeen = true;
      DSDelay(kLoaderSettleMs);
      continue;
    }
    // A rejection without a dot, '+' or '$' is taken as old Rk2 firmware only after an earlier
    // round failed. Otherwise it is asked again.
    if (result == kRejected) {
      if (!earlierFailure) {
        status = kNotUnderstood;
        DSDelay(kVerWaitMs);
        continue;
      }
      ClearIdentity(&logger);
      logger.loggerClass = kClassRk2;
      std::snprintf(logger.className, sizeof logger.className, "%s", LoggerClassName(kClassRk2));
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "VerCommand found Rk2 with old firmware (%d ms)",
                    static_cast<int>(DSMilliseconds() - start));
      status = 1;
      // The capability mask is computed after "show", so it uses the version that "show" stored.
      if (!skipShow && ParseShowCommand(comm, nullptr) == kTypeNotSupported) status = kTypeNotSupported;
      logger.capabilityMask = CapabilityMask(kClassRk2, logger.version, false);
      break;
    }
    status = kNotUnderstood;
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "VerCommand couldn't deciper \"%s\" (%d ms)", answer,
                  static_cast<int>(DSMilliseconds() - start));
  }
  // Every failing status clears the identity, so no partial identity survives a failed call.
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "VerCommand failed with error %d (%d ms)", status,
                  static_cast<int>(DSMilliseconds() - start));
    ClearIdentity(&logger);
  }
  return status;
}

int32_t ParseShowCommand(MorvComm* comm, char* name) {
  LoggerSettings& logger = comm->logger;
  // Only an Rk2 already marked as old firmware is accepted, as VerCommand sets it up before
  // calling here.
  if (logger.loggerClass != kClassRk2 || logger.newFirmware != 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm),
                  "ParseShowCommand doesn't work with devices running \"new\" firmware.");
    return kOutOfRange;
  }
  char answer[kShowAnswer];
  uint32_t length = sizeof answer;
  uint32_t elapsed = 0;
  int32_t status = DeviceCommand(comm, "show\r", '>', 1000, answer, &length, &elapsed);
  // Each field that fails to read sets its own bit: 1 for ID, 2 for version, 4 for radio, 8 for
  // wake, 16 for resets. A missing Wake and Resets gives 24.
  int errors = 0;
  if (status >= 0) {
    const char* id = ValueAfter(answer, "ID:");
    if (name != nullptr) {
      // With a name buffer, only the ID is read into it and the logger settings stay unchanged.
      return id != nullptr && ScanWord(id, name, kDeviceNameLength) ? 1 : kNotUnderstood;
    }
    if (id == nullptr || !ScanWord(id, logger.deviceName, kDeviceNameLength)) errors |= 1;

    const char* version = ValueAfter(answer, "Version:");
    uint32_t number = 0;
    if (version == nullptr || !ScanWord(version, logger.firmwareString, kLoggerFirmwareLength) ||
        !ScanVersionNumber(logger.firmwareString, &number)) {
      errors |= 2;
    } else {
      logger.version = static_cast<int32_t>(number);
      // Returns before reading the radio, wake and resets fields. The version and firmware string
      // read so far are kept.
      if (logger.version < kOldestShowVersion) return kTypeNotSupported;
    }
    int32_t value = 0;
    const char* radio = ValueAfter(answer, "Radio:");
    if (radio != nullptr && ScanInt(radio, &value)) {
      logger.rmode = static_cast<uint32_t>(value);
    } else {
      errors |= 4;
    }
    const char* wake = ValueAfter(answer, "Wake:");
    if (wake != nullptr && ScanInt(wake, &value)) {
      logger.wakeInterval = static_cast<uint32_t>(value);
    } else {
      errors |= 8;
    }
    const char* resets = ValueAfter(answer, "Resets:");
    if (resets != nullptr && ScanInt(resets, &value)) {
      comm->resetCounter = value;
    } else {
      errors |= 16;
    }
  }
  // The serial number is cleared on both success and failure, since "show" gives none.
  logger.serialNumber[0] = '\0';
  if (status < 0 || errors != 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "ParseShowCommand failed with errors %d and %d (%d ms)",
                  status, errors, static_cast<int>(elapsed));
    // On failure the fields get fixed markers: version -1, a wake interval with all bits set and
    // rmode 0.
    logger.deviceName[0] = '\0';
    logger.firmwareString[0] = '\0';
    logger.version = -1;
    logger.wakeInterval = static_cast<uint32_t>(-1);
    logger.rmode = 0;
    return kNotUnderstood;
  }
  ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)",
                logger.deviceName, logger.firmwareString, static_cast<int>(logger.rmode),
                static_cast<int>(logger.wakeInterval), comm->resetCounter, static_cast<int>(elapsed));
  return 1;
}
