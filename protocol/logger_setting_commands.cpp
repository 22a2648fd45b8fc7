// One command operation per logger setting. The numeric and the text
// settings each follow one pattern, described by a table row per setting.
#include <cstdio>
#include <cstring>

#include "answer_text.h"
#include "logger_commands.h"
#include "morv_status.h"

namespace {

// Every setting command in this file passes this limit to DeviceCommand and waits for the '>'
// prompt.
constexpr uint32_t kCommandTimeoutMs = 1000;
// ADCcalCommand uses a buffer of this size instead of kShortAnswer, because a long-form answer
// carries eleven numbers.
constexpr uint32_t kCalibrationAnswer = 128;

// NumberCommand reads one of these rows per integer setting. A write is built as writePrefix, the
// value as "%d", then "\r". Both log lines are lead text, the value and unit.
struct NumberItem {
  const char* operation;
  const char* readCommand;
  const char* writePrefix;  // the value and a carriage return follow
  bool valueAfterReturn;    // else the value is read from the start of the answer
  bool oldFirmwareConfirms; // old firmware confirms a write with its prompt
  const char* setLead;
  const char* foundLead;
  const char* unit;         // after the value in both lines
  const char* notFound;
};

constexpr NumberItem kWake{"WakeCommand", "get -w\r", "set -w ", true, true,
                           "WakeCommand set device measurment interval to ",
                           "WakeCommand found device measurement interval ", "",
                           "WakeCommand could not find device measurement interval"};
constexpr NumberItem kPadc{"PADCCommand", "get -padc\r", "set -padc ", true, true,
                           "PADCCommand set device PADC ", "PADCCommand found device PADC ", " Hz",
                           "PADCCommand could not find device PADC value"};
// kPadc and kOldPadc differ only in their commands; PADCCommand picks one by
// comm->logger.newFirmware.
constexpr NumberItem kOldPadc{"PADCCommand", "hertz\r", "set -p ", true, true,
                              "PADCCommand set device PADC ", "PADCCommand found device PADC ", " Hz",
                              "PADCCommand could not find device PADC value"};
// This is the only number row with oldFirmwareConfirms false, so even old firmware must answer its
// write with "OK".
constexpr NumberItem kDataParameter{"DataParameterCommand", "get -data\r", "set -data ", false, false,
                                    "DataParameterCommand set data parameter to ",
                                    "DataParameterCommand found data parameter ", "",
                                    "DataParameterCommand could not find device data parameter"};
constexpr NumberItem kRmode{"RmodeCommand", "get -r\r", "set -r ", false, true, "RmodeCommand set rmode to ",
                            "RmodeCommand found rmode ", "", "RmodeCommand could not find device rmode"};

// TextCommand reads one of these rows per text setting. length caps both the characters a write
// may send and the characters a read copies back.
struct TextItem {
  const char* operation;
  const char* readCommand;
  const char* writePrefix;
  size_t length;
  bool oneWord;                // else the rest of the line
  bool oldFirmwareConfirms;
  bool rejectionRefusesWrite;  // an "ERROR" answer to a write becomes -12
  bool emptyMeansUninitialised;
  const char* setLead;
  const char* foundLead;
  const char* notFound;        // null: an empty value is simply not understood
};

// Only kName reads a single word and treats an empty answer as uninitialised. Only kSerialNumber
// turns an "ERROR" answer to its write into kWriteRefused.
constexpr TextItem kName{"NameCommand", "get -i\r", "set -i ", kDeviceNameLength, true, true, false, true,
                         "NameCommand set device name to ", "NameCommand found device named ",
                         "NameCommand couldn't find device name"};
constexpr TextItem kSerialNumber{"SNCommand", "get -sn\r", "set -sn ", kSerialNumberLength, false, false, true,
                                 false, "SNCommand set device serial number to ",
                                 "SNCommand found device serial number ", nullptr};
constexpr TextItem kBuildNumber{"MorvBuildCommand", "get -build\r", "set -build ", kBuildNumberLength, false,
                                false, false, false, "MorvBuildCommand set MorvBuild number to ",
                                "MorvBuildCommand found MorvBuild info ", nullptr};

// True when any bit of capability is set in the logger's mask; every caller here passes one
// capability constant.
bool HasCapability(const MorvComm* comm, uint32_t capability) {
  return (comm->logger.capabilityMask & capability) != 0;
}

// With old firmware and an item that confirms by prompt, "\r>" is enough; in every other case "OK"
// is required. For example, a kWake write answered "\r>" succeeds on old firmware but is not
// understood on new firmware.
bool Confirmed(const MorvComm* comm, const char* answer, bool oldFirmwareConfirms) {
  if (comm->logger.newFirmware == 0 && oldFirmwareConfirms) return Contains(answer, "\r>");
  return Contains(answer, "OK");
}

// A value sent inside a command line must not end the line early.
bool FitsOnOneLine(const char* value) {
  // Stops at the first byte below 0x20, which includes '\r' and '\n'. The unsigned char cast makes
  // bytes from 0x80 upward pass instead of reading as negative.
  for (const char* p = value; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
}

// Sends a write and asks whether the instrument confirmed it.
int32_t SendWrite(MorvComm* comm, const char* command, bool oldFirmwareConfirms, bool rejectionRefusesWrite,
                  uint32_t* elapsed) {
  char answer[kShortAnswer];
  uint32_t length = sizeof answer;
  int32_t status = DeviceCommand(comm, command, '>', kCommandTimeoutMs, answer, &length, elapsed);
  // The rejection is remapped before the negative check, so a refused write returns kWriteRefused;
  // every other failure status passes through unchanged.
  if (status == kRejected && rejectionRefusesWrite) status = kWriteRefused;
  if (status < 0) return status;
  // A delivered answer without the expected confirmation is kNotUnderstood rather than success.
  return Confirmed(comm, answer, oldFirmwareConfirms) ? 1 : kNotUnderstood;
}

void LogNotFound(MorvComm* comm, const char* notFound, uint32_t elapsed) {
  ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "%s (%d ms)", notFound, static_cast<int>(elapsed));
}

// Every failure of a setting's command is logged the same way.
int32_t Finished(MorvComm* comm, const char* operation, int32_t status, uint32_t elapsed) {
  // Only negative statuses are logged; 1 passes through silently.
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "%s failed with error %d (%d ms)", operation, status,
                  static_cast<int>(elapsed));
  }
  return status;
}

