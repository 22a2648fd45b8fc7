/*
 * Finds and checks the identification descriptor a firmware image carries. ImageMemory parses the
 * image text once into address-sorted spans that point into that text, then answers single-byte
 * lookups and the instrument's checksum over a range. BSLReadImageClaim probes each distinct model
 * flash start for the magic, reads the descriptor and checks its length and checksum.
 * BSLImageClaimAgrees then compares a claim with the type and version taken from a name. Spans
 * point into the image's text, so the image must outlive any ImageMemory built from it.
 */
#include "image_claim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "instrument_models.h"
#include "morv_status.h"

namespace {

constexpr char kMagic[] = "MORVFWID";
constexpr uint32_t kMagicBytes = 8;
constexpr uint32_t kModelAt = 8;
constexpr uint32_t kVersionAt = 16;
constexpr uint32_t kChecksumAt = 18;
constexpr uint32_t kLengthAt = 20;
// One past the highest address, 0x100000, held in 64 bits so that start plus a 32-bit length
// cannot wrap.
constexpr uint64_t kMemoryEnd = uint64_t{kHighestImageAddress} + 1;
constexpr uint32_t kUnprogrammed = 0xFF;

// Lower-case letters and any other character read as 0.
uint32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

// The image's sections in address order, read straight from its text.
class ImageMemory {
 public:
  explicit ImageMemory(const FirmwareImage& image) {
    const char* text = image.text.get();
    const uint32_t length = text != nullptr ? image.length : 0;
    for (uint32_t p = 0; p < length;) {
      // Parsing stops at the first character that does not start a complete address record;
      // whatever follows is not searched.
      if (text[p] != '@' || length - p < kAddressRecordLength) break;
      uint32_t address = 0;
      // "@0F800" gives 0x0F800: five digits, each shifting the value by one hex place.
      for (uint32_t i = 1; i < kAddressRecordLength; ++i) address = address * 16 + HexValue(text[p + i]);
      p += kAddressRecordLength;
      const uint32_t words = p;
      while (p < length && text[p] != '@') ++p;
      // Four digits make a word of two bytes; a trailing partial word is dropped, so 10 digits
      // give 2 words, 4 bytes.
      spans_.push_back({address, text + words, (p - words) / 4 * 2});
    }
    // Byte's binary search depends on this ordering.
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.address < b.address; });
  }

  // The byte at address, or -1 when the image leaves it unprogrammed.
  int Byte(uint32_t address) const {
    // The first span starting above address is found; only the span just before it can hold the
    // address.
    auto after = std::upper_bound(spans_.begin(), spans_.end(), address,
                                  [](uint32_t a, const Span& s) { return a < s.address; });
    if (after == spans_.begin()) return -1;
    const Span& s = *(after - 1);
    // An address past that span's end lies in a gap between sections.
    if (address - s.address >= s.bytes) return -1;
    return static_cast<int>(ByteOf(s, address - s.address));
  }

  // Sum of the bytes the instrument holds in [begin, end) once the image is
  // programmed into erased flash, the loader's area left out.
  uint32_t CodeSum(uint64_t begin, uint64_t end) const {
    uint64_t sum = 0;
    uint64_t programmed = 0;
    for (const Span& s : spans_) {
      const uint64_t from = std::max<uint64_t>(begin, s.address);
      const uint64_t to = std::min<uint64_t>(end, uint64_t{s.address} + s.bytes);
      for (uint64_t a = from; a < to; ++a) {
        if (Protected(a)) continue;
        sum += ByteOf(s, static_cast<uint32_t>(a - s.address));
        ++programmed;
      }
    }
    // Overlap of [begin, end) with the loader's area, e.g. begin 0x8018 and end 0x10000 give
    // 0x10000 - 0xFA00 = 0x600 bytes.
    const uint64_t protectedBytes =
        end > kProtectedStart && begin <= kProtectedEnd
            ? std::min<uint64_t>(end, uint64_t{kProtectedEnd} + 1) - std::max<uint64_t>(begin, kProtectedStart)
            : 0;
    // Every byte in the range that is neither protected nor programmed adds 0xFF, as erased flash
    // does; the caller keeps the low 16 bits.
    sum += kUnprogrammed * (end - begin - protectedBytes - programmed);
    return static_cast<uint32_t>(sum);
  }

 private:
  struct Span {
    uint32_t address;
    const char* words;  // four digits a word, high byte first
    uint32_t bytes;
  };

  static bool Protected(uint64_t address) { return address >= kProtectedStart && address <= kProtectedEnd; }

  // A word's low byte lies at the even address.
  static uint32_t ByteOf(const Span& s, uint32_t offset) {
    const char* word = s.words + offset / 2 * 4;
    // Word "1234" gives 0x34 at offset 0 and 0x12 at offset 1.
    const char* digits = offset % 2 == 0 ? word + 2 : word;
    return HexValue(digits[0]) << 4 | HexValue(digits[1]);
  }

  std::vector<Span> spans_;
};

