/*
 * Turns recipe lines into synthetic firmware images written as TI-TXT text, and makes texts of a
 * chosen size that stress the reader. ParseRecipes yields FirmwareRecipe values. BuildFirmware
 * checks each recipe's segments against its model's row and fills them with bytes from a generator
 * seeded by the recipe. It then writes the descriptor with its checksum and, when a text sum is
 * asked for, retunes the filler so that TextSum reaches it without moving the checksum. The result
 * is formatted by FormatTIText and must pass back through TITextConvert. The checksum is stored
 * before tuning, because tuning only keeps the filler's byte sum fixed modulo 65536.
 */
#include "firmware_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "instrument_models.h"
#include "ti_txt_reader.h"

namespace {

constexpr uint32_t kMemorySize = 0x100000;
constexpr uint32_t kLoaderArea = 0xFA00;     // from here to 0xFDFF the loader's code
constexpr uint32_t kLoaderAreaEnd = 0xFE00;
constexpr uint32_t kVectorTable = 0xFFE0;
constexpr uint32_t kTopOfPage = 0x10000;
constexpr uint32_t kCodeBytes = 4096;        // code-like content before the filler
constexpr uint32_t kVectorSpacing = 16;
constexpr uint32_t kBytesPerLine = 16;
constexpr uint32_t kModelCapacity = 8;
constexpr uint16_t kInverseOf15 = 0xEEEF;    // 15 * 0xEEEF = 1 modulo 65536
constexpr int kDigitsPerByteLow = 96;        // "00"

// xorshift64*, seeded from the recipe so that every build is identical.
class Noise {
 public:
  // Each seed character is folded in by xor and multiply, so equal recipes give equal byte
  // streams, and any change in file name, model or version changes them.
  explicit Noise(const std::string& seed) {
    for (char c : seed) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  }
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // The top 8 bits of the output.
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

 private:
  uint64_t state_ = 0xCBF29CE484222325ull;
};

int CharOf(uint32_t nibble) { return nibble < 10 ? '0' + static_cast<int>(nibble) : 'A' + static_cast<int>(nibble) - 10; }
// The sum of the two hex digits' character codes, not a character. For example 0x3A gives '3' +
// 'A' = 51 + 65 = 116, and 0xFF gives 140.
int CharsOf(uint8_t byte) { return CharOf(byte >> 4) + CharOf(byte & 0xF); }

// This covers 0xFA00..0xFFFF, so it takes in the bytes past the loader's code and the vector table
// as well.
bool InLoaderArea(uint32_t address) { return address >= kLoaderArea && address <= 0xFFFF; }

// Character sum of the engine's text form: a record per segment, two digits
// per byte, an odd last byte padded with "FF".
int64_t TextSum(const FirmwareBuild& build) {
  // Only '@', five address digits and the byte digits count; spaces, line ends and the vector
  // table add nothing. A segment at 0x1100 holding 01 02 gives "@01100" = 306, plus 97 and 98,
  // making 501.
  int64_t sum = 0;
  for (const FirmwareSegment& segment : build.segments) {
    char record[8];
    std::snprintf(record, sizeof record, "@%05X", segment.address);
    for (const char* c = record; *c != '\0'; ++c) sum += *c;
    for (uint8_t b : segment.bytes) sum += CharsOf(b);
    if (segment.bytes.size() % 2 != 0) sum += CharsOf(0xFF);
  }
  return sum;
}

std::vector<uint8_t> Memory(const FirmwareBuild& build) {
  // Unset memory reads as 0xFF. The copy relies on CheckLayout having kept every segment below
  // kMemorySize.
  std::vector<uint8_t> memory(kMemorySize, 0xFF);
  for (const FirmwareSegment& segment : build.segments) {
    std::copy(segment.bytes.begin(), segment.bytes.end(), memory.begin() + segment.address);
  }
  return memory;
}

void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
  // Low byte first: 0x1234 over 2 bytes is stored as 34 12.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool CheckLayout(const FirmwareRecipe& recipe, const InstrumentModel& row, std::string* error) {
  // No segment may begin below flashStart and none may overlap, so a first recipe segment at
  // flashStart is also the lowest. It becomes segments[0] once BuildFirmware sorts them.
  if (recipe.segments.empty() || recipe.segments[0].first != row.flashStart) {
    *error = "the first segment must start at the model's flash start";
    return false;
  }
  // The descriptor plus 16 targets 16 bytes apart: the highest vector target lies kDescriptorSize
  // + 240 bytes in.
  if (recipe.segments[0].second < kDescriptorSize + kVectorSpacing * 16) {
    *error = "the first segment is too short for the descriptor and the vector targets";
    return false;
  }
  std::vector<std::pair<uint32_t, uint32_t>> sorted = recipe.segments;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    const uint64_t begin = sorted[i].first, end = begin + sorted[i].second;
    // A segment wholly between the loader's end and the vector table may lie past flashEnd; any
    // other segment must end within the model's flash.
    const bool protectedTail = begin >= kLoaderAreaEnd && end <= kVectorTable;
    // Ends are 64-bit so that address + length cannot wrap. Anything reaching 0xFFE0..0xFFFF is
    // refused because FormatTIText writes the vector table there itself. A segment such as
    // 0xFD00:0x200 is refused for touching the loader's area 0xFA00..0xFDFF.
    if (sorted[i].second == 0 || end > kMemorySize || begin < row.flashStart ||
        (!protectedTail && end > static_cast<uint64_t>(row.flashEnd) + 1) ||
        (begin < kLoaderAreaEnd && end > kLoaderArea) || (begin < kTopOfPage && end > kVectorTable) ||
        (i > 0 && begin < static_cast<uint64_t>(sorted[i - 1].first) + sorted[i - 1].second)) {
      char where[48];
      std::snprintf(where, sizeof where, "segment %X:%u", sorted[i].first, sorted[i].second);
      *error = std::string(where) + " lies outside the model's flash, in the loader's area or over another";
      return false;
    }
  }
  return true;
}

