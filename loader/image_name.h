// What a firmware file's name says about its image: the name shown to the
// user, the instrument type and the firmware version.
#pragma once

#include <cstdint>

#include "firmware_image.h"

struct ImageNameInfo {
  char name[kImageNameCapacity + 1] = {};
  int8_t typeCode = 0;  // 0 when the leading word is no known model
  int32_t version = 0;
};

// Derives the image name, type and version from the path of a firmware file,
// e.g. ".../LB60 2-00.txt" gives "LB60 2.00", type 8 and version 200. Only the
// first 64 characters of the file name count.
ImageNameInfo DeriveImageName(const char* path);

// The version an image name states: every digit after the first blank or "-"
// (at most 11), read as a decimal number; 0 without digits. Values beyond the
// signed 32-bit range are held at its maximum.
int32_t ImageNameVersion(const char* name);
