// The radio module of a logger: through the logger's own commands on current
// firmware, or through its AT command set (passed through with "term") on
// old firmware.
#include <cstdio>
#include <cstring>

#include "answer_text.h"
#include "logger_commands.h"
#include "morv_status.h"

namespace {

// The time each radio command of current firmware may take to answer; the AT pass-through path
// uses its own shorter timeouts.
constexpr uint32_t kRadioTimeoutMs = 2000;
// A pause after "term" is sent and after the AT exchange, before the next command on the same
// line.
constexpr uint32_t kPassThroughPauseMs = 500;
// The highest channel accepted when reading. Any larger value read back counts as a failed try and
// is retried.
constexpr int32_t kMaxRadioChannel = 6;
constexpr int32_t kMaxRadioSubChannel = 0xFFFF;

// The value of a "get -r..." answer starts two characters after its first K
// ("OK 1A2B"), or at its start when it has none.
const char* RadioValue(const char* answer) {
  // Example: "OK 1A2B" has its 'K' at index 1, so the value starts at index 3 with "1A2B". "OK"
  // alone gives the empty string after the 'K'.
  const char* k = std::strchr(answer, 'K');
  if (k == nullptr) return answer;
  return k[1] == '\0' ? k + 1 : k + 2;
}

bool IsFourHexDigits(const char* text) {
  // Only exactly four characters, all hex digits in either case, are accepted; "1A2" and "1A2G"
  // both fail.
  if (std::strlen(text) != 4) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::strchr("0123456789abcdefABCDEF", *p) == nullptr) return false;
  }
  return true;
}

// One radio item of current firmware; tried up to tries times.
enum class ItemOutcome { kDone, kFailed, kUndone, kNoRadio };

// Collects the results of one MSRadioCommand call: done and failed are masks of item flags, and
// status is the call's running result.
struct RadioRun {
  MorvComm* comm;
  uint32_t done = 0;
  uint32_t failed = 0;
  int32_t status = 0;

  void Record(uint32_t item, ItemOutcome outcome, int32_t failure) {
    if (outcome == ItemOutcome::kDone) {
      done |= item;
      // A success sets status to 1 only while it is still 0, so a failure recorded earlier is not
      // hidden by a later success.
      if (status == 0) status = 1;
    } else if (outcome == ItemOutcome::kFailed) {
      failed |= item;
      // Each failure overwrites status, so the status of the last failed item is kept. kUndone
      // changes nothing here.
      status = failure;
    }
  }
};

ItemOutcome WriteRadioItem(MorvComm* comm, const char* word, int32_t value, int32_t* failure) {
  char command[32];
  // The value is sent in hex; a channel of 10 goes out as "set -rch A\r".
  std::snprintf(command, sizeof command, "set -%s %X\r", word, static_cast<unsigned>(value));
  // The Rk2 class must confirm with two OK lines; other classes need only one.
  const char* confirmation = comm->logger.loggerClass == kClassRk2 ? "OK\r\rOK" : "OK";
  for (uint32_t attempt = 0; attempt < comm->tries; ++attempt) {
    ShortAnswer answer = AskShort(comm, command, '>', kRadioTimeoutMs);
    // "No Radio" ends the item at once without retrying, and MSRadioCommand then skips every later
    // item.
    if (Contains(answer.text, "No Radio")) return ItemOutcome::kNoRadio;
    *failure = answer.status < 0 ? answer.status : kNotUnderstood;
    if (answer.status >= 0 && Contains(answer.text, confirmation)) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "MSRadioCommand set %s to %d (%d ms)", word,
                    value, static_cast<int>(answer.elapsed));
      return ItemOutcome::kDone;
    }
  }
  return ItemOutcome::kFailed;
}