int32_t NumberCommand(MorvComm* comm, const NumberItem& item, int32_t* value, int mode) {
  uint32_t elapsed = 0;
  int32_t status = 1;
  // Unsigned settings reach this point through an int32_t cast, so a uint32_t above INT32_MAX
  // counts as negative here. For example, 3000000000 arrives as -1294967296 and gets kOutOfRange.
  if (mode == kModeWrite && *value < 0) {
    status = kOutOfRange;  // refused before sending, and logged like any failure
  } else if (mode == kModeWrite) {
    // The value is never negative here, so at most 10 digits follow the longest prefix ("set -padc
    // " or "set -data ", 10 characters) plus "\r". That is well under 64 bytes.
    char command[64];
    std::snprintf(command, sizeof command, "%s%d\r", item.writePrefix, *value);
    status = SendWrite(comm, command, item.oldFirmwareConfirms, false, &elapsed);
    if (status == 1) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "%s%d%s (%d ms)", item.setLead, *value, item.unit,
                    static_cast<int>(elapsed));
    }
  } else {
    char answer[kShortAnswer];
    uint32_t length = sizeof answer;
    status = DeviceCommand(comm, item.readCommand, '>', kCommandTimeoutMs, answer, &length, &elapsed);
    if (status >= 0) {
      int32_t found = 0;
      // Rows flagged valueAfterReturn skip past the first carriage return before scanning; the
      // others scan from the start of the answer.
      if (ScanInt(item.valueAfterReturn ? AfterFirstReturn(answer) : answer, &found)) {
        *value = found;
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "%s%d%s (%d ms)", item.foundLead, found, item.unit,
                      static_cast<int>(elapsed));
        status = 1;
      } else {
        LogNotFound(comm, item.notFound, elapsed);
        // When no integer is found, *value keeps the caller's previous contents.
        status = kNotUnderstood;
      }
    }
  }
  // Every path, including the early kOutOfRange, goes through Finished, so each failure gets an
  // error line.
  return Finished(comm, item.operation, status, elapsed);
}

