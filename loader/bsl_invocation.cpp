// Starting the loader from the instrument's command shell, and finding out
// whether it already runs.
#include <cstdio>
#include <cstring>

#include "bsl_operations.h"
#include "morv_status.h"

namespace {

constexpr char kTag[] = "MorvBSL";
constexpr char kBootFormat[] = "boot %s\r";
constexpr char kBootWord[] = "ZFGV";
// Reads stop at 31 characters, so the zero-filled last byte always ends the text that Has
// searches.
constexpr uint32_t kReplyMax = 31;
// Answer windows in milliseconds; BSLCheck also lets the line settle a full second before its
// probe.
constexpr uint32_t kBootAnswerMs = 750;
constexpr uint32_t kAttachAnswerMs = 100;
constexpr uint32_t kRetryPauseMs = 175;
constexpr uint32_t kCheckSettleMs = 1000;
constexpr uint32_t kCheckAnswerMs = 200;

struct Reply {
  char text[kReplyMax + 1] = {};
  uint32_t count = 0;
  // A substring search, so a marker anywhere in the answer counts, and "$$" also satisfies a "$"
  // check.
  bool Has(const char* what) const { return std::strstr(text, what) != nullptr; }
};

// Writes text, waits, and reads the answer into a fresh reply; a negative
// serial status when either step failed.
int32_t Ask(MorvBSLHost* host, const char* text, uint32_t waitMs, Reply* reply) {
  int32_t status = DSWrite(host, text, static_cast<uint32_t>(std::strlen(text)), nullptr);
  if (status < 0) return status;
  DSDelay(waitMs);
  *reply = Reply{};
  status = DSRead(host, reply->text, kReplyMax, &reply->count);
  // A successful read reports 1 whatever its length; callers look at count and text instead.
  return status < 0 ? status : 1;
}

// Phase 1: "boot ZFGV" to the command shell at 9600 baud. Sets *started when
// an answer ended the phase before its tries ran out.
int32_t StartLoader(MorvBSLHost* host, uint32_t loaderBaud, bool* started) {
  char boot[16];
  std::snprintf(boot, sizeof boot, kBootFormat, kBootWord);
  int32_t result = 1;
  for (uint32_t attempt = 0; attempt < host->tries; ++attempt) {
    // Each try drops pending input and returns the host to shell baud, since Attach or a former
    // try may have left it at loaderBaud.
    DSPurge(host);
    if (loaderBaud != kBSLShellBaud) DSHostBaud(host, kBSLShellBaud);
    Reply reply;
    if (int32_t status = Ask(host, boot, kBootAnswerMs, &reply); status < 0) return status;
    // ERROR is retried after a pause; if every try sees it, the phase ends in
    // kBSLUnexpectedAnswer.
    if (reply.Has("ERROR")) {
      result = kBSLUnexpectedAnswer;
      DSDelay(kRetryPauseMs);
      continue;
    }
    *started = true;
    if (reply.Has("MorvBSL MISSING")) return kBSLNoLoader;
    // "?" is the loader's own prompt, so it already runs; BSLInvocation turns kLoaderAnswers into
    // success without attaching.
    if (reply.Has("?")) return kLoaderAnswers;
    // Silence clears started again and is retried; tries that all stay silent end in kBSLNoLoader.
    if (reply.count == 0) {
      *started = false;
      result = kBSLNoLoader;
      DSDelay(kRetryPauseMs);
      continue;
    }
    // Any other non-empty answer ends the phase: "OK" or "$$" give 1, anything else keeps the
    // status an earlier try left, 1 when none failed.
    if (reply.Has("OK") || reply.Has("$$")) result = 1;
    return result;
  }
  return host->tries == 0 ? kNoAnswerThisTry : result;
}

// Phase 2: a carriage return must be answered by "$", then "P" by "#".
int32_t Attach(MorvBSLHost* host, uint32_t loaderBaud, uint32_t* attempts) {
  if (loaderBaud != kBSLShellBaud) {
    if (int32_t status = DSHostBaud(host, loaderBaud); status < 0) return status;
  }
  int32_t result = 1;
  for (*attempts = 0; *attempts < host->tries;) {
    ++*attempts;
    Reply reply;
    if (int32_t status = Ask(host, "\r", kAttachAnswerMs, &reply); status < 0) return status;
    // Without a leading "$" the try is repeated at once, with no pause.
    if (reply.text[0] != '$') {
      result = kBSLNoLoader;
      continue;
    }
    // Leftovers of the "$" answer are dropped so they cannot be taken for the "#".
    DSPurge(host);
    char attach[2];
    std::snprintf(attach, sizeof attach, "%c", 'P');
    if (int32_t status = Ask(host, attach, kAttachAnswerMs, &reply); status < 0) return status;
    if (reply.Has("#")) return 1;
    result = kBSLUnexpectedAnswer;
    DSDelay(kRetryPauseMs);
  }
  return result;
}

}  // namespace

int32_t BSLInvocation(MorvBSLHost* host, uint32_t loaderBaud) {
  bool started = false;
  uint32_t attempts = 0;
  int32_t result = StartLoader(host, loaderBaud, &started);
  // Attach runs only after a positive phase 1 in which something answered.
  if (started && result > 0) result = Attach(host, loaderBaud, &attempts);

  if (result > 0) {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLInvocation successful (%d tries)",
                  static_cast<int>(attempts));
  } else if (result == kLoaderAnswers) {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLInvocation found the MorvBSL already active");
    // An already running loader counts as success, like a fresh start.
    result = 1;
  } else {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLInvocation failed with error %d", result);
  }
  return result;
}

int32_t BSLCheck(MorvBSLHost* host, const char* portName, uint32_t baud) {
  if (host->connected) {
    // An open port only has its baud changed, that call's status ignored; otherwise the port is
    // opened and marked connected for later calls.
    DSHostBaud(host, baud);
  } else {
    if (portName == nullptr || portName[0] == '\0') return kMissingArgument;
    if (int32_t status = DSOpen(host, portName, baud); status < 0) {
      ErrorLogPrint(host->log, LOG_ERROR, kTag,
                    "BSLCheck received error while opening serial port (%d)", status);
      return status;
    }
    host->connected = true;
  }
  DSDelay(kCheckSettleMs);
  DSPurge(host);
  Reply reply;
  if (int32_t status = Ask(host, "\r", kCheckAnswerMs, &reply); status < 0) return status;
  // Checked before "$", so an answer holding both counts as the active loader.
  if (reply.Has("?")) {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLCheck found the MorvBSL already active");
    return kLoaderAnswers;
  }
  if (reply.Has("$")) {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLCheck found the MorvBSL waiting for a connection");
    return kLoaderWaiting;
  }
  ErrorLogPrint(host->log, LOG_VERBOSE, kTag, "BSLCheck didn't get a response from the MorvBSL");
  return kNoAnswer;
}
