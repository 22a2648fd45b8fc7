// Converts TI-TXT text (the hex text of MSP430 tools: "@ADDR" lines, data
// bytes as hex pairs, "q" at the end) into the engine's image form in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "firmware_image.h"

// Larger than any instrument's flash could need; larger input is refused.
inline constexpr size_t kMaxTITextSize = 4u << 20;

enum class TITextVerdict {
  kConverted,
  kNotTIText,    // does not start with "@" or has no "q": not even an attempt at TI-TXT
  kInvalid,      // looks like TI-TXT but cannot be sent as it stands
  kNoMemory,
};

struct TITextImage {
  std::unique_ptr<char[]> text;  // image text, zero-terminated
  uint32_t length = 0;
  uint32_t vectors[kVectorCount] = {};
};

// Converts size bytes of input (no terminator needed). Data up to the first
// "q" counts. Sections in the loader's area 0xFA00-0xFDFE are dropped, the
// vector section 0xFFE0-0xFFFE fills the vector table (entries it does not
// cover stay 0xFFFF), every other section becomes an address record and its
// words, an odd trailing byte padded with 0xFF. Hex digits are upper-cased;
// any other character in data is skipped. An address may carry a "0x" prefix.
// Invalid: an address that is missing or above 0xFFFFF, no line feed after an
// address, a partial vector word or vectors past entry 15, no vector section,
// no code word (code sections that are all empty count as none), or input
// above kMaxTITextSize. Time is linear in size for any input.
// On anything but kConverted, image is left as it was.
TITextVerdict TITextConvert(const char* input, size_t size, TITextImage* image);
