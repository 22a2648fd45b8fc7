// Statuses of the instrument command layer and the protocol object. Port
// statuses of the serial layer pass through unchanged; these are the codes the
// shell layers add. Positive is success, 0 nothing done, negative failure.
#pragma once

#include <cstdint>

inline constexpr int32_t kNotAvailable = -1;        // capability missing, nothing sent; also an invalid ADC calibration
inline constexpr int32_t kMissingArgument = -10;
inline constexpr int32_t kOutOfRange = -11;         // argument out of range or wrong mode
inline constexpr int32_t kWriteRefused = -12;       // the logger refused a write, or the item is read-only
inline constexpr int32_t kTypeNotSupported = -13;   // operation not defined for this type, or an old model
inline constexpr int32_t kNothingListening = -20;   // nothing listening, or the host can't change its speed
inline constexpr int32_t kNoAnswer = -21;           // no answer at all after every try
inline constexpr int32_t kNoAnswerThisTry = -22;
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
inline constexpr int32_t kNoRadio = -45;            // "No Radio"
inline constexpr int32_t kNameIllegalCharacter = -50;  // control, space, 0x7F or 0xFF
inline constexpr int32_t kNameReservedCharacter = -51;
inline constexpr int32_t kNameReservedWord = -52;
inline constexpr int32_t kNameMissing = -53;
inline constexpr int32_t kNameTooLong = -54;
inline constexpr int32_t kNoAnswerBuffer = -60;     // also: no memory
inline constexpr int32_t kDataFlashFailed = -65;
inline constexpr int32_t kLoaderAnswers = -80;      // the bootstrap loader answers instead of the firmware
inline constexpr int32_t kLoaderWaiting = -81;      // the loader waits for a connection ("$")
inline constexpr int32_t kNotSupported = -120;      // device or firmware version not supported
