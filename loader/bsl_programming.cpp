// Erasing and programming the instrument's flash through the loader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bsl_operations.h"
#include "morv_status.h"

namespace {

constexpr char kTag[] = "MorvBSL";
constexpr uint32_t kRetryPauseMs = 175;
constexpr uint32_t kVectorSettleMs = 50;
constexpr uint32_t kSegmentSize = 512;
// Hex characters per "W" frame: 512 characters carry 256 bytes, so after each full block the write
// address moves on by kBlockBytes.
constexpr uint32_t kBlockCharacters = 512;  // 128 words, 256 bytes
constexpr uint32_t kBlockBytes = kBlockCharacters / 2;
constexpr uint32_t kProgressStride = 10;    // erase reports every tenth segment
// Where flash continues above the loader's area, and the first address a four-digit loader cannot
// reach.
constexpr uint32_t kHighFlash = 0x10000;
constexpr uint32_t kFourDigitLimit = 0xFFFF;
constexpr uint32_t kLastSegment = 0xFE00;  // its data part goes with the main flash erase

// Runs attempt up to the engine's tries, pausing between attempts; the last
// status (-21 when tries is 0).
template <typename Attempt>
int32_t UpToTries(const MorvBSLHost* host, Attempt attempt) {
  int32_t status = kNoAnswer;
  for (uint32_t i = 0; i < host->tries; ++i) {
    if (i > 0) DSDelay(kRetryPauseMs);
    // Only negative statuses are retried; 0 or more ends the loop at once.
    status = attempt();
    if (status >= 0) break;
  }
  return status;
}

bool GoOn(const MorvBSLHost* host, uint32_t total, uint32_t done, int32_t phase, char kind) {
  // Without a callback, or with reporting off, work never stops; otherwise a false return cancels.
  if (!host->progress || host->reportProgress == nullptr) return true;
  return host->reportProgress(host->progressContext, total, done, phase, kind);
}

int32_t EraseSegment(MorvBSLHost* host, uint32_t address, bool fiveDigits) {
  return UpToTries(host, [&] {
    char reply[kBSLReplyCapacity + 1];
    // The single 'X' value is the segment's address, sent with four or five digits as fiveDigits
    // says.
    return BSLCommandValues(host, 'X', &address, 1, '\r', reply, nullptr, fiveDigits);
  });
}

// Reads the address of the record at text[0]; false when it is malformed.
bool RecordAddress(const char* text, uint32_t* address) {
  uint32_t value = 0;
  for (uint32_t i = 1; i < kAddressRecordLength; ++i) {
    char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // Each digit shifts the value four bits, so digits 1, C, 0, 0, 0 give 0x1C000; lowercase hex
    // is refused.
    value = value << 4 | digit;
  }
  *address = value;
  return true;
}

// Calls visit(address, digits) for each section of an image text, in order,
// until it returns false. False when the text does not start with a record
// or a record is malformed (the sections before it have been visited).
template <typename Visit>
bool WalkSections(const char* text, uint32_t length, Visit visit) {
  if (length == 0 || text[0] != '@') return false;
  for (uint32_t p = 0; p < length;) {
    uint32_t address = 0;
    // A record cut short at the end of the text is malformed too.
    if (length - p < kAddressRecordLength || !RecordAddress(text + p, &address)) return false;
    p += kAddressRecordLength;
    const uint32_t first = p;
    while (p < length && text[p] != '@') ++p;
    // A visitor that stops the walk still leaves the result true; callers carry the reason out in
    // their own state.
    if (!visit(address, p - first)) break;
  }
  return true;
}

// The first section a four-digit loader cannot address, or 0 when none.
uint32_t FirstHighSection(const char* text, uint32_t length) {
  uint32_t high = 0;
  WalkSections(text, length, [&](uint32_t address, uint32_t) {
    // No address at or below the limit is recorded, so the initial 0 cannot be mistaken for a
    // found section.
    if (address > kFourDigitLimit) high = address;
    return high == 0;
  });
  return high;
}

// The segment after the one at address in BSLEraseFlash's walk, which jumps
// over the loader's area.
uint32_t NextFlashSegment(uint32_t address) {
  address += kSegmentSize;
  // For example 0xF800 steps to 0xFA00, inside the loader's area, and so to 0x10000.
  return address >= kProtectedStart && address <= kProtectedEnd ? kHighFlash : address;
}

struct ByteRange {
  uint32_t from, to;  // [from, to)
};

// The memory the update's two erases leave programmable, in the order the
// erases reach it; neighbouring segments are joined.
std::vector<ByteRange> ErasedMemory(const LoaderMemoryMap& map) {
  std::vector<ByteRange> ranges;
  auto add = [&ranges](uint32_t from, uint32_t to) {
    // Joining keeps runs of segments whole, so FirstUncovered crosses a run in one step.
    if (!ranges.empty() && ranges.back().to == from) {
      ranges.back().to = to;
    } else {
      ranges.push_back({from, to});
    }
  };
  if (map.infoSegments > 0) add(map.infoStart, map.infoStart + map.infoSegments * map.infoSegmentSize);
  // Mirrors BSLEraseFlash's early returns: an empty span or a start in the loader's area erases no
  // main flash, and then the last segment's data part is not counted either.
  const bool flashErased = map.flashStart < map.flashEnd &&
                           !(map.flashStart >= kProtectedStart && map.flashStart <= kProtectedEnd);
  if (!flashErased) return ranges;
  for (uint32_t address = map.flashStart; address < map.flashEnd; address = NextFlashSegment(address)) {
    const uint32_t end = address + kSegmentSize;
    // Segments below the loader's area are cut at its start: flash 0xF600 to 0x10400 gives the
    // ranges 0xF600-0xFA00 and 0x10000-0x10400.
    add(address, address < kProtectedStart ? std::min(end, kProtectedStart) : end);
  }
  // The vectors themselves stay outside every range, so image data on them is reported as not
  // fitting.
  add(kLastSegment, kVectorTableAddress);
  return ranges;
}

// The first byte of [from, to) that no range holds, or to when all are held.
uint32_t FirstUncovered(const std::vector<ByteRange>& ranges, uint32_t from, uint32_t to) {
  while (from < to) {
    // Ranges are not sorted, so each step searches all of them and jumps to the end of the one
    // holding from; with the ranges above, 0xF700 to 0x10100 stops at 0xFA00.
    auto holding = std::find_if(ranges.begin(), ranges.end(),
                                [from](const ByteRange& r) { return r.from <= from && from < r.to; });
    if (holding == ranges.end()) return from;
    from = holding->to;
  }
  return to;
}

// Sends the n characters in the block buffer; after a refused attempt the
// loader is put back at the block's start address before the next one.
int32_t SendBlock(MorvBSLHost* host, uint32_t address, uint32_t n, bool fiveDigits) {
  int32_t status = kNoAnswer;
  for (uint32_t attempt = 1; attempt <= host->tries; ++attempt) {
    char reply[kBSLReplyCapacity + 1];
    status = BSLCommand(host, 'W', host->blockBuffer.get(), n, '\r', reply, nullptr);
    // No re-addressing after the last attempt, since nothing follows it; a failed re-addressing
    // ends the block at once.
    if (status >= 0 || attempt == host->tries) break;
    DSDelay(kRetryPauseMs);
    if (int32_t placed = BSLSendAddress(host, address, fiveDigits); placed < 0) return placed;
  }
  return status;
}

int32_t StreamImage(MorvBSLHost* host, bool fiveDigits) {
  const char* text = host->image.text.get();
  const uint32_t length = host->image.length;
  char* block = host->blockBuffer.get();
  uint32_t p = 0, n = 0, address = 0;
  int32_t result = 1;
  while (p < length && result >= 0) {
    // Progress is asked at each 512-character offset of the text, counted in characters rather
    // than bytes.
    if (p % kBlockCharacters == 0 && !GoOn(host, length, p, 1, 'W')) return kCancelled;
    if (text[p] == '@') {
      // A new record first sends the characters gathered under the previous address.
      if (n > 0 && (result = SendBlock(host, address, n, fiveDigits)) < 0) break;
      if (length - p < kAddressRecordLength || !RecordAddress(text + p, &address)) {
        return kOutOfRange;
      }
      // Four-digit loaders get the record's last four digits; FirstHighSection
      // has made sure the first one is 0.
      p += kAddressRecordLength;
      result = BSLSendAddress(host, address, fiveDigits);
      n = 0;
    } else {
      block[n++] = text[p++];
      if (n == kBlockCharacters) {
        if ((result = SendBlock(host, address, n, fiveDigits)) < 0) break;
        address += kBlockBytes;
        n = 0;
      }
    }
  }
  // The partial block left at the end goes out only when everything before it succeeded.
  if (n > 0 && result > 0) result = SendBlock(host, address, n, fiveDigits);
  return result;
}

}  // namespace

