// The firmware image the loader engine carries: the image text ("@" address
// records of five hex digits, each followed by its data as four-digit words)
// and the 16 interrupt vectors, which travel separately.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr int kVectorCount = 16;
inline constexpr uint32_t kVectorTableAddress = 0xFFE0;
inline constexpr size_t kImageNameCapacity = 64;
inline constexpr uint32_t kAddressRecordLength = 6;  // "@" and five hex digits
inline constexpr uint32_t kHighestImageAddress = 0xFFFFF;
// The loader's own code and the vector segment; never erased by the host.
inline constexpr uint32_t kProtectedStart = 0xFA00;
inline constexpr uint32_t kProtectedEnd = 0xFFFF;  // inclusive

struct EmbeddedImage;

struct FirmwareImage {
  std::unique_ptr<char[]> text;  // zero-terminated image text
  uint32_t length = 0;
  bool ownedByLoad = false;  // the text came from a firmware file, not the built-in record
  char name[kImageNameCapacity + 1] = {};
  int8_t typeCode = 0;
  int32_t version = 0;
  // Words for 0xFFE0, 0xFFE2, ... 0xFFFE; entry 15 is the reset vector.
  uint32_t vectors[kVectorCount] = {};
  int32_t status = 0;  // 0, or -60 / -101 from construction
};

// Fills image from a built-in record: name, the default type, the version its
// name states, vectors and a copy of the text. Returns and stores the status:
// 0, -60 when the text buffer cannot be allocated, -101 when the text's length
// or character sum differs from the record's constants.
int32_t BSLInitImage(FirmwareImage* image, const EmbeddedImage& record);

// Sum of the character codes of text, each taken as a signed 8-bit value.
int32_t ImageTextChecksum(const char* text, size_t length);