ItemOutcome ReadRadioVersion(MorvComm* comm, char* rver, int32_t* failure) {
  uint32_t elapsed = 0;
  for (uint32_t attempt = 0; attempt < comm->tries; ++attempt) {
    ShortAnswer answer = AskShort(comm, "get -rver\r", '>', kRadioTimeoutMs);
    elapsed = answer.elapsed;
    if (Contains(answer.text, "No Radio")) return ItemOutcome::kNoRadio;
    // A blank answer with only the prompt gives kUndone: it is not retried, and it is recorded
    // neither as done nor as failed.
    if (answer.status == kEmptyAnswer) return ItemOutcome::kUndone;
    *failure = answer.status < 0 ? answer.status : kNotUnderstood;
    if (answer.status < 0) continue;
    char value[kRadioVersionLength + 1] = {};
    // An answer with no word after the value start counts as a failed try and is retried.
    if (!ScanWord(RadioValue(answer.text), value, kRadioVersionLength)) continue;
    // A version beginning with "00" means that no radio is fitted. rver is emptied and no further
    // radio items are tried.
    if (std::strncmp(value, "00", 2) == 0) {
      rver[0] = '\0';
      return ItemOutcome::kNoRadio;
    }
    if (IsFourHexDigits(value)) {
      // Copies kRadioVersionLength + 1 bytes, terminator included, so rver must have room for that
      // many.
      std::memcpy(rver, value, sizeof value);
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "MSRadioCommand found rver %s (%d ms)", rver,
                    static_cast<int>(answer.elapsed));
      return ItemOutcome::kDone;
    }
  }
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "MSRadioCommand could not find rver (%d ms)",
                static_cast<int>(elapsed));
  return ItemOutcome::kFailed;
}

ItemOutcome ReadRadioNumber(MorvComm* comm, const char* command, int32_t highest, const char* word, int32_t* place,
                            int32_t* failure) {
  uint32_t elapsed = 0;
  for (uint32_t attempt = 0; attempt < comm->tries; ++attempt) {
    ShortAnswer answer = AskShort(comm, command, '>', kRadioTimeoutMs);
    elapsed = answer.elapsed;
    if (Contains(answer.text, "No Radio")) return ItemOutcome::kNoRadio;
    *failure = answer.status < 0 ? answer.status : kNotUnderstood;
    uint32_t value = 0;
    // The value must parse as hex and lie between 0 and highest. For the channel, "OK 7" is above
    // 6, so that try fails and another is made.
    if (answer.status >= 0 && ScanHex(RadioValue(answer.text), &value) &&
        value <= static_cast<uint32_t>(highest)) {
      *place = static_cast<int32_t>(value);
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "MSRadioCommand found %s %d (%d ms)", word, *place,
                    static_cast<int>(answer.elapsed));
      return ItemOutcome::kDone;
    }
  }
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "MSRadioCommand could not find %s (%d ms)", word,
                static_cast<int>(elapsed));
  return ItemOutcome::kFailed;
}

}  // namespace

