// What a firmware image says it is. The instruments' firmware begins at its
// model's flash start with a 24-byte descriptor: "MORVFWID", the model word
// it answers "get -ver" with (8 bytes, NUL-padded), its version (16 bits,
// major*100 + minor*10 + patch), a checksum (16 bits) and the length of its
// code from the flash start (32 bits), all low byte first. The instrument
// reports "Code Good!" only when the sum of the code's bytes after the
// descriptor up to that length (unprogrammed bytes 0xFF, the loader's area
// 0xFA00-0xFFFF left out), modulo 65536, equals the checksum.
#pragma once

#include <cstdint>
#include <string>

#include "firmware_image.h"

inline constexpr uint32_t kDescriptorBytes = 24;
inline constexpr size_t kClaimedModelCapacity = 8;

struct ImageClaim {
  bool present = false;   // the image carries a descriptor
  uint32_t address = 0;   // where it lies
  char model[kClaimedModelCapacity + 1] = {};  // "LB60"
  int32_t version = 0;    // 200
};

// Looks for the descriptor at the flash start of every model and checks the
// code against it. 1 with the descriptor's claim in *claim; 0 when the image
// carries none (it claims nothing); kBSLInvalidFile when the code does not
// match the descriptor's checksum or length, as when a line of its file was
// lost or changed, with the reason in *why (may be null).
int32_t BSLReadImageClaim(const FirmwareImage& image, ImageClaim* claim, std::string* why);

// "LB60 2.00", the way the firmware answers "get -ver".
std::string ImageClaimText(const ImageClaim& claim);

// Whether the image's claim agrees with the type and version it is taken for
// (from its file name, or the update's). 1 when it does or the image claims
// nothing; kBSLImageOtherModel when it names another model or version, with
// both in *why (may be null).
int32_t BSLImageClaimAgrees(const ImageClaim& claim, int typeCode, int32_t version, std::string* why);
