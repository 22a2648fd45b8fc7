// Status codes of the loader engine. Positive values are success (1, a reply
// length or a version number), 0 means nothing was done, negative values are
// failures; codes of the serial layer pass through unchanged.
#pragma once

#include <cstdint>

inline constexpr int32_t kBSLRefused = -1;             // the loader refused or answered something unexpected
inline constexpr int32_t kBSLMissingArgument = -10;    // no port name, reply buffer, payload or image
inline constexpr int32_t kBSLBadArgument = -11;        // too long, out of range, or not sendable this way
inline constexpr int32_t kBSLReadFailed = -16;         // a firmware file could not be read
inline constexpr int32_t kBSLNoReply = -21;            // not connected, or nothing came back
inline constexpr int32_t kBSLNeverTried = -22;         // the invocation loop never ran (tries is 0)
inline constexpr int32_t kBSLCancelled = -40;          // the progress function said stop
inline constexpr int32_t kBSLOutOfMemory = -60;        // a buffer could not be allocated
inline constexpr int32_t kBSLLoaderActive = -80;       // the loader already runs (answered "?")
inline constexpr int32_t kBSLLoaderWaiting = -81;      // the loader waits for a connection (answered "$")
inline constexpr int32_t kBSLInvalidFile = -100;       // not a TI-TXT file this engine can send
inline constexpr int32_t kBSLImageCorrupt = -101;      // the built-in image failed its check
inline constexpr int32_t kBSLUnexpectedAnswer = -110;  // "ERROR", or no "#" after the attach request
inline constexpr int32_t kBSLNoLoader = -112;          // "MorvBSL MISSING", or no usable answer
inline constexpr int32_t kBSLImageNeedsFiveDigits = -113;  // image data above 0xFFFF for a four-digit loader
inline constexpr int32_t kBSLImageOutsideFlash = -114;     // image data where the loader cannot write after the erase