LoaderMemoryMap LoaderMemoryMapOf(const InstrumentModel& model) {
  // Fields in the struct's declaration order; newerLoaderFamily decides five-digit addressing.
  return {model.newerLoaderFamily, model.flashStart,   model.flashEnd,
          model.infoStart,         model.infoSegments, model.infoSegmentSize};
}

int32_t BSLImageFits(const FirmwareImage& image, const LoaderMemoryMap& map, uint32_t* misfit) {
  const char* text = image.text.get();
  if (text == nullptr || image.length == 0) return kMissingArgument;
  const std::vector<ByteRange> erased = ErasedMemory(map);
  int32_t status = 1;
  const bool wellFormed = WalkSections(text, image.length, [&](uint32_t address, uint32_t digits) {
    // Section digits must form whole four-digit words.
    if (digits % 4 != 0) {
      status = kOutOfRange;
      return false;
    }
    // Two digits per byte: 512 digits at 0xFF80 end at 0x10080.
    const uint32_t end = address + digits / 2;
    uint32_t bad = end;
    // That example misfits at max(0xFF80, 0x10000) = 0x10000, the first byte a four-digit loader
    // cannot address; an end of exactly 0x10000 still fits.
    if (!map.fiveDigits && end > kHighFlash) {
      status = kBSLImageNeedsFiveDigits;
      bad = std::max(address, kHighFlash);
    } else if ((bad = FirstUncovered(erased, address, end)) != end) {
      status = kBSLImageOutsideFlash;
    }
    if (status < 0 && misfit != nullptr) *misfit = bad;
    // Stopping the walk on a misfit keeps WalkSections' result true, so the misfit status, not
    // kOutOfRange, comes back.
    return status > 0;
  });
  return wellFormed ? status : kOutOfRange;
}

