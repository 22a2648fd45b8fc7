// The sections of a firmware image as the updater holds it: its text is
// address records ("@01100") and two hex digits a byte, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_files.h"

struct ImageSection {
  uint32_t address;
  size_t bytes;
  std::string record;  // "@01100"
};

std::vector<ImageSection> ImageSections(const FirmwareImage& image);

// The bytes the image puts into flash.
uint32_t ImageDataBytes(const FirmwareImage& image);
