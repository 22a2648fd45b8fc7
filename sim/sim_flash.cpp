/*
 * Models the instrument's memory as one byte array from address 0 to memoryTop, starting erased at
 * 0xFF, with each address classed as INFO, protected or main flash. Erasing works by whole
 * segment, programming can only clear bits, and the vector table is written directly. Reads beyond
 * the array return 0xFF, as erased flash would.
 */
#include "sim_flash.h"

#include <algorithm>

SimFlash::SimFlash(const SimModel& model)
    : model_(&model), bytes_(static_cast<size_t>(model.memoryTop) + 1, 0xFF) {}

uint32_t SimFlash::InfoEnd() const {
  return model_->infoStart + model_->infoSegments * model_->infoSegmentSize;
}

FlashRegion SimFlash::RegionOf(uint32_t address) const {
  // INFO is tested first, so an INFO address is never classed as main or protected; the protected
  // range runs from kProtectedStart to 0xFFFF.
  if (address >= model_->infoStart && address < InfoEnd()) return FlashRegion::kInfo;
  if (address >= kProtectedStart && address <= 0xFFFF) return FlashRegion::kProtected;
  if (address >= model_->flashStart && address <= model_->memoryTop) return FlashRegion::kMain;
  return FlashRegion::kNone;
}

uint8_t SimFlash::Byte(uint32_t address) const {
  return address < bytes_.size() ? bytes_[address] : 0xFF;
}

uint16_t SimFlash::Word(uint32_t address) const {
  return static_cast<uint16_t>(Byte(address) | (Byte(address + 1) << 8));
}

void SimFlash::Erase(uint32_t from, uint32_t to) {
  std::fill(bytes_.begin() + from, bytes_.begin() + to, static_cast<uint8_t>(0xFF));
}

bool SimFlash::EraseSegment(uint32_t address) {
  switch (RegionOf(address)) {
    case FlashRegion::kInfo: {
      uint32_t size = model_->infoSegmentSize;
      // Rounds down to the segment start: with infoStart 0x1000 and 128-byte segments, address
      // 0x1090 erases 0x1080 to 0x10FF.
      uint32_t base = model_->infoStart + (address - model_->infoStart) / size * size;
      Erase(base, base + size);
      return true;
    }
    case FlashRegion::kMain: {
      // Segments run from the flash start below the protected area and from
      // 0x10000 above it; the one that reaches into the protected area is cut.
      uint32_t origin = address < kProtectedStart ? model_->flashStart : 0x10000;
      uint32_t limit = address < kProtectedStart ? kProtectedStart : model_->memoryTop + 1;
      // With 512-byte segments, address 0x10234 above the protected area erases from 0x10200 on,
      // clipped at the limit.
      uint32_t base = origin + (address - origin) / kMainSegmentSize * kMainSegmentSize;
      Erase(base, std::min(base + kMainSegmentSize, limit));
      // Every main-segment erase also clears the vector table, so the reset vector reads 0xFFFF
      // and FirmwareBootable is false until vectors are written again.
      Erase(kVectorTable, 0x10000);
      return true;
    }
    case FlashRegion::kProtected:
    case FlashRegion::kNone:
      // The protected area and addresses outside the memory are never erased; the caller gets
      // false.
      break;
  }
  return false;
}

bool SimFlash::Program(uint32_t address, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t at = address + static_cast<uint32_t>(2 * i);
    FlashRegion first = RegionOf(at), second = RegionOf(at + 1);
    // Every word is checked before any is written, so a refused range leaves the flash unchanged;
    // both bytes of each word must share one INFO or main region.
    if (first != second || (first != FlashRegion::kInfo && first != FlashRegion::kMain)) return false;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t at = address + static_cast<uint32_t>(2 * i);
    uint16_t wanted = words[i];
    // Flash can only clear bits, so the new word is ANDed with the old: writing 0x00FF over 0xF0F0
    // leaves 0x00F0 and fails.
    uint16_t result = static_cast<uint16_t>(Word(at) & wanted);
    bytes_[at] = static_cast<uint8_t>(result & 0xFF);
    bytes_[at + 1] = static_cast<uint8_t>(result >> 8);
    // On failure, the words before this one and this one's cleared bits stay written.
    if (result != wanted) return false;
  }
  return true;
}

void SimFlash::WriteVectors(const std::array<uint16_t, 16>& vectors) {
  // Vectors are written directly, skipping the region check that Program makes.
  for (size_t i = 0; i < vectors.size(); ++i) {
    uint32_t at = kVectorTable + static_cast<uint32_t>(2 * i);
    bytes_[at] = static_cast<uint8_t>(vectors[i] & 0xFF);
    bytes_[at + 1] = static_cast<uint8_t>(vectors[i] >> 8);
  }
}

uint16_t SimFlash::Vector(int index) const {
  return Word(kVectorTable + static_cast<uint32_t>(2 * index));
}

bool SimFlash::InfoErased() const {
  return std::all_of(bytes_.begin() + model_->infoStart, bytes_.begin() + InfoEnd(),
                     [](uint8_t b) { return b == 0xFF; });
}

void SimFlash::RewriteInfo(const std::vector<uint8_t>& bytes) {
  Erase(model_->infoStart, InfoEnd());
  // A record longer than INFO is cut to fit, and a shorter one leaves the rest erased.
  size_t count = std::min(bytes.size(), static_cast<size_t>(InfoEnd() - model_->infoStart));
  std::copy_n(bytes.begin(), count, bytes_.begin() + model_->infoStart);
}

void SimFlash::Load(uint32_t address, const std::vector<uint8_t>& bytes) {
  // Bytes beyond memoryTop are dropped.
  for (size_t i = 0; i < bytes.size() && address + i < bytes_.size(); ++i) {
    bytes_[address + i] = bytes[i];
  }
}
