/*
 * Fills the engine's image from the built-in record and computes the character sum that both this
 * code and the build step use to check image text. A length or sum that differs marks the image
 * corrupt through its status; only a failed allocation leaves it without text.
 */
#include "firmware_image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "embedded_image.h"
#include "image_name.h"
#include "morv_status.h"

int32_t ImageTextChecksum(const char* text, size_t length) {
  int32_t sum = 0;
  // Bytes above 127 count negative, which is how the record's checksum constant is computed as
  // well.
  for (size_t i = 0; i < length; ++i) sum += static_cast<signed char>(text[i]);
  return sum;
}

int32_t BSLInitImage(FirmwareImage* image, const EmbeddedImage& record) {
  std::snprintf(image->name, sizeof image->name, "%.*s", static_cast<int>(kEmbeddedNameSize),
                record.name);
  image->typeCode = kDefaultTypeCode;
  image->version = ImageNameVersion(image->name);
  std::memcpy(image->vectors, record.vectors, sizeof image->vectors);
  image->ownedByLoad = false;

  image->text.reset(new (std::nothrow) char[kEmbeddedTextLength + 1]);
  if (image->text == nullptr) {
    image->length = 0;
    return image->status = kOutOfMemory;
  }
  // Copy no further than the record's own terminator, so that a short text is
  // caught by the length check instead of being read past its end.
  const size_t textLength = strnlen(record.text, kEmbeddedTextLength + 1);
  const size_t copied = textLength < kEmbeddedTextLength ? textLength : kEmbeddedTextLength;
  // Zero-filling the whole buffer keeps the copied text NUL-terminated even when fewer characters
  // were copied than the buffer holds.
  std::memset(image->text.get(), 0, kEmbeddedTextLength + 1);
  std::memcpy(image->text.get(), record.text, copied);
  image->length = static_cast<uint32_t>(copied);
  const bool intact = textLength == kEmbeddedTextLength &&
                      ImageTextChecksum(record.text, copied) == kEmbeddedTextChecksum;
  return image->status = intact ? 0 : kBSLImageCorrupt;
}
