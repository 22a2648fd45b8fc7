#include "ti_txt_reader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kLoaderAreaEnd = 0xFDFF;  // sections from 0xFA00 below this belong to the loader
constexpr uint32_t kVectorSectionEnd = 0xFFFE;
constexpr uint32_t kPaddingSlack = 2;        // the "FF" that pads an odd last byte to a word
constexpr uint32_t kMemoryBytes = kHighestImageAddress + 1;
constexpr uint32_t kBitsPerWord = 64;
constexpr size_t kShownCharacters = 12;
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The start of [p, end) as a message can quote it.
std::string Shown(const char* p, const char* end) {
  std::string text;
  for (; p < end && text.size() < kShownCharacters; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  if (p < end) text += "...";
  return text;
}

std::string Hex5(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%05X", value);
  return text;
}

std::string LineText(uint32_t line) { return "line " + std::to_string(line); }

enum class SectionKind { kCode, kVectors, kLoaderArea };

struct Section {
  uint32_t address = 0;
  uint32_t bytes = 0;
  uint32_t line = 0;  // of its address
  bool padded = false;  // its last byte is the "FF" that fills out an odd one
};

// Takes the input line by line and writes the image text as it goes.
class Converter {
 public:
  Converter(char* out, Section* sections, uint64_t* covered, std::string* why)
      : out_(out), sections_(sections), covered_(covered), why_(why) {
    for (uint32_t& v : vectors_) v = 0xFFFF;
  }

  // One line without its line feed; false when it makes the input invalid.
  bool Line(const char* p, const char* end) {
    ++line_;
    while (p < end && IsBlank(*p)) ++p;
    if (p == end) {
      // Blank: nothing more of its section may follow.
      if (inSection_ && shortLine_ == 0) {
        shortLine_ = line_;
        shortBytes_ = 0;
      }
      return true;
    }
    if (*p == '@') return Address(p, end);
    return Data(p, end);
  }

  // Ends the last section; false when the input as a whole is invalid.
  bool Finish() {
    if (!EndSection()) return false;
    if (!sawVectors_) return Refuse("it has no vector section (@FFE0 to @FFFE)");
    // The instrument would never start it: its loader keeps control. This is
    // what a lost line of a vector table shows as.
    if (vectors_[kVectorCount - 1] == 0xFFFF) return Refuse("it sets no reset vector (at FFFE)");
    // Without code there is nothing to send; taking such a file would let an
    // update erase the instrument and then have nothing to program.
    if (!sawCode_) return Refuse("it has no code outside the loader's area");
    return true;
  }

  char* End() const { return out_; }
  const uint32_t* Vectors() const { return vectors_; }

 private:
  bool Refuse(const std::string& what) {
    if (why_ != nullptr) *why_ = what;
    return false;
  }

  // "@", blanks, an optional "0x", hex digits within 0xFFFFF, blanks.
  // "@0x1100" is 0x1100, as tools that print a C prefix mean it.
  bool Address(const char* at, const char* end) {
    if (!EndSection()) return false;
    const char* p = at + 1;
    while (p < end && IsBlank(*p)) ++p;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitOf(p[2]) != 0) p += 2;
    uint32_t address = 0;
    bool any = false;
    for (; p < end && DigitOf(*p) != 0; ++p) {
      address = address * 16 + ValueOf(DigitOf(*p));
      if (address > kHighestImageAddress) {
        return Refuse(LineText(line_) + ": the address \"" + Shown(at, end) + "\" lies above FFFFF");
      }
      any = true;
    }
    while (p < end && IsBlank(*p)) ++p;
    if (!any || p != end) {
      return Refuse(LineText(line_) + ": \"" + Shown(at, end) + "\" is not an address (\"@\" and hex digits)");
    }

    inSection_ = true;
    address_ = address;
    bytes_ = 0;
    sectionLine_ = line_;
    shortLine_ = 0;
    if (address >= kVectorTableAddress && address <= kVectorSectionEnd) {
      kind_ = SectionKind::kVectors;
      sawVectors_ = true;
      entry_ = (address - kVectorTableAddress) / 2;
    } else if (address >= kProtectedStart && address < kLoaderAreaEnd) {
      kind_ = SectionKind::kLoaderArea;
    } else {
      kind_ = SectionKind::kCode;
      *out_++ = '@';
      for (int shift = 16; shift >= 0; shift -= 4) *out_++ = kHexDigits[(address >> shift) & 0xF];
      words_ = out_;
    }
    return true;
  }

  // Bytes of two hex digits, separated by blanks, at most 16; a line of fewer
  // ends its section.
  bool Data(const char* p, const char* end) {
    if (shortLine_ != 0) {
      return Refuse(LineText(shortLine_) +
                    (shortBytes_ == 0 ? " is blank" : " holds " + std::to_string(shortBytes_) + " bytes") +
                    ", but " + LineText(line_) + " goes on with its section: only the last line of a section may "
                    "hold fewer than " + std::to_string(kTITextBytesPerLine));
    }
    uint32_t count = 0;
    while (p < end) {
      const char* token = p;
      while (p < end && !IsBlank(*p)) ++p;
      if (p - token != 2 || DigitOf(token[0]) == 0 || DigitOf(token[1]) == 0) {
        return Refuse(LineText(line_) + ": \"" + Shown(token, p) + "\" is not a byte (two hex digits)");
      }
      if (++count > kTITextBytesPerLine) {
        return Refuse(LineText(line_) + " holds more than " + std::to_string(kTITextBytesPerLine) + " bytes");
      }
      if (!Byte(DigitOf(token[0]), DigitOf(token[1]))) return false;
      while (p < end && IsBlank(*p)) ++p;
    }
    if (count < kTITextBytesPerLine) {
      shortLine_ = line_;
      shortBytes_ = count;
    }
    return true;
  }

  // Bytes come low byte first; a word is written most significant digit first.
  bool Byte(char high, char low) {
    if (!Fill(address_ + bytes_)) return false;
    const bool second = bytes_ % 2 == 1;
    ++bytes_;
    if (!second) {
      pending_[0] = high;
      pending_[1] = low;
      return true;
    }
    if (kind_ == SectionKind::kCode) {
      out_[0] = high;
      out_[1] = low;
      out_[2] = pending_[0];
      out_[3] = pending_[1];
      out_ += 4;
    } else if (kind_ == SectionKind::kVectors) {
      if (entry_ >= static_cast<uint32_t>(kVectorCount)) {
        return Refuse(LineText(line_) + ": the vectors run past FFFE");
      }
      vectors_[entry_++] = ValueOf(high) << 12 | ValueOf(low) << 8 | ValueOf(pending_[0]) << 4 | ValueOf(pending_[1]);
    }
    return true;
  }

  // Marks one byte of memory as the current section's.
  bool Fill(uint32_t at) {
    if (at > kHighestImageAddress) {
      return Refuse(LineText(line_) + ": the section of " + LineText(sectionLine_) + " runs past FFFFF");
    }
    uint64_t& word = covered_[at / kBitsPerWord];
    const uint64_t bit = uint64_t{1} << (at % kBitsPerWord);
    if ((word & bit) != 0) return Overlap(at);
    word |= bit;
    return true;
  }

  bool Overlap(uint32_t at) {
    for (uint32_t i = 0; i < sectionCount_; ++i) {
      const Section& s = sections_[i];
      if (s.address <= at && at - s.address < s.bytes) {
        const bool byPadding = padding_ || (s.padded && at - s.address == s.bytes - 1);
        return Refuse("the sections of " + LineText(s.line) + " (@" + Hex5(s.address) + ") and " +
                      LineText(sectionLine_) + " (@" + Hex5(address_) + ") overlap at " + Hex5(at) +
                      (byPadding ? ", where an odd last byte is filled out to a word with FF" : ""));
      }
    }
    return Refuse(LineText(line_) + ": its section overlaps another at " + Hex5(at));
  }

  bool EndSection() {
    if (!inSection_) return true;
    inSection_ = false;
    if (bytes_ % 2 == 1) {
      if (kind_ == SectionKind::kVectors) {
        return Refuse("the vector section of " + LineText(sectionLine_) + " ends in half a word");
      }
      if (kind_ == SectionKind::kCode) {
        // The padding is written too, so it must not land on another section.
        if (address_ + bytes_ > kHighestImageAddress) {
          return Refuse("the section of " + LineText(sectionLine_) + " ends in half a word at FFFFF");
        }
        padding_ = true;
        if (!Fill(address_ + bytes_)) return false;
        ++bytes_;
        out_[0] = 'F';
        out_[1] = 'F';
        out_[2] = pending_[0];
        out_[3] = pending_[1];
        out_ += 4;
      }
    }
    // Address records without a word are no code.
    if (kind_ == SectionKind::kCode && out_ != words_) sawCode_ = true;
    sections_[sectionCount_++] = {address_, bytes_, sectionLine_, padding_};
    padding_ = false;
    return true;
  }

  char* out_;
  char* words_ = nullptr;  // where the current code section's words begin
  Section* sections_;      // the sections ended so far, for naming an overlap
  uint32_t sectionCount_ = 0;
  uint64_t* covered_;      // a bit per address that a section has filled
  std::string* why_;
  uint32_t vectors_[kVectorCount];
  bool sawVectors_ = false;
  bool sawCode_ = false;

  uint32_t line_ = 0;
  bool inSection_ = false;
  bool padding_ = false;  // the current section's last byte is padding
  SectionKind kind_ = SectionKind::kCode;
  uint32_t address_ = 0;
  uint32_t bytes_ = 0;  // of the current section so far
  uint32_t sectionLine_ = 0;
  uint32_t entry_ = 0;  // the next vector entry
  char pending_[2] = {};  // the first byte of a word whose second has not come
  // A line of the current section that holds fewer than 16 bytes (0: none).
  uint32_t shortLine_ = 0;
  uint32_t shortBytes_ = 0;
};

}  // namespace