int32_t MSRadioCommand(MorvComm* comm, int32_t* rch, int32_t* rsch, char* rver, int mode, uint32_t* flags) {
  if (flags == nullptr) return kMissingArgument;
  // A logger without the radio capability gets an empty flags mask and kRefused, and nothing is
  // sent.
  if ((comm->logger.capabilityMask & kHasRadio) == 0) {
    *flags = 0;
    return kRefused;
  }
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  if (comm->logger.newFirmware == 0) {
    // On old firmware only the Rk2 class can reach its radio. "term" passes the line through to
    // the module's AT command set, and the second "term" ends the pass-through. Its answer is
    // ignored; the status comes from Rx9Config.
    if (comm->logger.loggerClass != kClassRk2) return kNoAnswer;
    DSWrite(comm, "term\r", 5, nullptr);
    DSDelay(kPassThroughPauseMs);
    int32_t status = Rx9Config(comm, rch, rsch, rver, mode, flags);
    DSDelay(kPassThroughPauseMs);
    AskShort(comm, "term\r", '>', 1000);
    return status;
  }

  const uint32_t start = DSMilliseconds();
  // On entry, flags holds the items asked for; on return it holds only the items done.
  const uint32_t requested = *flags;
  RadioRun run{comm};
  int32_t failure = 0;
  bool noRadio = false;
  // Records each item's outcome. A "No Radio" answer sets kNoRadio and stops every later item
  // through the noRadio checks.
  auto take = [&](uint32_t item, ItemOutcome outcome) {
    if (outcome == ItemOutcome::kNoRadio) {
      noRadio = true;
      run.status = kNoRadio;
    } else {
      run.Record(item, outcome, failure);
    }
  };
  if (mode == kModeWrite) {
    // A write needs both the requested flag and a non-null value pointer; otherwise the item is
    // skipped silently.
    if ((requested & kItemRadioChannel) != 0 && rch != nullptr) {
      take(kItemRadioChannel, WriteRadioItem(comm, "rch", *rch, &failure));
    }
    if (!noRadio && (requested & kItemRadioSubChannel) != 0 && rsch != nullptr) {
      take(kItemRadioSubChannel, WriteRadioItem(comm, "rsch", *rsch, &failure));
    }
  } else {
    // The version is read first, so that a "00" version or "No Radio" answer spares the channel
    // and sub-channel reads.
    if ((requested & kItemRadioVersion) != 0 && rver != nullptr) {
      take(kItemRadioVersion, ReadRadioVersion(comm, rver, &failure));
    }
    if (!noRadio && (requested & kItemRadioChannel) != 0 && rch != nullptr) {
      take(kItemRadioChannel, ReadRadioNumber(comm, "get -rch\r", kMaxRadioChannel, "rch", rch, &failure));
    }
    if (!noRadio && (requested & kItemRadioSubChannel) != 0 && rsch != nullptr) {
      take(kItemRadioSubChannel, ReadRadioNumber(comm, "get -rsch\r", kMaxRadioSubChannel, "rsch", rsch, &failure));
    }
  }
  const int elapsed = static_cast<int>(DSMilliseconds() - start);
  // Example: the channel is read and the sub-channel fails with -21. The status is -21 and failed
  // is non-zero, so with done non-zero the result becomes kPartial (-35). When nothing is done and
  // the status is 0 or kNoRadio, only the no-radio line is logged.
  if ((run.status != 0 && run.status != kNoRadio) || run.done != 0) {
    if (run.status < 0 || run.failed != 0) {
      if (run.done != 0) run.status = kPartial;
      ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "MSRadioCommand failed with error %d setting %d (%d ms)",
                    run.status, static_cast<int>(run.failed), elapsed);
    }
  } else {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "MSRadioCommand couldn't find a radio (%d ms)", elapsed);
  }
  *flags = run.done;
  return run.status;
}