// All three checks run before anything is sent, in this order: a null pointer wins over a bad
// mode, and a bad mode wins over a missing capability.
int32_t CheckedNumberCommand(MorvComm* comm, const NumberItem& item, uint32_t capability, int32_t* value,
                             int mode) {
  if (value == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  if (!HasCapability(comm, capability)) return kRefused;
  return NumberCommand(comm, item, value, mode);
}

// The unsigned settings travel as "%d" like the others.
int32_t UnsignedNumberCommand(MorvComm* comm, const NumberItem& item, uint32_t capability, uint32_t* value,
                              int mode) {
  if (value == nullptr) return kMissingArgument;
  // The value crosses as a bit-for-bit cast both ways, so a value read back as "%d" keeps its 32
  // bits.
  int32_t signedValue = static_cast<int32_t>(*value);
  int32_t status = CheckedNumberCommand(comm, item, capability, &signedValue, mode);
  // Copied back only on success, so a failed read leaves the caller's value as it was.
  if (status > 0) *value = static_cast<uint32_t>(signedValue);
  return status;
}

int32_t TextCommand(MorvComm* comm, const TextItem& item, char* value, int mode) {
  uint32_t elapsed = 0;
  int32_t status = 1;
  if (mode == kModeWrite) {
    // A value that is too long or has a control byte is returned directly. Unlike NumberCommand's
    // kOutOfRange, this refusal is never logged through Finished.
    if (std::strlen(value) > item.length || !FitsOnOneLine(value)) return kOutOfRange;
    char command[64];
    std::snprintf(command, sizeof command, "%s%s\r", item.writePrefix, value);
    status = SendWrite(comm, command, item.oldFirmwareConfirms, item.rejectionRefusesWrite, &elapsed);
    if (status == 1) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "%s\"%s\" (%d ms)", item.setLead, value,
                    static_cast<int>(elapsed));
    }
  } else {
    char answer[kShortAnswer];
    uint32_t length = sizeof answer;
    status = DeviceCommand(comm, item.readCommand, '>', kCommandTimeoutMs, answer, &length, &elapsed);
    // This mapping returns before Finished, so an uninitialised name is not logged as an error.
    if (status == kEmptyAnswer && item.emptyMeansUninitialised) return kUninitialised;
    if (status >= 0) {
      char found[kShortAnswer];
      const char* text = AfterFirstReturn(answer);
      // One-word items use ScanWord up to item.length; the others count as found only when
      // CopyLine copies at least one character.
      bool scanned = item.oneWord ? ScanWord(text, found, item.length) : CopyLine(text, found, item.length) > 0;
      if (scanned) {
        // The copy includes the terminator and happens only after a successful scan, so the
        // caller's buffer must hold item.length + 1 bytes.
        std::memcpy(value, found, std::strlen(found) + 1);
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "%s\"%s\" (%d ms)", item.foundLead, value,
                      static_cast<int>(elapsed));
        status = 1;
      } else {
        if (item.notFound != nullptr) LogNotFound(comm, item.notFound, elapsed);
        status = kNotUnderstood;
      }
    }
  }
  return Finished(comm, item.operation, status, elapsed);
}

}  // namespace

// A write is first checked by CheckDeviceName; its negative code is logged and returned without
// sending anything.
int32_t NameCommand(MorvComm* comm, char* name, int mode) {
  if (name == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  if (mode == kModeWrite) {
    int32_t rule = CheckDeviceName(name);
    if (rule < 0) {
      ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "NameCommand: \"%s\" is an illegal device name (error %d)",
                    name, rule);
      return rule;
    }
  }
  return TextCommand(comm, kName, name, mode);
}

