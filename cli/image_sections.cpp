/*
 * Splits an image's text into sections at each '@', counting two hex digits as one byte.
 */
#include "image_sections.h"

std::vector<ImageSection> ImageSections(const FirmwareImage& image) {
  const std::string text(image.text.get(), image.length);
  std::vector<ImageSection> sections;
  for (size_t at = text.find('@'); at != std::string::npos;) {
    const size_t next = text.find('@', at + 1);
    // The digits are everything after the address record up to the next '@' or the end of the
    // text; eight digits, for example, make 4 bytes.
    const size_t digits = (next == std::string::npos ? text.size() : next) - at - kAddressRecordLength;
    const std::string record = text.substr(at, kAddressRecordLength);
    // The address is the record without its '@', read as hexadecimal.
    sections.push_back({static_cast<uint32_t>(std::stoul(record.substr(1), nullptr, 16)), digits / 2, record});
    at = next;
  }
  return sections;
}

uint32_t ImageDataBytes(const FirmwareImage& image) {
  size_t bytes = 0;
  for (const ImageSection& section : ImageSections(image)) bytes += section.bytes;
  return static_cast<uint32_t>(bytes);
}
