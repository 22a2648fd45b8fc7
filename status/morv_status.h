// Every status the host layers return, one name per number. Positive is
// success (1, a byte count or a version number), 0 nothing done, negative a
// failure; nothing throws.
//
// The instrument family's numbers stay as they are: callers act on them, the
// log lines and the message boxes show them. Where two layers report the same
// condition they share one number and one name. This system's own codes keep
// clear of those numbers: its own conditions from -150 down, and operating-
// system errors below kSystemErrorBase, so that no errno can pose as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

// -1 to -6: refusals and the serial port.
inline constexpr int32_t kRefused = -1;             // the instrument or its loader refused or answered otherwise;
                                                    // a capability the firmware lacks (nothing sent); a firmware
                                                    // or ADC calibration check found invalid
inline constexpr int32_t kPortMissing = -2;         // no such port
inline constexpr int32_t kPortBusy = -5;            // the port is held by another program
inline constexpr int32_t kPortNameMissing = -6;     // DSHostBaud without a port name

// -10 to -22: arguments and answers.
inline constexpr int32_t kMissingArgument = -10;    // no port name, path, buffer, payload or image
inline constexpr int32_t kOutOfRange = -11;         // argument out of range, too long, or not allowed in this mode
inline constexpr int32_t kWriteRefused = -12;       // the logger refused a write, or the item is read-only
inline constexpr int32_t kTypeNotSupported = -13;   // operation not defined for this type, or an old model
inline constexpr int32_t kBSLReadFailed = -16;      // a firmware file could not be read
inline constexpr int32_t kNothingListening = -20;   // nothing listening, or the host can't change its speed;
                                                    // also an update that could not connect
inline constexpr int32_t kNoAnswer = -21;           // no answer after every try; the port is closed, or a read
                                                    // or write failed
inline constexpr int32_t kNoAnswerThisTry = -22;    // no answer in this try; the loader's invocation made none

// -23 to -39: the instrument's answers and settings.
inline constexpr int32_t kNoRadioModule = -23;      // radio group skipped: no module fitted
inline constexpr int32_t kAccessLoginFailed = -25;
inline constexpr int32_t kNotUnderstood = -30;
inline constexpr int32_t kEmptyAnswer = -31;        // blank line and prompt only
inline constexpr int32_t kEchoing = -32;            // the line echoes commands back
inline constexpr int32_t kRelayActive = -33;
inline constexpr int32_t kRejected = -34;           // "ERROR", '?' or "Unsupported"
inline constexpr int32_t kPartial = -35;            // some items failed, the rest were done
inline constexpr int32_t kUninitialised = -36;      // logger without a name
inline constexpr int32_t kIdentityChanged = -37;    // erase refused: another logger answers
inline constexpr int32_t kOtherInstrumentFile = -38;  // a settings file of another instrument (serial number)
inline constexpr int32_t kSettingsUnstable = -39;     // the settings read differently every time

// -40 to -81.
inline constexpr int32_t kCancelled = -40;          // the user stopped the run, or said Cancel to its question
inline constexpr int32_t kNoRadio = -45;            // "No Radio"
inline constexpr int32_t kNameIllegalCharacter = -50;  // control, space, 0x7F or 0xFF
inline constexpr int32_t kNameReservedCharacter = -51;
inline constexpr int32_t kNameReservedWord = -52;
inline constexpr int32_t kNameMissing = -53;
inline constexpr int32_t kNameTooLong = -54;
inline constexpr int32_t kOutOfMemory = -60;        // no memory, or no answer or read-ahead buffer
inline constexpr int32_t kDataFlashFailed = -65;    // the instrument's data memory reports a failure
inline constexpr int32_t kLoaderAnswers = -80;      // the bootstrap loader answers instead of the firmware
inline constexpr int32_t kLoaderWaiting = -81;      // the loader waits for a connection ("$")

