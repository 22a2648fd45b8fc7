// Makes synthetic firmware images for the instruments: a descriptor at the
// start of main flash that the simulated instrument checks after an update,
// code-like content, the 16 vectors, written as TI-TXT.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kDescriptorSize = 24;
inline constexpr char kDescriptorMagic[] = "MORVFWID";

struct FirmwareSegment {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

// What one image file is made of. The first segment starts at the model's
// flash start and carries the descriptor.
struct FirmwareRecipe {
  std::string fileName;  // e.g. "LB60 2-00.txt"
  std::string model;     // the identification-table prefix, e.g. "LB60"
  uint32_t version = 0;  // major*100 + minor*10 + patch
  std::vector<std::pair<uint32_t, uint32_t>> segments;  // address, length
  // Character sum the image text must reach (the engine's text form), or -1
  // to leave the filler as it comes.
  int64_t textSum = -1;
};

struct FirmwareBuild {
  std::vector<FirmwareSegment> segments;  // ascending addresses
  std::array<uint16_t, 16> vectors{};
};

// Reads recipe lines "file name; model; version; address:length ...; [sum]";
// blank lines and lines starting with "#" are skipped. False with a reason.
bool ParseRecipes(const std::string& text, std::vector<FirmwareRecipe>* recipes, std::string* error);

// Builds the image a recipe describes; deterministic for a given recipe.
bool BuildFirmware(const FirmwareRecipe& recipe, FirmwareBuild* build, std::string* error);

// TI-TXT: "@ADDR" lines, 16 bytes a line, the vectors at @FFE0, "q".
std::string FormatTIText(const FirmwareBuild& build);

// The descriptor checksum of an image laid out in memory (1 MiB, unprogrammed
// bytes 0xFF): bytes from start+24 to start+length, the loader's area
// 0xFA00-0xFFFF left out, modulo 65536.
uint16_t DescriptorChecksum(const std::vector<uint8_t>& memory, uint32_t start, uint32_t length);

// TI-TXT of awkward shapes, each size bytes long (size of at least 64): the
// cases where a reader that searches again from every record, or copies per
// section, would take time quadratic in the size.
struct ReaderStressShape {
  const char* label;
  std::string text;
};
std::vector<ReaderStressShape> ReaderStressShapes(size_t size);
