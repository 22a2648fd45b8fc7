#include "ti_txt_reader.h"

#include <array>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kLoaderAreaEnd = 0xFDFF;  // sections from 0xFA00 below this belong to the loader
constexpr uint32_t kVectorSectionEnd = 0xFFFE;
constexpr uint32_t kPaddedGroupSlack = 3;    // digits a padded last word adds
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Upper-case hex digit of each character, or 0 for any other character.
constexpr std::array<char, 256> kDigitOf = [] {
  std::array<char, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<char>(c);
  for (int c = 'A'; c <= 'F'; ++c) {
    table[static_cast<size_t>(c)] = static_cast<char>(c);
    table[static_cast<size_t>(c - 'A' + 'a')] = static_cast<char>(c);
  }
  return table;
}();

char DigitOf(char c) { return kDigitOf[static_cast<unsigned char>(c)]; }

uint32_t ValueOf(char digit) {
  return digit <= '9' ? static_cast<uint32_t>(digit - '0') : static_cast<uint32_t>(digit - 'A' + 10);
}

// The address after "@": blanks, an optional "0x", then one or more hex
// digits. False when there are none or the value does not fit the five-digit
// record. "@0x1100" is 0x1100, as tools that print a C prefix mean it.
bool ParseAddress(const char* p, const char* end, uint32_t* address) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitOf(p[2]) != 0) p += 2;
  uint32_t value = 0;
  bool any = false;
  for (; p < end && DigitOf(*p) != 0; ++p) {
    value = value * 16 + ValueOf(DigitOf(*p));
    if (value > kHighestImageAddress) return false;
    any = true;
  }
  *address = value;
  return any;
}

char* PutAddressRecord(char* out, uint32_t address) {
  *out++ = '@';
  for (int shift = 16; shift >= 0; shift -= 4) *out++ = kHexDigits[(address >> shift) & 0xF];
  return out;
}

// Bytes come low byte first; a word is written most significant digit first.
char* PutWord(char* out, const char* group) {
  out[0] = group[2];
  out[1] = group[3];
  out[2] = group[0];
  out[3] = group[1];
  return out + 4;
}

// Gathers the hex digits of [p, end) four at a time (one word) and hands each
// word to take, which may refuse it. The digits left over stay at the front of
// group; returns how many there are, or -1 when take refused a word.
template <typename Take>
int GatherWords(const char* p, const char* end, char (&group)[4], Take take) {
  int have = 0;
  for (; p < end; ++p) {
    const char digit = DigitOf(*p);
    if (digit == 0) continue;
    group[have++] = digit;
    if (have == 4) {
      if (!take(group)) return -1;
      have = 0;
    }
  }
  return have;
}

char* PutCode(char* out, const char* p, const char* end) {
  char group[4];
  int have = GatherWords(p, end, group, [&out](const char* word) {
    out = PutWord(out, word);
    return true;
  });
  if (have > 0) {
    while (have < 4) group[have++] = 'F';
    out = PutWord(out, group);
  }
  return out;
}

bool PutVectors(uint32_t* vectors, uint32_t entry, const char* p, const char* end) {
  char group[4];
  return GatherWords(p, end, group, [&](const char* word) {
           if (entry >= static_cast<uint32_t>(kVectorCount)) return false;
           vectors[entry++] = ValueOf(word[2]) << 12 | ValueOf(word[3]) << 8 | ValueOf(word[0]) << 4 |
                              ValueOf(word[1]);
           return true;
         }) == 0;
}

}  // namespace

TITextVerdict TITextConvert(const char* input, size_t size, TITextImage* image) {
  if (size == 0 || input[0] != '@') return TITextVerdict::kNotTIText;
  const char* const last = input + size;
  const auto* q = static_cast<const char*>(std::memchr(input, 'q', size));
  if (q == nullptr) return TITextVerdict::kNotTIText;
  if (size > kMaxTITextSize) return TITextVerdict::kInvalid;

  // Each section turns into at most a six-character record, its digits and
  // the padding of a last word; record plus padding outweigh the "@" by 8.
  size_t sections = 0;
  for (const char* p = input; p < q;) {
    const auto* at = static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(q - p)));
    if (at == nullptr) break;
    ++sections;
    p = at + 1;
  }
  const size_t capacity =
      static_cast<size_t>(q - input) + sections * (kAddressRecordLength - 1 + kPaddedGroupSlack) + 1;
  std::unique_ptr<char[]> text(new (std::nothrow) char[capacity]);
  if (text == nullptr) return TITextVerdict::kNoMemory;

  uint32_t vectors[kVectorCount];
  for (uint32_t& v : vectors) v = 0xFFFF;
  bool sawVectors = false;
  bool sawCode = false;
  char* out = text.get();
  // The line feed that ends the current address line. Sections without one of
  // their own share the next; searching again from every "@" would read a file
  // of address records without line ends once per record.
  const char* lineFeed = nullptr;

  for (const char* at = input; at < q;) {
    const auto* next = static_cast<const char*>(std::memchr(at + 1, '@', static_cast<size_t>(q - at - 1)));
    const char* sectionEnd = next != nullptr ? next : q;
    uint32_t address = 0;
    if (!ParseAddress(at + 1, sectionEnd, &address)) return TITextVerdict::kInvalid;
    if (lineFeed == nullptr || lineFeed < at) {
      lineFeed = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(last - at)));
      if (lineFeed == nullptr) return TITextVerdict::kInvalid;
    }
    // A line feed beyond the section leaves the section without data.
    const char* data = lineFeed + 1 < sectionEnd ? lineFeed + 1 : sectionEnd;

    if (address >= kVectorTableAddress && address <= kVectorSectionEnd) {
      sawVectors = true;
      if (!PutVectors(vectors, (address - kVectorTableAddress) / 2, data, sectionEnd)) {
        return TITextVerdict::kInvalid;
      }
    } else if (address < kProtectedStart || address >= kLoaderAreaEnd) {
      out = PutAddressRecord(out, address);
      char* const words = out;
      out = PutCode(out, data, sectionEnd);
      sawCode = sawCode || out != words;
    }
    at = sectionEnd;
  }
  // Without code there is nothing to send; taking such a file would let an
  // update erase the instrument and then have nothing to program. Address
  // records without a word are no code either.
  if (!sawVectors || !sawCode) return TITextVerdict::kInvalid;

  *out = '\0';
  image->text = std::move(text);
  image->length = static_cast<uint32_t>(out - image->text.get());
  std::memcpy(image->vectors, vectors, sizeof vectors);
  return TITextVerdict::kConverted;
}
