// Reading a firmware file into the engine's image, and dumping the image.
#pragma once

#include <cstdint>
#include <string>

#include "morv_bsl_host.h"

// Loads a TI-TXT file as the engine's image, with the name, type and version
// its file name states. 1 when loaded; -100 when it is no TI-TXT file this
// engine can send (or larger than 4 MiB); -60 out of memory; -16 read error;
// a system status when it cannot be opened. On failure the image is untouched.
int32_t BSLLoadTIFile(MorvBSLHost* host, const char* path);

// BSLLoadTIFile for a firmware the user chose: when the file name states a
// known type, an image that type's loader could not write whole after the
// update's erase is refused like an invalid file (the image stays as it was),
// with kBSLImageNeedsFiveDigits or kBSLImageOutsideFlash and the first address
// that does not fit in *misfit (may be null); ImageMisfitText says why.
int32_t BSLLoadFirmwareFile(MorvBSLHost* host, const char* path, uint32_t* misfit);
// The message for a file BSLLoadFirmwareFile refused as not fitting (fileName
// without its folder); empty for any other status.
std::string FirmwareFileMisfitText(const std::string& fileName, int32_t status, uint32_t misfit);

// Writes the image as text: each address record on a line of its own, the
// words 8 to a line, then "@FFE0" and the vectors. Not TI-TXT (the words keep
// the image's order and there is no "q"). 1, or a system status.
int32_t BSLWriteTIFile(const MorvBSLHost* host, const char* path);
