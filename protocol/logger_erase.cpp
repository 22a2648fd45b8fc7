// Erasing a logger's stored data, only after making sure that the logger on
// the line is still the one the session logged in to.
#include <cstring>

#include "answer_text.h"
#include "logger_commands.h"
#include "morv_status.h"

namespace {
constexpr uint32_t kEraseTimeoutMs = 15000;
}  // namespace

int32_t EraseData(MorvComm* comm) {
  const bool newFirmware = comm->logger.newFirmware != 0;
  char name[kDeviceNameLength + 1] = {};
  int32_t status = newFirmware ? NameCommand(comm, name, kModeRead) : ParseShowCommand(comm, name);
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "EraseData failed checking the identity of device (error %d)",
                  status);
    return kIdentityChanged;
  }
  if (std::strncmp(name, comm->logger.deviceName, kDeviceNameLength) != 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "EraseData: Identity mismatch. Class: %s, Device: %s",
                  comm->logger.deviceName, name);
    return kIdentityChanged;
  }
  // Current firmware ends its answer with the prompt, so it can be proven its
  // own; old firmware's ends at the "!" of "OK!".
  const auto erased = [](const char* text) { return Contains(text, "OK") || Contains(text, "DataFlash FAIL"); };
  const ShortAnswer reply = newFirmware ? AskInStep(comm, "yes\r", kEraseTimeoutMs, erased)
                                        : AskShort(comm, "yes\r", '!', kEraseTimeoutMs);
  const char* answer = reply.text;
  const uint32_t elapsed = reply.elapsed;
  status = reply.status;
  if (status >= 0 && Contains(answer, "OK")) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "InitializeDevice erased device data (%d ms)",
                  static_cast<int>(elapsed));
    return 1;
  }
  if ((status >= 0 && Contains(answer, "DataFlash FAIL")) || status == kRejected || status == kNoAnswerThisTry ||
      status == kNoAnswer) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "EraseData failed due to a broken DataFlash (%d ms)",
                  static_cast<int>(elapsed));
    return kDataFlashFailed;
  }
  if (status >= 0) status = kNotUnderstood;
  ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "EraseData failed with error %d (%d ms)", status,
                static_cast<int>(elapsed));
  return status;
}
