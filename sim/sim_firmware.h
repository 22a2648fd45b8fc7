// How the simulator recognises programmed firmware: the 24-byte descriptor at
// the model's flash start ("MORVFWID", model word, version, checksum, length),
// and the synthetic images it starts with (its own firmware and loader).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim_flash.h"

inline constexpr uint32_t kDescriptorSize = 24;

struct FirmwareDescriptor {
  std::string model;  // the model word, e.g. "LB60"
  int version = 0;    // major*100 + minor*10 + patch
  uint16_t checksum = 0;
  uint32_t length = 0;  // bytes from the flash start to the end of the code
};

// The descriptor at the flash start, if its magic is there.
std::optional<FirmwareDescriptor> ReadDescriptor(const SimFlash& flash);
// Sum mod 65536 of the code after the descriptor, the protected area skipped.
// Empty when the length runs outside the memory.
std::optional<uint16_t> CodeChecksum(const SimFlash& flash, uint32_t length);
// Descriptor present, checksum right and reset vector programmed ("Code Good!").
bool CodeGood(const SimFlash& flash);
// What the loader starts at power-up: a programmed reset vector and a firmware
// it can recognise. Otherwise the loader stays in charge.
bool FirmwareBootable(const SimFlash& flash);

// "1.50" <-> 150; -1 when the text is not major, point, two digits.
int ParseVersionText(const std::string& text);
std::string VersionText(int version);

// Programs the simulator's own firmware of that version (descriptor, code,
// vectors) into erased flash.
void InstallFirmware(SimFlash& flash, int version);
// Fills the protected area below the vectors with the loader's code.
void InstallLoader(SimFlash& flash, int loaderVersion);