int32_t SNCommand(MorvComm* comm, char* serialNumber, int mode) {
  if (serialNumber == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  // Serial numbers are refused for writing on old firmware, though they can still be read there.
  if (mode == kModeWrite && comm->logger.newFirmware == 0) return kRefused;
  return TextCommand(comm, kSerialNumber, serialNumber, mode);
}

int32_t MorvBuildCommand(MorvComm* comm, char* build, int mode) {
  if (build == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  // The build number is read or written only when the logger's mask has kHasBuildNumber.
  if (!HasCapability(comm, kHasBuildNumber)) return kRefused;
  return TextCommand(comm, kBuildNumber, build, mode);
}

// Wake and PADC share the single capability bit kHasWakeAndPadc.
int32_t WakeCommand(MorvComm* comm, uint32_t* interval, int mode) {
  return UnsignedNumberCommand(comm, kWake, kHasWakeAndPadc, interval, mode);
}

int32_t RmodeCommand(MorvComm* comm, uint32_t* rmode, int mode) {
  return UnsignedNumberCommand(comm, kRmode, kHasRmode, rmode, mode);
}

int32_t DataParameterCommand(MorvComm* comm, int32_t* value, int mode) {
  return CheckedNumberCommand(comm, kDataParameter, kHasDataParameter, value, mode);
}

int32_t PADCCommand(MorvComm* comm, int32_t* hertz, int mode) {
  if (hertz == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  if (!HasCapability(comm, kHasWakeAndPadc)) return kRefused;
  // For old firmware up to kLastOldFirmwareWithoutPadc, *hertz becomes -1 even on a write, so the
  // caller's value is overwritten.
  if (comm->logger.newFirmware == 0 && comm->logger.version <= kLastOldFirmwareWithoutPadc) {
    *hertz = -1;
    return kRefused;
  }
  return NumberCommand(comm, comm->logger.newFirmware != 0 ? kPadc : kOldPadc, hertz, mode);
}

int32_t PortsCommand(MorvComm* comm, uint8_t* ports, int mode) {
  if (ports == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  if (!HasCapability(comm, kHasPorts)) {
    // A refused read zeroes the caller's ports so that no earlier values remain; a refused write
    // leaves them as given.
    if (mode == kModeRead) std::memset(ports, 0, kPortCount);
    return kRefused;
  }
  char answer[kShortAnswer];
  uint32_t length = sizeof answer;
  uint32_t elapsed = 0;
  int32_t status = 1;
  if (mode == kModeWrite) {
    char command[64];
    // The command always carries ports[0] to ports[4], separated by spaces.
    std::snprintf(command, sizeof command, "set -ports %d %d %d %d %d\r", ports[0], ports[1], ports[2], ports[3],
                  ports[4]);
    status = DeviceCommand(comm, command, '>', kCommandTimeoutMs, answer, &length, &elapsed);
    if (status >= 0) {
      // Unlike SendWrite, only "OK" confirms here, whatever the firmware.
      status = Contains(answer, "OK") ? 1 : kNotUnderstood;
      if (status == 1) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "PortsCommand set ports to %d %d %d %d %d (%d ms)",
                      ports[0], ports[1], ports[2], ports[3], ports[4], static_cast<int>(elapsed));
      }
    }
  } else {
    status = DeviceCommand(comm, "get -ports\r", '>', kCommandTimeoutMs, answer, &length, &elapsed);
    if (status >= 0) {
      uint8_t found[kPortCount] = {};
      int count = 0;
      const char* cursor = answer;
      int64_t value = 0;
      // ScanLong moves the cursor past each number. Scanning ends after kPortCount numbers or at
      // the first place with no number.
      while (count < static_cast<int>(kPortCount) && ScanLong(&cursor, &value)) {
        // Values outside 0..255 are clamped to 255 rather than failing; for example, both -1 and
        // 300 are stored as 255.
        found[count++] = value < 0 || value > 255 ? 255 : static_cast<uint8_t>(value);
      }
      // With too few numbers, the caller's ports stay untouched and the read is kNotUnderstood.
      if (count < static_cast<int>(kPortCount)) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "PortsCommand only found %d of %d ports (%d ms)",
                      count, static_cast<int>(kPortCount), static_cast<int>(elapsed));
        status = kNotUnderstood;
      } else {
        std::memcpy(ports, found, kPortCount);
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "PortsCommand: ports are %d %d %d %d %d (%d ms)",
                      ports[0], ports[1], ports[2], ports[3], ports[4], static_cast<int>(elapsed));
        status = 1;
      }
    }
  }
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "PortsCommand failed with error %d (%d ms)", status,
                  static_cast<int>(elapsed));
  }
  return status;
}

