// Reading a firmware file into the engine's image, and dumping the image.
#pragma once

#include <cstdint>
#include <string>

#include "morv_bsl_host.h"

// Loads a TI-TXT file as the engine's image, with the name, type and version
// its file name states. 1 when loaded; -100 when it is no TI-TXT file this
// engine can send (a malformed line, overlapping sections, code that does not
// match the checksum of its own identification, larger than 4 MiB...); -60 out
// of memory; -16 read error; a system status when it cannot be opened. On
// failure the image is untouched, and for -100 *why (may be null) says what is
// wrong, naming the line where there is one.
int32_t BSLLoadTIFile(MorvBSLHost* host, const char* path, std::string* why = nullptr);

// BSLLoadTIFile for a firmware the user chose: when the file name states a
// known type, an image that type's loader could not write whole after the
// update's erase is refused like an invalid file (the image stays as it was),
// with kBSLImageNeedsFiveDigits or kBSLImageOutsideFlash and *why saying
// which data does not fit.
int32_t BSLLoadFirmwareFile(MorvBSLHost* host, const char* path, std::string* why);
// The message for a file BSLLoadFirmwareFile refused as invalid or not
// fitting, with the reason it gave (fileName without its folder); empty for
// any other status or without a reason.
std::string FirmwareFileRefusalText(const std::string& fileName, int32_t status, const std::string& why);

// Writes the image as text: each address record on a line of its own, the
// words 8 to a line, then "@FFE0" and the vectors. Not TI-TXT (the words keep
// the image's order and there is no "q"). 1, or a system status.
int32_t BSLWriteTIFile(const MorvBSLHost* host, const char* path);