// Spreads total over n digits of 0..9 with some texture; total <= 9n.
std::vector<uint32_t> SpreadDigits(uint64_t total, size_t n, Noise* noise) {
  // Even start: 23 over 5 digits gives 4 each, and the first 3 get one more, 5 5 5 4 4. The moves
  // that follow shift single units between digits, so the total stays the same and every digit
  // stays within 0..9.
  std::vector<uint32_t> digits(n, static_cast<uint32_t>(total / n));
  for (size_t i = 0; i < total % n; ++i) ++digits[i];
  for (size_t k = 0; k < 2 * n; ++k) {
    size_t i = noise->Below(static_cast<uint32_t>(n)), j = noise->Below(static_cast<uint32_t>(n));
    if (i != j && digits[i] < 9 && digits[j] > 0) {
      ++digits[i];
      --digits[j];
    }
  }
  return digits;
}

// Rewrites the filler with decimal-looking bytes (both nibbles 0..9) so that
// the text reaches target while the filler's byte sum, and so the descriptor
// checksum already stored, stays as it is. Filler bytes hh:ll contribute
// 96 + h + l characters and 16h + l to the byte sum; with A = sum of all
// nibbles and H = sum of high nibbles, the byte sum is 15H + A, so H is fixed
// modulo 65536 by the checksum and A by the target.
bool TuneFiller(FirmwareBuild* build, size_t fillerStart, int64_t target, Noise* noise,
                std::string* error) {
  std::vector<uint8_t>& bytes = build->segments[0].bytes;
  // The filler runs from fillerStart to the end of the first segment.
  const size_t n = bytes.size() - fillerStart;
  int64_t nibbles = 0;
  uint32_t byteSum = 0;
  for (size_t i = fillerStart; i < bytes.size(); ++i) {
    nibbles += (bytes[i] >> 4) + (bytes[i] & 0xF);
    byteSum += bytes[i];
    // BuildFirmware sets the filler to 0x55 beforehand, which passes this check.
    if ((bytes[i] >> 4) > 9 || (bytes[i] & 0xF) > 9) {
      *error = "filler must start out decimal";
      return false;
    }
  }
  // For a decimal byte CharsOf is 96 + h + l, and the 96 is fixed. So the nibble total A must
  // change by exactly the text sum's shortfall.
  const int64_t wanted = nibbles + (target - TextSum(*build));
  // H and L = A - H each lie within 0..9n, which bounds H to max(0, A - 9n)..min(9n, A).
  const int64_t lowest = std::max<int64_t>(0, wanted - 9 * static_cast<int64_t>(n));
  const int64_t highest = std::min<int64_t>(9 * static_cast<int64_t>(n), wanted);
  // The byte sum must keep 15H + A modulo 65536, so 15H is congruent to byteSum - A. Multiplying
  // by the inverse of 15 gives H modulo 65536. For example, a difference of 30 gives H congruent
  // to 2.
  const uint32_t difference = static_cast<uint16_t>(byteSum - static_cast<uint32_t>(wanted));
  const int64_t residue = static_cast<uint16_t>(difference * kInverseOf15);
  // The candidate for H nearest to half of A, then the nearest one in range.
  int64_t high = residue + ((wanted / 2 - residue) / 0x10000) * 0x10000;
  while (high < lowest) high += 0x10000;
  while (high - 0x10000 >= lowest && high > highest) high -= 0x10000;
  // A negative A, or a congruence class with no member in range, cannot be reached.
  if (wanted < 0 || high > highest) {
    *error = "the text sum cannot be reached with this much filler";
    return false;
  }
  const std::vector<uint32_t> highs = SpreadDigits(static_cast<uint64_t>(high), n, noise);
  const std::vector<uint32_t> lows = SpreadDigits(static_cast<uint64_t>(wanted - high), n, noise);
  // Each byte takes a high digit from one spread and a low digit from the other, so it stays
  // decimal. H and A come out exactly as solved.
  for (size_t i = 0; i < n; ++i) bytes[fillerStart + i] = static_cast<uint8_t>(highs[i] << 4 | lows[i]);
  return true;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool ParseNumber(const std::string& text, uint64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoull(text.c_str(), &end, 0);
  return *end == '\0';
}

}  // namespace