int32_t BSLCheckImageFits(MorvBSLHost* host, const LoaderMemoryMap& map) {
  uint32_t misfit = 0;
  const int32_t status = BSLImageFits(host->image, map, &misfit);
  if (status < 0) {
    const std::string why = ImageMisfitText(status, misfit);
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLCheckImageFits: image %s cannot be written whole (error %d%s%s)",
                  host->image.name, status, why.empty() ? "" : ": ", why.c_str());
  }
  return status;
}

std::string ImageMisfitText(int32_t status, uint32_t misfit) {
  char text[128];
  if (status == kBSLImageNeedsFiveDigits) {
    std::snprintf(text, sizeof text, "its data at %05X lies beyond the four-digit addresses of the loader",
                  misfit);
  } else if (status == kBSLImageOutsideFlash) {
    std::snprintf(text, sizeof text, "its data at %05X lies outside the flash the loader can write", misfit);
  } else {
    return {};
  }
  return text;
}

int32_t BSLSendAddress(MorvBSLHost* host, uint32_t address, bool fiveDigits) {
  char text[12];
  // n is the formatted length; "%04X" pads to at least four digits, so 0xFA00 goes as "FA00".
  int n = std::snprintf(text, sizeof text, fiveDigits ? "%05X" : "%04X", address);
  int32_t status = UpToTries(host, [&] {
    char reply[kBSLReplyCapacity + 1];
    return BSLCommand(host, '@', text, static_cast<uint32_t>(n), '\r', reply, nullptr);
  });
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLSendAddress (%05X) failed with error %d", address,
                  status);
  } else {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLSendAddress (%05X) successful", address);
  }
  return status;
}