TITextVerdict TITextConvert(const char* input, size_t size, TITextImage* image, std::string* why) {
  if (size == 0 || input[0] != '@') return TITextVerdict::kNotTIText;
  const char* const last = input + size;
  const auto* q = static_cast<const char*>(std::memchr(input, 'q', size));
  if (q == nullptr) return TITextVerdict::kNotTIText;
  if (size > kMaxTITextSize) {
    if (why != nullptr) *why = "it is larger than " + std::to_string(kMaxTITextSize >> 20) + " MiB";
    return TITextVerdict::kInvalid;
  }

  // Each section turns into a six-character record, its digits and the
  // padding of an odd last byte; record and padding outweigh its "@" by 7.
  size_t sections = 0;
  for (const char* p = input; p < q;) {
    const auto* at = static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(q - p)));
    if (at == nullptr) break;
    ++sections;
    p = at + 1;
  }
  const size_t capacity =
      static_cast<size_t>(q - input) + sections * (kAddressRecordLength - 1 + kPaddingSlack) + 1;
  std::unique_ptr<char[]> text(new (std::nothrow) char[capacity]);
  std::unique_ptr<Section[]> ended(new (std::nothrow) Section[sections]);
  std::unique_ptr<uint64_t[]> covered(new (std::nothrow) uint64_t[kMemoryBytes / kBitsPerWord]());
  if (text == nullptr || ended == nullptr || covered == nullptr) return TITextVerdict::kNoMemory;

  Converter converter(text.get(), ended.get(), covered.get(), why);
  // The line of the first "q" is the last one read: it ends the data or is invalid.
  for (const char* line = input; line <= q;) {
    const auto* lineFeed = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(last - line)));
    const char* end = lineFeed != nullptr ? lineFeed : last;
    if (line <= q && q < end) {
      // The first "q" ends the data when it starts its line; anywhere else it
      // makes its line invalid, which Line finds.
      const char* p = line;
      while (p < q && IsBlank(*p)) ++p;
      if (p == q) break;
    }
    if (!converter.Line(line, end)) return TITextVerdict::kInvalid;
    line = end + 1;
  }
  if (!converter.Finish()) return TITextVerdict::kInvalid;

  char* const out = converter.End();
  *out = '\0';
  image->text = std::move(text);
  image->length = static_cast<uint32_t>(out - image->text.get());
  std::memcpy(image->vectors, converter.Vectors(), sizeof image->vectors);
  return TITextVerdict::kConverted;
}
