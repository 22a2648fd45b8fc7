/*
 * Reads and writes the descriptor that marks firmware at the model's flash start: eight magic
 * bytes, up to eight bytes of model word, then little-endian version, checksum and two-word length
 * at offsets 16, 18 and 20. CodeChecksum sums the code that length covers, CodeGood and
 * FirmwareBootable combine the descriptor with the reset vector, and InstallFirmware and
 * InstallLoader fill flash with pseudo-random code seeded from model, version or loader version.
 */
#include "sim_firmware.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "sim_random.h"

namespace {
constexpr char kMagic[] = "MORVFWID";
constexpr uint32_t kSyntheticCodeBytes = 2048;

uint32_t Le32(const SimFlash& flash, uint32_t at) {
  // The low word comes first, matching how InstallFirmware splits the length between offsets 20
  // and 22.
  return static_cast<uint32_t>(flash.Word(at)) | (static_cast<uint32_t>(flash.Word(at + 2)) << 16);
}

void PutLe16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
}  // namespace

std::optional<FirmwareDescriptor> ReadDescriptor(const SimFlash& flash) {
  uint32_t start = flash.Model().flashStart;
  for (uint32_t i = 0; i < 8; ++i) {
    // Any mismatch in the eight magic bytes means no descriptor, so erased flash, all 0xFF, reads
    // as no firmware.
    if (flash.Byte(start + i) != static_cast<uint8_t>(kMagic[i])) return std::nullopt;
  }
  FirmwareDescriptor descriptor;
  // The model word stops at the first zero byte or after eight bytes.
  for (uint32_t i = 8; i < 16 && flash.Byte(start + i) != 0; ++i) {
    descriptor.model.push_back(static_cast<char>(flash.Byte(start + i)));
  }
  descriptor.version = flash.Word(start + 16);
  descriptor.checksum = flash.Word(start + 18);
  descriptor.length = Le32(flash, start + 20);
  return descriptor;
}

std::optional<uint16_t> CodeChecksum(const SimFlash& flash, uint32_t length) {
  const SimModel& model = flash.Model();
  uint64_t end = static_cast<uint64_t>(model.flashStart) + length;
  // The length counts from the flash start, descriptor included, so it must be at least 24 and end
  // within the memory.
  if (length < kDescriptorSize || end > static_cast<uint64_t>(model.memoryTop) + 1) return std::nullopt;
  uint32_t sum = 0;
  for (uint32_t at = model.flashStart + kDescriptorSize; at < end; ++at) {
    // The protected range is skipped, so whatever the loader and vectors hold there never changes
    // the sum.
    if (at >= kProtectedStart && at <= 0xFFFF) continue;
    sum += flash.Byte(at);
  }
  return static_cast<uint16_t>(sum & 0xFFFF);
}

bool CodeGood(const SimFlash& flash) {
  std::optional<FirmwareDescriptor> descriptor = ReadDescriptor(flash);
  // Vector 15 is the reset vector; while it is erased the check fails before any summing.
  if (!descriptor || flash.Vector(15) == 0xFFFF) return false;
  std::optional<uint16_t> sum = CodeChecksum(flash, descriptor->length);
  return sum && *sum == descriptor->checksum;
}

bool FirmwareBootable(const SimFlash& flash) {
  // Unlike CodeGood, the checksum is not checked, so firmware with a wrong sum still starts.
  return flash.Vector(15) != 0xFFFF && ReadDescriptor(flash).has_value();
}

int ParseVersionText(const std::string& text) {
  size_t point = text.find('.');
  // The point must follow one to three digits and be followed by exactly two: "1.50" gives 150 and
  // "12.05" gives 1205, while "1.5" and ".50" give -1.
  if (point == std::string::npos || point == 0 || point > 3 || text.size() != point + 3) return -1;
  int major = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    if (i < point) major = major * 10 + (text[i] - '0');
  }
  return major * 100 + (text[point + 1] - '0') * 10 + (text[point + 2] - '0');
}

std::string VersionText(int version) {
  // Inverse of ParseVersionText: 150 gives "1", ".", "5" and "0", joined as "1.50".
  return std::to_string(version / 100) + "." + std::to_string(version / 10 % 10) +
         std::to_string(version % 10);
}

void InstallFirmware(SimFlash& flash, int version) {
  const SimModel& model = flash.Model();
  uint32_t length = kDescriptorSize + kSyntheticCodeBytes;
  std::vector<uint8_t> image(length, 0);
  std::memcpy(image.data(), kMagic, 8);
  // strncpy pads a short model word with zeros up to eight bytes, which is where ReadDescriptor
  // stops reading it.
  std::strncpy(reinterpret_cast<char*>(image.data() + 8), model.word, 8);
  PutLe16(image, 16, static_cast<uint32_t>(version));
  // The sum of these code bytes goes into the checksum at offset 18, so CodeGood holds for the
  // image as installed.
  SimRandom code(uint64_t{0xC0DE} * static_cast<unsigned>(model.type) + static_cast<unsigned>(version));
  uint32_t sum = 0;
  for (uint32_t i = kDescriptorSize; i < length; ++i) {
    image[i] = code.Byte();
    sum += image[i];
  }
  PutLe16(image, 18, sum & 0xFFFF);
  // The length, 24 + 2048 = 2072 bytes, is written as two little-endian words.
  PutLe16(image, 20, length & 0xFFFF);
  PutLe16(image, 22, length >> 16);
  flash.Load(model.flashStart, image);

  std::array<uint16_t, 16> vectors{};
  // Every vector points two bytes past the descriptor, except the reset vector 15, which points at
  // the first byte after it.
  vectors.fill(static_cast<uint16_t>((model.flashStart + kDescriptorSize + 2) & 0xFFFF));
  vectors[15] = static_cast<uint16_t>((model.flashStart + kDescriptorSize) & 0xFFFF);
  flash.WriteVectors(vectors);
}

void InstallLoader(SimFlash& flash, int loaderVersion) {
  SimRandom code(uint64_t{0xB5100} + static_cast<unsigned>(loaderVersion));
  // The loader fills from kProtectedStart up to, but not including, the vector table.
  std::vector<uint8_t> loader(kVectorTable - kProtectedStart);
  for (uint8_t& byte : loader) byte = code.Byte();
  flash.Load(kProtectedStart, loader);
}
