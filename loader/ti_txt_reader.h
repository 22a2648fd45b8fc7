// Converts TI-TXT text (the hex text of MSP430 tools: "@ADDR" lines, data
// bytes as hex pairs, "q" at the end) into the engine's image form in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "firmware_image.h"

// Larger than any instrument's flash could need; larger input is refused.
inline constexpr size_t kMaxTITextSize = 4u << 20;
// A data line holds this many bytes; only the last line of a section fewer.
inline constexpr uint32_t kTITextBytesPerLine = 16;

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

// Converts size bytes of input (no terminator needed). The data ends at a line
// that starts with "q". Sections in the loader's area 0xFA00-0xFDFE are
// dropped, the vector section 0xFFE0-0xFFFE fills the vector table (entries it
// does not cover stay 0xFFFF), every other section becomes an address record
// and its words, an odd trailing byte padded with 0xFF. Hex digits are
// upper-cased. An address may carry a "0x" prefix; blanks, tabs and carriage
// returns separate.
// Every line is checked, since a byte lost or garbled in transit would move
// or change the code after it: invalid is any line that is not an address
// ("@" and hex digits within 0xFFFFF), blank, or a data line of two-digit
// bytes; a data line of more than 16 bytes, or of fewer where another line of
// the same section follows; sections that overlap or run past 0xFFFFF; a
// partial vector word or vectors past entry 15; no vector section, or one
// that leaves the reset vector (entry 15) unset; no code
// word (empty code sections count as none); input above kMaxTITextSize.
// *why (may be null) then says what is wrong, naming the line where there is
// one. Time is linear in size for any input.
// On anything but kConverted, image is left as it was.
TITextVerdict TITextConvert(const char* input, size_t size, TITextImage* image, std::string* why = nullptr);
