// The instrument's flash: INFO memory, main flash, and the protected area that
// holds the loader and the interrupt vectors. Erased cells read 0xFF;
// programming can only clear bits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim_models.h"

enum class FlashRegion { kNone, kInfo, kMain, kProtected };

class SimFlash {
 public:
  explicit SimFlash(const SimModel& model);

  FlashRegion RegionOf(uint32_t address) const;
  uint8_t Byte(uint32_t address) const;  // 0xFF outside the memory
  uint16_t Word(uint32_t address) const;

  // Erases the INFO or main segment holding address. Erasing main flash also
  // clears the vector table, so that an interrupted update restarts into the
  // loader. False (nothing erased) for the protected area or no memory.
  bool EraseSegment(uint32_t address);
  // Programs words from address on; refused (false) when any word lies outside
  // INFO and main flash. A word that would need a bit set fails the
  // program-verify: the cell keeps old AND new, programming stops there, false.
  bool Program(uint32_t address, const std::vector<uint16_t>& words);
  // Erases the vector table and programs the 16 vectors (15 is reset).
  void WriteVectors(const std::array<uint16_t, 16>& vectors);
  uint16_t Vector(int index) const;

  bool InfoErased() const;
  uint32_t InfoEnd() const;  // one past the last INFO byte

  // The firmware's own INFO rewrite: erase every INFO segment, then program.
  void RewriteInfo(const std::vector<uint8_t>& bytes);
  // Writes bytes without the programming rules (building images and loader code).
  void Load(uint32_t address, const std::vector<uint8_t>& bytes);

  const SimModel& Model() const { return *model_; }
  // Every byte from address 0 to the top of the memory (for the state file).
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& MutableBytes() { return bytes_; }

 private:
  void Erase(uint32_t from, uint32_t to);  // [from, to)
  const SimModel* model_;
  std::vector<uint8_t> bytes_;
};