uint16_t DescriptorChecksum(const std::vector<uint8_t>& memory, uint32_t start, uint32_t length) {
  uint32_t sum = 0;
  // The descriptor itself is skipped, so the checksum it stores has no effect on the sum. Only the
  // low 16 bits are kept.
  for (uint32_t a = start + kDescriptorSize; a < start + length && a < memory.size(); ++a) {
    if (!InLoaderArea(a)) sum += memory[a];
  }
  return static_cast<uint16_t>(sum);
}

// Each line holds fields split by ';': file name, model, version, space-separated address:length
// segments, and an optional text sum. Blank lines and lines starting with '#' are skipped, and the
// first bad line stops the parse with its number.
bool ParseRecipes(const std::string& text, std::vector<FirmwareRecipe>* recipes, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ';');) fields.push_back(Trim(field));
    FirmwareRecipe recipe;
    uint64_t version = 0, sum = 0;
    bool good = (fields.size() == 4 || fields.size() == 5) && ParseNumber(fields[2], &version);
    if (good) {
      recipe.fileName = fields[0];
      recipe.model = fields[1];
      recipe.version = static_cast<uint32_t>(version);
      std::istringstream segments(fields[3]);
      for (std::string segment; good && segments >> segment;) {
        const size_t colon = segment.find(':');
        uint64_t address = 0, length = 0;
        good = colon != std::string::npos && ParseNumber(segment.substr(0, colon), &address) &&
               ParseNumber(segment.substr(colon + 1), &length) && address < kMemorySize &&
               length <= kMemorySize;
        // Only address and length are bounded here; where a segment may lie is left to
        // CheckLayout. A bad segment is still stored, but it ends the line as malformed.
        recipe.segments.emplace_back(static_cast<uint32_t>(address), static_cast<uint32_t>(length));
      }
      if (good && fields.size() == 5) {
        good = ParseNumber(fields[4], &sum);
        // Without a fifth field textSum keeps its default, and BuildFirmware tunes only when
        // textSum is not negative.
        recipe.textSum = static_cast<int64_t>(sum);
      }
    }
    if (!good) {
      *error = "recipe line " + std::to_string(number) + " is malformed";
      return false;
    }
    recipes->push_back(recipe);
  }
  return true;
}