int32_t BSLSendFirmware(MorvBSLHost* host, bool fiveDigits) {
  const char* text = host->image.text.get();
  const uint32_t length = host->image.length;
  if (text == nullptr || length == 0) return kMissingArgument;
  // This and the high-section test run before anything reaches the loader, so a refused image
  // sends nothing.
  if (text[0] != '@') return kOutOfRange;
  if (host->blockBuffer == nullptr) return kOutOfMemory;
  if (!fiveDigits) {
    if (uint32_t high = FirstHighSection(text, length); high != 0) {
      ErrorLogPrint(host->log, LOG_ERROR, kTag,
                    "BSLSendFirmware cannot send the section at %05X to a loader with four-digit addresses",
                    high);
      return kOutOfRange;
    }
  }
  const uint32_t start = DSMilliseconds();
  int32_t result = StreamImage(host, fiveDigits);
  // The final report goes out whether streaming succeeded, failed or was cancelled.
  GoOn(host, length, length, 2, 'W');
  const int seconds = static_cast<int>((DSMilliseconds() - start) / 1000);
  if (result < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLSendFirmware failed with error %d (%d s)", result,
                  seconds);
  } else {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLSendFirmware successful (%d s)", seconds);
  }
  return result;
}

int32_t BSLSendVectors(MorvBSLHost* host) {
  DSDelay(kVectorSettleMs);
  int32_t status = UpToTries(host, [&] {
    char reply[kBSLReplyCapacity + 1];
    // The 16 vectors go as four-digit values ended by '+' instead of a carriage return.
    return BSLCommandValues(host, 'V', host->image.vectors, kVectorCount, '+', reply, nullptr, false);
  });
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLSendVectors failed with error %d", status);
  } else {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLSendVectors successful");
  }
  return status;
}

int32_t BSLEraseINFO(MorvBSLHost* host, uint32_t first, uint32_t count, uint32_t step,
                     bool fiveDigits) {
  if (count == 0) return 0;
  const uint32_t start = DSMilliseconds();
  uint32_t address = first;
  int32_t result = 1;
  // Stops at the first segment that fails all its tries; later segments are not touched.
  for (uint32_t i = 0; i < count; ++i, address += step) {
    if ((result = EraseSegment(host, address, fiveDigits)) < 0) break;
  }
  const long elapsed = static_cast<long>(DSMilliseconds() - start);
  if (result < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLEraseINFO failed with error %d (%ld ms)", result,
                  elapsed);
  } else {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLEraseINFO successful: %d segments @ %X (%ld ms)",
                  static_cast<int>(count), first + count * step, elapsed);
  }
  return result;
}

int32_t BSLEraseFlash(MorvBSLHost* host, uint32_t start, uint32_t end, bool fiveDigits) {
  // Refused before anything is erased, and before the empty-span check.
  if (start >= kProtectedStart && start <= kProtectedEnd) return kOutOfRange;
  if (end <= start) return 0;
  const uint32_t began = DSMilliseconds();
  // The total counts the jumped-over area as segments too: 0xF000 to 0x10400 gives 10, while only
  // 7 segments are erased.
  const uint32_t total = (end - start) / kSegmentSize;
  int32_t result = 1;
  uint32_t segments = 0;
  for (uint32_t address = start; address < end;) {
    // Reports on the first segment and every tenth after it; done comes from the address, so it
    // leaps past the loader's area.
    if (segments++ % kProgressStride == 0 &&
        !GoOn(host, total, (address - start) / kSegmentSize, 1, 'X')) {
      result = kCancelled;
      break;
    }
    if ((result = EraseSegment(host, address, fiveDigits)) < 0) break;
    address = NextFlashSegment(address);
  }
  GoOn(host, total, total, 2, 'X');
  const long seconds = static_cast<long>((DSMilliseconds() - began) / 1000);
  if (result < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLEraseFlash failed with error %d (%ld s)", result,
                  seconds);
  } else {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLEraseFlash successful: segment %X to %X (%ld s)", start,
                  end, seconds);
  }
  return result;
}