// -100 to -130: files, the loader, and the update's own checks.
inline constexpr int32_t kBSLInvalidFile = -100;    // not a TI-TXT file this engine can send
inline constexpr int32_t kBSLImageCorrupt = -101;   // the built-in image failed its check
inline constexpr int32_t kSettingsFileMissing = -102;    // no such file
inline constexpr int32_t kSettingsFileDenied = -105;     // access denied
inline constexpr int32_t kSettingsFileBadHandle = -106;  // the file could not be used (not a file, I/O error)
inline constexpr int32_t kBSLUnexpectedAnswer = -110;    // "ERROR", or no "#" after the attach request;
                                                         // also an update that could not reach the loader
inline constexpr int32_t kBSLNoLoader = -112;            // "MorvBSL MISSING", or no usable answer
inline constexpr int32_t kBSLImageNeedsFiveDigits = -113;  // image data above 0xFFFF for a four-digit loader
inline constexpr int32_t kBSLImageOutsideFlash = -114;     // image data where the loader cannot write after the erase
inline constexpr int32_t kBSLImageOtherModel = -115;       // the image identifies itself as another model or version
inline constexpr int32_t kNotSupported = -120;      // device or firmware version not supported
inline constexpr int32_t kWrongDevice = -121;       // the update found another model than its image's
inline constexpr int32_t kKeptSettingsUnproven = -122;  // kept settings nothing proves this instrument's
inline constexpr int32_t kBatteryTooLow = -130;     // the update found the battery below its minimum

// This system's own conditions.
inline constexpr int32_t kPermissionDenied = -150;  // the user may not open the port
inline constexpr int32_t kRunLockHeld = -151;       // another run holds the lock

// Any other operating-system error e comes back as kSystemErrorBase - e.
inline constexpr int32_t kSystemErrorBase = -1000;
constexpr int32_t SystemErrorStatus(int error) { return kSystemErrorBase - error; }
// The errno a status stands for, or 0 when it stands for none.
constexpr int SystemErrorNumber(int32_t status) {
  return status < kSystemErrorBase ? static_cast<int>(kSystemErrorBase - status) : 0;
}
// The number a message shows for a status: a system status as the negated
// errno, the number the user can look up; any other status as it is.
constexpr int32_t ShownStatus(int32_t status) {
  return SystemErrorNumber(status) != 0 ? -SystemErrorNumber(status) : status;
}

namespace morv_status_check {

inline constexpr int32_t kEveryStatus[] = {
    kRefused, kPortMissing, kPortBusy, kPortNameMissing, kMissingArgument, kOutOfRange, kWriteRefused,
    kTypeNotSupported, kBSLReadFailed, kNothingListening, kNoAnswer, kNoAnswerThisTry, kNoRadioModule,
    kAccessLoginFailed, kNotUnderstood, kEmptyAnswer, kEchoing, kRelayActive, kRejected, kPartial,
    kUninitialised, kIdentityChanged, kOtherInstrumentFile, kSettingsUnstable, kCancelled, kNoRadio,
    kNameIllegalCharacter, kNameReservedCharacter, kNameReservedWord, kNameMissing, kNameTooLong,
    kOutOfMemory, kDataFlashFailed, kLoaderAnswers, kLoaderWaiting, kBSLInvalidFile, kBSLImageCorrupt,
    kSettingsFileMissing, kSettingsFileDenied, kSettingsFileBadHandle, kBSLUnexpectedAnswer, kBSLNoLoader,
    kBSLImageNeedsFiveDigits, kBSLImageOutsideFlash, kBSLImageOtherModel, kNotSupported, kWrongDevice,
    kKeptSettingsUnproven, kBatteryTooLow,
    kPermissionDenied, kRunLockHeld};

// Every status is a failure above the system errors, and no two share a number.
constexpr bool Distinct() {
  for (std::size_t i = 0; i < std::size(kEveryStatus); ++i) {
    if (kEveryStatus[i] >= 0 || kEveryStatus[i] <= kSystemErrorBase) return false;
    for (std::size_t j = i + 1; j < std::size(kEveryStatus); ++j) {
      if (kEveryStatus[i] == kEveryStatus[j]) return false;
    }
  }
  return true;
}
static_assert(Distinct(), "two statuses share a number, or one lies among the system errors");

}  // namespace morv_status_check
