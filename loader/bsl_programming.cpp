// Erasing and programming the instrument's flash through the loader.
#include <cstdio>
#include <cstring>

#include "bsl_operations.h"
#include "bsl_status.h"

namespace {

constexpr char kTag[] = "MorvBSL";
constexpr uint32_t kRetryPauseMs = 175;
constexpr uint32_t kVectorSettleMs = 50;
constexpr uint32_t kSegmentSize = 512;
constexpr uint32_t kBlockCharacters = 512;  // 128 words, 256 bytes
constexpr uint32_t kBlockBytes = kBlockCharacters / 2;
constexpr uint32_t kProgressStride = 10;    // erase reports every tenth segment
constexpr uint32_t kHighFlash = 0x10000;
constexpr uint32_t kFourDigitLimit = 0xFFFF;

// Runs attempt up to the engine's tries, pausing between attempts; the last
// status (-21 when tries is 0).
template <typename Attempt>
int32_t UpToTries(const MorvBSLHost* host, Attempt attempt) {
  int32_t status = kBSLNoReply;
  for (uint32_t i = 0; i < host->tries; ++i) {
    if (i > 0) DSDelay(kRetryPauseMs);
    status = attempt();
    if (status >= 0) break;
  }
  return status;
}

bool GoOn(const MorvBSLHost* host, uint32_t total, uint32_t done, int32_t phase, char kind) {
  if (!host->progress || host->reportProgress == nullptr) return true;
  return host->reportProgress(host->progressContext, total, done, phase, kind);
}

int32_t EraseSegment(MorvBSLHost* host, uint32_t address, bool fiveDigits) {
  return UpToTries(host, [&] {
    char reply[kBSLReplyCapacity + 1];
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
    value = value << 4 | digit;
  }
  *address = value;
  return true;
}

// The first section a four-digit loader cannot address, or 0 when none.
uint32_t FirstHighSection(const char* text, uint32_t length) {
  for (uint32_t p = 0; p + kAddressRecordLength <= length; ++p) {
    uint32_t address = 0;
    if (text[p] == '@' && RecordAddress(text + p, &address) && address > kFourDigitLimit) return address;
  }
  return 0;
}

// Sends the n characters in the block buffer; after a refused attempt the
// loader is put back at the block's start address before the next one.
int32_t SendBlock(MorvBSLHost* host, uint32_t address, uint32_t n, bool fiveDigits) {
  int32_t status = kBSLNoReply;
  for (uint32_t attempt = 1; attempt <= host->tries; ++attempt) {
    char reply[kBSLReplyCapacity + 1];
    status = BSLCommand(host, 'W', host->blockBuffer.get(), n, '\r', reply, nullptr);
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
    if (p % kBlockCharacters == 0 && !GoOn(host, length, p, 1, 'W')) return kBSLCancelled;
    if (text[p] == '@') {
      if (n > 0 && (result = SendBlock(host, address, n, fiveDigits)) < 0) break;
      if (length - p < kAddressRecordLength || !RecordAddress(text + p, &address)) {
        return kBSLBadArgument;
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
  if (n > 0 && result > 0) result = SendBlock(host, address, n, fiveDigits);
  return result;
}

}  // namespace

int32_t BSLSendAddress(MorvBSLHost* host, uint32_t address, bool fiveDigits) {
  char text[12];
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
  if (text == nullptr || length == 0) return kBSLMissingArgument;
  if (text[0] != '@') return kBSLBadArgument;
  if (host->blockBuffer == nullptr) return kBSLOutOfMemory;
  if (!fiveDigits) {
    if (uint32_t high = FirstHighSection(text, length); high != 0) {
      ErrorLogPrint(host->log, LOG_ERROR, kTag,
                    "BSLSendFirmware cannot send the section at %05X to a loader with four-digit addresses",
                    high);
      return kBSLBadArgument;
    }
  }
  const uint32_t start = DSMilliseconds();
  int32_t result = StreamImage(host, fiveDigits);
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
  if (start >= kProtectedStart && start <= kProtectedEnd) return kBSLBadArgument;
  if (end <= start) return 0;
  const uint32_t began = DSMilliseconds();
  const uint32_t total = (end - start) / kSegmentSize;
  int32_t result = 1;
  uint32_t segments = 0;
  for (uint32_t address = start; address < end;) {
    if (segments++ % kProgressStride == 0 &&
        !GoOn(host, total, (address - start) / kSegmentSize, 1, 'X')) {
      result = kBSLCancelled;
      break;
    }
    if ((result = EraseSegment(host, address, fiveDigits)) < 0) break;
    address += kSegmentSize;
    if (address >= kProtectedStart && address <= kProtectedEnd) address = kHighFlash;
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