int32_t ADCcalCommand(MorvComm* comm, int which, uint8_t* slopes, uint8_t* offsets, int mode) {
  if (slopes == nullptr || offsets == nullptr) return kMissingArgument;
  // The capability is checked before which and mode, so a logger without it returns kRefused even
  // for invalid arguments.
  if (!HasCapability(comm, kHasAdcCalibration)) return kRefused;
  if ((which != kAdc30 && which != kAdc15) || (mode != kModeRead && mode != kModeWrite)) return kOutOfRange;
  const char* word = which == kAdc30 ? "-adc30" : "-adc15";
  // In the short form only the first slope/offset pair travels; otherwise kAdcPairs pairs do.
  const bool shortForm = HasCapability(comm, kShortAdcCalibration);
  const size_t pairs = shortForm ? 1 : kAdcPairs;
  char answer[kCalibrationAnswer];
  uint32_t length = sizeof answer;
  uint32_t elapsed = 0;
  int32_t status = 1;
  if (mode == kModeWrite) {
    unsigned sum = 0;
    // The checksum is the sum of the pairs sent, mod 256. For example, a short-form slope of 100
    // and offset of 200 give 300 % 256 = 44, and the command "set -adc30 100 200 44\r".
    for (size_t i = 0; i < pairs; ++i) sum += slopes[i] + offsets[i];
    const unsigned checksum = sum % 256;
    char command[96];
    if (shortForm) {
      std::snprintf(command, sizeof command, "set %s %u %u %u\r", word, slopes[0], offsets[0], checksum);
    } else {
      std::snprintf(command, sizeof command, "set %s %u %u %u %u %u %u %u %u %u %u %u\r", word, slopes[0],
                    offsets[0], slopes[1], offsets[1], slopes[2], offsets[2], slopes[3], offsets[3], slopes[4],
                    offsets[4], checksum);
    }
    status = DeviceCommand(comm, command, '>', kCommandTimeoutMs, answer, &length, &elapsed);
    if (status >= 0) {
      status = Contains(answer, "OK") ? 1 : kNotUnderstood;
      if (status == 1) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                      "ADCcalCommand set %s %u %u %u %u %u %u %u %u %u %u %u (%d ms)", word, slopes[0], offsets[0],
                      slopes[1], offsets[1], slopes[2], offsets[2], slopes[3], offsets[3], slopes[4], offsets[4],
                      checksum, static_cast<int>(elapsed));
      }
    }
  } else {
    char command[32];
    std::snprintf(command, sizeof command, "get %s\r", word);
    status = DeviceCommand(comm, command, '>', kCommandTimeoutMs, answer, &length, &elapsed);
    if (status >= 0) {
      // Eleven numbers are five pairs plus the checksum, the longest answer that is scanned.
      constexpr int kMostNumbers = 11;
      int64_t numbers[kMostNumbers] = {};
      int count = 0;
      const char* cursor = answer;
      while (count < kMostNumbers && ScanLong(&cursor, &numbers[count])) ++count;
      // The count must match exactly, so a short-form answer needs 3 numbers; any extra numbers
      // also make it kNotUnderstood.
      const int needed = static_cast<int>(2 * pairs + 1);
      if (count != needed) {
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "ADCcalCommand only found %d of %d cal %s factors (%d ms)",
                      count, kMostNumbers, word, static_cast<int>(elapsed));
        status = kNotUnderstood;
      } else {
        status = 1;
        unsigned sum = 0;
        for (size_t i = 0; i < pairs; ++i) {
          for (int part = 0; part < 2; ++part) {
            int64_t n = numbers[2 * i + static_cast<size_t>(part)];
            // Each factor is clamped to 0..255 and stored even when it is out of range, but 0, 255
            // or beyond marks the whole result kRefused. For example, "0 128 128" stores slope 0
            // and fails although its checksum matches.
            uint8_t stored = n <= 0 ? 0 : (n >= 255 ? 255 : static_cast<uint8_t>(n));
            if (n <= 0 || n >= 255) status = kRefused;
            (part == 0 ? slopes : offsets)[i] = stored;
            // The sum uses the clamped values, the same way a write sums what it sends.
            sum += stored;
          }
        }
        // The instrument sums the pairs it reports, as a write sums the pairs it sends.
        const int64_t reported = numbers[needed - 1];
        // A checksum mismatch also gives kRefused, but the clamped factors stay in the caller's
        // arrays.
        if (reported != static_cast<int64_t>(sum % 256)) status = kRefused;
        // This line is written whether the result is valid or not; a kRefused result also gets the
        // error line below.
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm),
                      "ADCcalCommand found (%s) %s %u %u %u %u %u %u %u %u %u %u %u (%d ms)",
                      status == 1 ? "valid" : "not valid", word, slopes[0], offsets[0], slopes[1], offsets[1],
                      slopes[2], offsets[2], slopes[3], offsets[3], slopes[4], offsets[4],
                      static_cast<unsigned>(reported), static_cast<int>(elapsed));
      }
    }
  }
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "ADCcalCommand (%s) failed with error %d (%d ms)", word,
                  status, static_cast<int>(elapsed));
  }
  return status;
}