int32_t Rx9Config(MorvComm* comm, int32_t* rch, int32_t* rsch, char* rver, int mode, uint32_t* flags) {
  if (flags == nullptr) return kMissingArgument;
  const uint32_t start = DSMilliseconds();
  auto elapsed = [start] { return static_cast<int>(DSMilliseconds() - start); };
  const uint32_t requested = *flags;

  ShortAnswer entered{};
  for (int attempt = 0; attempt < 2; ++attempt) {
    // "+++" puts the module into AT command mode. The answer is read up to the 'K' of "OK", and
    // there are two tries.
    entered = AskShort(comm, "+++", 'K', 1500);
    if (entered.status >= 0 && Contains(entered.text, "OK")) break;
    // An answer without "OK" is given kNotUnderstood, so the test below also rejects a try that
    // answered but did not confirm.
    entered.status = entered.status < 0 ? entered.status : kNotUnderstood;
  }
  if (entered.status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "Rx9Config failed to get into AT command mode: %d (%d ms)",
                  entered.status, elapsed());
    *flags = 0;
    // When AT mode cannot be entered, the result is kNoRadioModule with an empty mask, and nothing
    // else is sent.
    return kNoRadioModule;
  }

  int32_t status = 1;
  uint32_t done = 0;
  uint32_t failedMask = 0;
  // failedMask uses its own bits (1 channel, 2 sub-channel, 4 version, 8 save), which appear only
  // in the log line. The item flags returned in *flags are separate.
  auto fail = [&](uint32_t bit, int32_t answerStatus) {
    failedMask |= bit;
    status = answerStatus < 0 ? answerStatus : kNotUnderstood;
  };
  // The channel and the sub-channel: ATHP and ATDT with a hex value set one,
  // alone they ask for it.
  struct RadioNumber {
    uint32_t item;
    uint32_t failBit;
    const char* command;
    const char* word;
    int32_t* place;
  };
  const RadioNumber numbers[] = {{kItemRadioChannel, 1, "ATHP", "rch", rch},
                                 {kItemRadioSubChannel, 2, "ATDT", "rsch", rsch}};
  char command[32];
  if (mode == kModeWrite) {
    for (const RadioNumber& number : numbers) {
      if ((requested & number.item) == 0 || number.place == nullptr) continue;
      // Example: a sub-channel of 4660 goes out as "ATDT1234\r".
      std::snprintf(command, sizeof command, "%s%X\r", number.command, static_cast<unsigned>(*number.place));
      ShortAnswer answer = AskShort(comm, command, 'K', 1000);
      if (answer.status >= 0 && Contains(answer.text, "OK")) {
        done |= number.item;
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "Rx9Config set %s to %d (%d ms)", number.word,
                      *number.place, elapsed());
      } else {
        fail(number.failBit, answer.status);
      }
    }
    // ATWR is sent after every write run, even when no item was requested, and a failed save sets
    // failure bit 8.
    ShortAnswer saved = AskShort(comm, "ATWR\r", 'K', 2000);
    if (saved.status >= 0 && Contains(saved.text, "OK")) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "Rx9Config saved configuration (%d ms)", elapsed());
    } else {
      fail(8, saved.status);
    }
  } else {
    for (const RadioNumber& number : numbers) {
      if ((requested & number.item) == 0 || number.place == nullptr) continue;
      std::snprintf(command, sizeof command, "%s\r", number.command);
      // Read answers end at a carriage return instead of the 'K' of an OK.
      ShortAnswer answer = AskShort(comm, command, '\r', 1000);
      uint32_t value = 0;
      // Any hex value up to INT32_MAX is taken. No channel range is checked on this path.
      if (answer.status >= 0 && ScanHex(answer.text, &value) && value <= INT32_MAX) {
        *number.place = static_cast<int32_t>(value);
        done |= number.item;
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "Rx9Config found %s %d (%d ms)", number.word,
                      *number.place, elapsed());
      } else {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "Rx9Config could not find %s (%d ms)", number.word,
                      elapsed());
        fail(number.failBit, answer.status);
      }
    }
    if ((requested & kItemRadioVersion) != 0 && rver != nullptr) {
      ShortAnswer answer = AskShort(comm, "ATVR\r", '\r', 1000);
      if (answer.status >= 0 && ScanWord(answer.text, rver, kRadioVersionLength)) {
        done |= kItemRadioVersion;
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "Rx9Config found rver %s (%d ms)", rver, elapsed());
      } else {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "Rx9Config could not find rver (%d ms)", elapsed());
        fail(4, answer.status);
      }
    }
  }

  // ATCN leaves AT command mode. If it fails, its own status is returned instead of the items'
  // status, though the items done are still reported in *flags.
  ShortAnswer left = AskShort(comm, "ATCN\r", 'K', 1000);
  if (left.status < 0 || !Contains(left.text, "OK")) {
    int32_t failure = left.status < 0 ? left.status : kRefused;
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "Rx9Config failed to get out of AT command mode: %d (%d ms)",
                  failure, elapsed());
    *flags = done;
    return failure;
  }
  if (status < 0 || failedMask != 0) {
    // A failure together with some successes becomes kPartial. With everything done the status
    // stays 1.
    if (done != 0) status = kPartial;
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "Rx9Config failed with error %d and %d (%d ms)", status,
                  static_cast<int>(failedMask), elapsed());
  }
  *flags = done;
  // A 100 ms pause before returning, after a successful exit from AT mode.
  DSDelay(100);
  return status;
}
