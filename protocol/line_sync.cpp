// Keeping the host and the shell in step: the shell has no sequence numbers,
// so an answer still on its way when the host asks again (a killed program's,
// one held back on the line) would be taken for the next command's, and
// every answer after it for the one after. These bring the line back to a
// known prompt, and prove that nothing is still on its way.
#include <cstring>
#include <string_view>

#include "comm_session.h"
#include "morv_status.h"

namespace {

// An answer on its way is a burst; an instrument that has gone quiet this long
// has nothing more to say (the longest command at 9600 baud arrives in about
// 120 ms before its answer starts).
constexpr uint32_t kQuietLineMs = 200;
// A line that never goes quiet (garbage at the wrong speed) is left after this.
constexpr uint32_t kSyncLimitMs = 3000;
constexpr uint32_t kFenceTimeoutMs = 1000;
// Long enough for the fence's own answer behind a late one.
constexpr uint32_t kFenceQuietMs = 100;

// Only line ends and exactly one prompt, at the end.
bool BarePrompt(std::string_view answer) {
  if (answer.empty() || answer.back() != '>') return false;
  for (char c : answer.substr(0, answer.size() - 1)) {
    if (c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

int32_t DeviceDrain(MorvComm* comm) {
  const uint32_t start = DSMilliseconds();
  const int32_t dropped = DSDrain(comm, kQuietLineMs, kSyncLimitMs);
  DSPurge(comm);
  comm->lineUnsure = false;
  if (dropped > 0) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceDrain dropped %d late bytes (%d ms)",
                  static_cast<int>(dropped), static_cast<int>(DSMilliseconds() - start));
  }
  return dropped;
}

int32_t DeviceSync(MorvComm* comm) {
  const uint32_t start = DSMilliseconds();
  DSPurge(comm);
  const int32_t written = DSWrite(comm, "\r", 1, nullptr);
  if (written < 0) return written;
  const int32_t dropped = DSDrain(comm, kQuietLineMs, kSyncLimitMs);
  DSPurge(comm);
  comm->lineUnsure = false;
  if (dropped < 0) return dropped;
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceSync brought the line to rest (%d bytes, %d ms)",
                static_cast<int>(dropped), static_cast<int>(DSMilliseconds() - start));
  return dropped;
}

int32_t DeviceFence(MorvComm* comm) {
  char* raw = comm->answer.get();
  if (raw == nullptr) return kOutOfMemory;
  // No purge: whatever has come since the last answer is what this looks for.
  int32_t status = DSWrite(comm, "\r", 1, nullptr);
  if (status < 0) return status;
  status = DSWait(comm, kFenceTimeoutMs + comm->options.extraWaitMs, '>');
  if (status < 0) return status;
  const bool prompt = status > 0;
  uint32_t got = 0;
  status = DSRead(comm, raw, kAnswerCapacity, &got);
  if (status < 0) return status;
  raw[got] = '\0';
  const int32_t late = DSDrain(comm, kFenceQuietMs, kFenceQuietMs);
  if (late < 0) return late;
  if (prompt && late == 0 && BarePrompt(std::string_view(raw, got))) return 1;
  comm->lineUnsure = true;
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                "DeviceFence heard \"%s\" and %d bytes more where only the prompt belongs: the line is out of step",
                raw, static_cast<int>(late));
  return prompt ? kNotUnderstood : kNoAnswerThisTry;
}

ShortAnswer AskInStep(MorvComm* comm, const char* command, uint32_t timeoutMs, bool (*fits)(const char* answer)) {
  ShortAnswer answer = AskShort(comm, command, '>', timeoutMs);
  if (answer.status < 0 || (fits(answer.text) && DeviceFence(comm) > 0)) return answer;
  const size_t length = std::strlen(command);
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                "DeviceCommand could not prove the answer to \"%.*s\" its own: asking again on a line at rest",
                static_cast<int>(length > 0 && command[length - 1] == '\r' ? length - 1 : length), command);
  DeviceSync(comm);
  return AskShort(comm, command, '>', timeoutMs);
}