std::string Hex5(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%05X", value);
  return text;
}

std::string VersionText(int32_t version) {
  char text[24];
  std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(version / 100), static_cast<int>(version % 100));
  return text;
}

int32_t Refuse(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what;
  return kBSLInvalidFile;
}

// The flash starts of all models, lowest first, each once.
std::vector<uint32_t> FlashStarts() {
  std::vector<uint32_t> starts;
  // Code 0 is left out; it is the value DeriveImageName gives for no known model.
  for (int code = 1; code < kInstrumentTypeCount; ++code) starts.push_back(InstrumentModelOf(code).flashStart);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

}  // namespace

int32_t BSLReadImageClaim(const FirmwareImage& image, ImageClaim* claim, std::string* why) {
  const ImageMemory memory(image);
  for (uint32_t start : FlashStarts()) {
    uint32_t i = 0;
    while (i < kMagicBytes && memory.Byte(start + i) == static_cast<unsigned char>(kMagic[i])) ++i;
    // No magic at this start is not an error; the next start is tried.
    if (i < kMagicBytes) continue;

    uint8_t d[kDescriptorBytes];
    for (i = 0; i < kDescriptorBytes; ++i) {
      const int byte = memory.Byte(start + i);
      // Once the magic has matched, a gap inside the descriptor refuses the image instead of
      // counting as no claim.
      if (byte < 0) return Refuse(why, "its identification at " + Hex5(start) + " is cut short");
      d[i] = static_cast<uint8_t>(byte);
    }
    ImageClaim found;
    found.present = true;
    found.address = start;
    // found.model starts zeroed, so the copy stays terminated; non-printable bytes show as '?'.
    for (i = 0; i < kClaimedModelCapacity && d[kModelAt + i] != 0; ++i) {
      const uint8_t c = d[kModelAt + i];
      found.model[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    found.version = d[kVersionAt] | d[kVersionAt + 1] << 8;
    const auto checksum = static_cast<uint32_t>(d[kChecksumAt] | d[kChecksumAt + 1] << 8);
    const uint32_t length = static_cast<uint32_t>(d[kLengthAt]) | static_cast<uint32_t>(d[kLengthAt + 1]) << 8 |
                            static_cast<uint32_t>(d[kLengthAt + 2]) << 16 | static_cast<uint32_t>(d[kLengthAt + 3]) << 24;
    const uint64_t end = uint64_t{start} + length;
    // The length counts from the flash start, so it must at least cover the descriptor and must
    // end by 0x100000.
    if (length < kDescriptorBytes || end > kMemoryEnd) {
      return Refuse(why, "its identification at " + Hex5(start) + " gives a code length of " + std::to_string(length) +
                             " bytes, which does not fit the memory");
    }
    // The sum covers the code after the descriptor up to the stated end and is compared modulo
    // 65536.
    if ((memory.CodeSum(uint64_t{start} + kDescriptorBytes, end) & 0xFFFF) != checksum) {
      return Refuse(why, "its code does not match the checksum of its identification \"" + ImageClaimText(found) +
                             "\" (a line of the file is missing or changed)");
    }
    *claim = found;
    // The first flash start carrying a valid descriptor decides; later starts are not probed.
    return 1;
  }
  *claim = ImageClaim{};
  return 0;
}

std::string ImageClaimText(const ImageClaim& claim) { return std::string(claim.model) + " " + VersionText(claim.version); }

int32_t BSLImageClaimAgrees(const ImageClaim& claim, int typeCode, int32_t version, std::string* why) {
  if (!claim.present) return 1;
  // A claim never agrees when the name gives no model (type code 0).
  if (typeCode != 0 && TypeCodeForPrefix(claim.model) == typeCode && claim.version == version) return 1;
  if (why != nullptr) {
    *why = "its firmware identifies itself as \"" + ImageClaimText(claim) + "\", " +
           (typeCode == 0 ? std::string("and its name names no model")
                          : "not as \"" + std::string(InstrumentModelOf(typeCode).prefix) + " " + VersionText(version) + "\"");
  }
  return kBSLImageOtherModel;
}