bool BuildFirmware(const FirmwareRecipe& recipe, FirmwareBuild* build, std::string* error) {
  const int8_t type = TypeCodeForPrefix(recipe.model.c_str());
  // The model has to fit the descriptor's 8 bytes at offset 8, and the version its 2 bytes at
  // offset 16.
  if (type == 0 || recipe.model.size() > kModelCapacity || recipe.version > 0xFFFF) {
    *error = "unknown model or version out of range";
    return false;
  }
  const InstrumentModel& row = InstrumentModelOf(type);
  if (!CheckLayout(recipe, row, error)) return false;

  Noise noise(recipe.fileName + recipe.model + std::to_string(recipe.version));
  char banner[40];
  // Version 105 reads as 1.05.
  std::snprintf(banner, sizeof banner, "Morvane %s %u.%02u", recipe.model.c_str(), recipe.version / 100,
                recipe.version % 100);
  *build = FirmwareBuild{};
  uint32_t codeEnd = row.flashStart;
  for (const auto& [address, length] : recipe.segments) {
    FirmwareSegment segment{address, std::vector<uint8_t>(length)};
    // Segments in the loader's area hold the banner padded with zeros; all other segments get
    // generated bytes and push codeEnd up to their end.
    if (InLoaderArea(address)) {
      // The identification string the firmware keeps beside its vectors.
      for (uint32_t i = 0; i < length; ++i) segment.bytes[i] = i < std::strlen(banner) ? static_cast<uint8_t>(banner[i]) : 0;
    } else {
      for (uint8_t& b : segment.bytes) b = noise.Byte();
      codeEnd = std::max(codeEnd, address + length);
    }
    build->segments.push_back(std::move(segment));
  }
  std::sort(build->segments.begin(), build->segments.end(),
            [](const FirmwareSegment& a, const FirmwareSegment& b) { return a.address < b.address; });

  // Reset into the code right after the descriptor, the other vectors to
  // handlers a little further on.
  for (uint32_t i = 0; i < 16; ++i) {
    build->vectors[i] = static_cast<uint16_t>(row.flashStart + kDescriptorSize + (15 - i) * kVectorSpacing);
  }

  std::vector<uint8_t>& first = build->segments[0].bytes;
  // Filler starts after the descriptor and 4096 code bytes. In a shorter segment it starts at the
  // segment's end, so there is none.
  const size_t fillerStart = std::min<size_t>(first.size(), kDescriptorSize + kCodeBytes);
  if (recipe.textSum >= 0) {
    for (size_t i = fillerStart; i < first.size(); ++i) first[i] = 0x55;
  }
  // The length runs from flashStart to the end of the highest segment outside the loader's area.
  const uint32_t length = codeEnd - row.flashStart;
  uint8_t* d = first.data();
  // Descriptor layout: magic at 0, model zero-padded at 8, version at 16, checksum at 18, length
  // at 20.
  std::memset(d, 0, kDescriptorSize);
  std::memcpy(d, kDescriptorMagic, 8);
  std::memcpy(d + 8, recipe.model.data(), recipe.model.size());
  PutLittleEndian(d + 16, recipe.version, 2);
  PutLittleEndian(d + 20, length, 4);
  // This is computed with every other byte in place; since the sum skips the descriptor, storing
  // the checksum next does not change it.
  const uint16_t checksum = DescriptorChecksum(Memory(*build), row.flashStart, length);
  PutLittleEndian(d + 18, checksum, 2);

  if (recipe.textSum >= 0) {
    if (!TuneFiller(build, fillerStart, recipe.textSum, &noise, error)) return false;
    // Tuning must have kept both the checksum and the promised text sum.
    if (DescriptorChecksum(Memory(*build), row.flashStart, length) != checksum ||
        TextSum(*build) != recipe.textSum) {
      *error = "tuning the filler missed its target";
      return false;
    }
  }

  // The engine's own reader must see exactly the text sum promised.
  const std::string text = FormatTIText(*build);
  TITextImage image;
  // The reader has to convert the text, and when a target was set, its own checksum of the
  // converted image must equal it.
  if (TITextConvert(text.data(), text.size(), &image) != TITextVerdict::kConverted ||
      (recipe.textSum >= 0 && ImageTextChecksum(image.text.get(), image.length) != recipe.textSum)) {
    *error = "the reader does not accept the image as built";
    return false;
  }
  return true;
}

