// The firmware image built into the program: the default instrument type's
// current firmware, produced at build time from its TI-TXT source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware_image.h"
#include "instrument_models.h"

inline constexpr size_t kEmbeddedNameSize = 12;  // NUL included
inline constexpr uint32_t kEmbeddedTextLength = 119336;
// Sum of the character codes of the whole image text.
inline constexpr int32_t kEmbeddedTextChecksum = 6437649;

struct EmbeddedImage {
  char name[kEmbeddedNameSize];
  uint32_t vectors[kVectorCount];  // 16-bit addresses in the low halves
  const char* text;                // image text, NUL-terminated
};

extern const EmbeddedImage kEmbeddedImage;