int32_t TraitCommand(MorvComm* comm, int32_t* trait, int mode) {
  if (trait == nullptr) return kMissingArgument;
  const uint32_t start = DSMilliseconds();
  int32_t status = 1;
  // RelayCenter loggers get a fixed trait before the mode is looked at, so even a write returns 1
  // here.
  if (comm->logger.loggerClass == kClassRelayCenter) {
    *trait = kTraitKnown | kTraitRadio;
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "TraitCommand: set trait to %d for RelayCenter", *trait);
    return 1;
  }
  // Any mode other than read, including invalid ones, ends as kWriteRefused.
  if (mode != kModeRead) {
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "TraitCommand doesn't support setting device traits");
    status = kWriteRefused;
  } else if (HasCapability(comm, kHasTraitCommand)) {
    char answer[kShortAnswer];
    uint32_t length = sizeof answer;
    uint32_t elapsed = 0;
    status = DeviceCommand(comm, "get -trait\r", '>', kCommandTimeoutMs, answer, &length, &elapsed);
    if (status >= 0) {
      int32_t value = 0;
      // The reported value must lie in 0..255. The trait is its complement ORed with kTraitKnown;
      // for example, 250 gives 5 | kTraitKnown.
      if (ScanInt(answer, &value) && value >= 0 && value <= 255) {
        *trait = (255 - value) | kTraitKnown;
        ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "TraitCommand: found %d (%d ms)", *trait,
                      static_cast<int>(elapsed));
        status = 1;
      } else {
        status = kNotUnderstood;
      }
    }
  } else if (!HasCapability(comm, kHasRadio)) {
    *trait = kTraitKnown;
  } else {
    char rver[kRadioVersionLength + 1] = {};
    // The trait is emulated from the radio: it includes kTraitRadio only when MSRadioCommand marks
    // the radio version as done.
    uint32_t items = kItemRadioVersion;
    int32_t radio = MSRadioCommand(comm, nullptr, nullptr, rver, kModeRead, &items);
    *trait = (items & kItemRadioVersion) != 0 ? (kTraitKnown | kTraitRadio) : kTraitKnown;
    // *trait is already set when the radio command fails, and that failure returns 0 with no error
    // line.
    if (radio < 0) return 0;
    ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "TraitCommand (emulated): found %d", *trait);
  }
  // This error line measures the time from start, because elapsed exists only in the branch that
  // sends "get -trait".
  if (status < 0) {
    ErrorLogPrint(comm->log, LOG_ERROR, PortTag(comm), "TraitCommand failed with error %d (%d ms)", status,
                  static_cast<int>(DSMilliseconds() - start));
  }
  return status;
}