std::string FormatTIText(const FirmwareBuild& build) {
  std::string out;
  char line[8];
  auto putBytes = [&](const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%02X", bytes[i]);
      out += line;
      // A line ends after every 16th byte and after the last byte of the block.
      out += (i % kBytesPerLine == kBytesPerLine - 1 || i + 1 == n) ? '\n' : ' ';
    }
  };
  auto putAddress = [&](uint32_t address) {
    // Addresses take four hex digits below 0x10000 and five above.
    std::snprintf(line, sizeof line, address > 0xFFFF ? "@%05X\n" : "@%04X\n", address);
    out += line;
  };
  uint8_t vectorBytes[32];
  for (size_t i = 0; i < 16; ++i) PutLittleEndian(vectorBytes + 2 * i, build.vectors[i], 2);
  bool vectorsDone = false;
  for (const FirmwareSegment& segment : build.segments) {
    // Segments arrive sorted, so the vector table goes in at its address among them, or last if no
    // segment lies above it.
    if (!vectorsDone && segment.address > kVectorTable) {
      putAddress(kVectorTable);
      putBytes(vectorBytes, sizeof vectorBytes);
      vectorsDone = true;
    }
    putAddress(segment.address);
    putBytes(segment.bytes.data(), segment.bytes.size());
  }
  if (!vectorsDone) {
    putAddress(kVectorTable);
    putBytes(vectorBytes, sizeof vectorBytes);
  }
  out += "q\n";
  return out;
}

namespace {

// Repeats unit after head until size bytes less the tail's length, then adds
// the tail.
std::string Fill(const std::string& head, const std::string& unit, const std::string& tail, size_t size) {
  std::string text = head;
  // The result is exactly size bytes when head and tail fit in size. For example, ("", "@1", "q",
  // 7) gives "@1@1@1q".
  text.reserve(size);
  while (text.size() + unit.size() + tail.size() <= size) text += unit;
  text.append(size - text.size() - tail.size(), ' ');
  return text + tail;
}

// Sections of one word each at rising addresses (the vector table's among
// them), as many as fit.
std::string TinySections(size_t size) {
  const std::string tail = "\nq\n";
  std::string text;
  text.reserve(size);
  char section[24];
  for (uint32_t address = 0;; address += 2) {
    const int n = std::snprintf(section, sizeof section, "@%05X\n01 02\n", address);
    // Each section is 13 characters. With size 30, two sections fit, and one blank pads the text
    // to 30 bytes with "\nq\n".
    if (text.size() + static_cast<size_t>(n) + tail.size() > size) break;
    text.append(section, static_cast<size_t>(n));
  }
  text.append(size - text.size() - tail.size(), ' ');
  return text + tail;
}

}  // namespace

std::vector<ReaderStressShape> ReaderStressShapes(size_t size) {
  // The tail sets the vector at 0xFFFE and ends the file.
  const std::string vectors = "\n@FFFE\n00 F0\nq\n";
  // Whole lines of 16 bytes with trailing blanks, so that the data of the
  // largest file still fits the memory above 0x10000.
  const std::string line = "31 40 31 40 31 40 31 40 31 40 31 40 31 40 31 40" + std::string(32, ' ') + "\n";
  // Each shape is exactly size bytes. "one long address" pads the address with leading zeros, so
  // it still means 0x1100 however long it gets.
  return {
      {"records without line ends", Fill("", "@1", vectors, size)},
      {"records without any line end", Fill("", "@1", "q", size)},
      {"tiny sections", TinySections(size)},
      {"empty vector sections", Fill("@1100\n01 02\n", "@FFE0\n", vectors, size)},
      {"blank lines", Fill("@1100\n01 02\n", "\n", vectors, size)},
      {"one section of junk", Fill("@1100\n", "z", vectors, size)},
      {"one long address", Fill("@", "0", "1100\n01 02" + vectors, size)},
      {"one section of data", Fill("@10000\n", line, vectors, size)},
  };
}
