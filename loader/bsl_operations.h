// The loader operations an update strings together: start the loader from the
// command shell, erase, stream the image, write the vectors. Every exchange is
// tried up to the engine's tries count (set by BSLConnect), 175 ms apart.
#pragma once

#include <cstdint>
#include <string>

#include "instrument_models.h"
#include "morv_bsl_host.h"

// Starts the loader with "boot ZFGV" at 9600 baud and attaches to it at
// loaderBaud ("\r" answered by "$", then "P" answered by "#"). 1 when it runs
// and is attached, also when it already ran; -22 when tries is 0; else the
// failure (-110, -112, or a serial status).
int32_t BSLInvocation(MorvBSLHost* host, uint32_t loaderBaud);
// Finds out what listens at baud: -80 the loader is active, -81 it waits for
// a connection, -21 no answer. Opens the port when needed and leaves it open.
int32_t BSLCheck(MorvBSLHost* host, const char* portName, uint32_t baud);
// Sets the loader's write address ("%04X", or "%05X" with fiveDigits).
int32_t BSLSendAddress(MorvBSLHost* host, uint32_t address, bool fiveDigits);
// Streams the image text as "@" and "W" frames of at most 512 characters; a
// refused block is retried from its start address. -10 without an image, -11
// for a text not starting with "@" or, without fiveDigits, for a section above
// 0xFFFF (which a four-digit loader would write to the wrong address); -40
// when cancelled.
int32_t BSLSendFirmware(MorvBSLHost* host, bool fiveDigits);
// Writes the image's 16 vectors with "V"; the loader then restarts.
int32_t BSLSendVectors(MorvBSLHost* host);
// Erases count information-memory segments from first, step bytes apart.
// 0 (nothing done) for a count of 0.
int32_t BSLEraseINFO(MorvBSLHost* host, uint32_t first, uint32_t count, uint32_t step,
                     bool fiveDigits);
// Erases the 512-byte main-flash segments from start up to end (exclusive),
// jumping over the loader's area 0xFA00-0xFFFF to 0x10000. -11 for a start
// inside that area, 0 (nothing done) when end <= start, -40 when cancelled.
int32_t BSLEraseFlash(MorvBSLHost* host, uint32_t start, uint32_t end, bool fiveDigits);

// What an update's erase leaves programmable for one instrument's loader: the
// INFO segments, the main flash BSLEraseFlash clears from flashStart to
// flashEnd (jumping over the loader's area), and with it the data part of the
// last segment (0xFE00 to the vectors); and whether the loader takes
// five-digit addresses.
struct LoaderMemoryMap {
  bool fiveDigits = false;
  uint32_t flashStart = 0;
  uint32_t flashEnd = 0;  // exclusive, as BSLEraseFlash takes it
  uint32_t infoStart = 0;
  uint32_t infoSegments = 0;
  uint32_t infoSegmentSize = 0;
};
// The map of a type's loader, as its row of the model table gives it.
LoaderMemoryMap LoaderMemoryMapOf(const InstrumentModel& model);

// Whether every byte of the image lands where map's loader can write it after
// the update's erase, so that nothing is erased for an image that cannot be
// written whole. 1 when it does; -10 without an image text; -11 for a text
// that is not a sequence of address records and words; kBSLImageNeedsFiveDigits
// for data above 0xFFFF and a four-digit loader; kBSLImageOutsideFlash for data
// outside the erased memory (the loader's own area and the vectors included).
// *misfit (may be null) gets the address of the first byte that does not fit.
int32_t BSLImageFits(const FirmwareImage& image, const LoaderMemoryMap& map, uint32_t* misfit);
// The same for the engine's image, with the reason logged when it does not fit.
int32_t BSLCheckImageFits(MorvBSLHost* host, const LoaderMemoryMap& map);
// Whether the engine's image identifies itself (its firmware's descriptor) as
// the model typeCode at version, as the update takes it, so that nothing is
// erased for firmware that would make the instrument another model. 1 when
// it does or claims nothing; kBSLImageOtherModel, logged, with both in *why
// (may be null).
int32_t BSLCheckImageClaim(MorvBSLHost* host, int typeCode, int32_t version, std::string* why);
// Why an image does not fit, for a message: "its data at 10000 ..."; empty
// for any other status.
std::string ImageMisfitText(int32_t status, uint32_t misfit);
