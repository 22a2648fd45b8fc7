/*
 * Reads fields out of instrument answers without sscanf. Each reader skips white space where its
 * scanf pattern would, stops at the terminating zero and bounds every copy. All decimal numbers go
 * through one scanner that is given the allowed range, so ScanInt and ScanLong differ only in
 * their limits. Version lines are read in two steps: ScanVersionFields counts the fields it
 * manages to read, and Complete checks that count and the major number before it folds major,
 * minor and patch into one number.
 */
#include "answer_text.h"

#include <cctype>
#include <cstring>

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching isspace as negative values.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpace(const char* text) {
  while (*text != '\0' && IsSpace(*text)) ++text;
  return text;
}

// Reads one digit like "%1d" (white space skipped first).
bool ScanDigit(const char** cursor, int32_t* digit) {
  const char* p = SkipSpace(*cursor);
  if (!IsDigit(*p)) return false;
  *digit = *p - '0';
  *cursor = p + 1;
  return true;
}

// Decimal number with optional sign; saturates far beyond 64-bit use so
// that huge inputs are refused by the range checks instead of wrapping.
bool ScanDecimal(const char** cursor, int64_t* value, int64_t low, int64_t high) {
  const char* p = SkipSpace(*cursor);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p)) return false;
  // Once the magnitude passes this ceiling, the remaining digits are still consumed but no longer
  // added, so the result can never wrap. The number is then refused whatever range was asked for.
  constexpr int64_t kCeiling = INT64_MAX / 10 - 10;
  int64_t magnitude = 0;
  bool overflow = false;
  for (; IsDigit(*p); ++p) {
    if (magnitude > kCeiling) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * 10 + (*p - '0');
  }
  int64_t result = negative ? -magnitude : magnitude;
  // The range check comes after the sign is applied. "-2147483648" passes for ScanInt, but
  // "2147483648" is refused there even though it fits in 64 bits.
  if (overflow || result < low || result > high) return false;
  *value = result;
  *cursor = p;
  return true;
}

}  // namespace

bool Contains(const char* text, const char* needle) {
  return text != nullptr && std::strstr(text, needle) != nullptr;
}

const char* AfterFirstReturn(const char* text) {
  const char* cr = std::strchr(text, '\r');
  return cr != nullptr ? cr + 1 : text;
}

bool ScanWord(const char* text, char* out, size_t capacity) {
  const char* p = SkipSpace(text);
  size_t n = 0;
  // A word longer than capacity is cut at capacity characters and still counts as found. The rest
  // of the word stays unread.
  while (n < capacity && p[n] != '\0' && !IsSpace(p[n])) {
    out[n] = p[n];
    ++n;
  }
  if (n == 0) return false;
  out[n] = '\0';
  return true;
}

size_t CopyLine(const char* text, char* out, size_t capacity) {
  size_t n = 0;
  // Only a carriage return ends the line. A line feed inside the text is copied along with it.
  while (n < capacity && text[n] != '\0' && text[n] != '\r') {
    out[n] = text[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

bool ScanInt(const char** cursor, int32_t* value) {
  int64_t wide = 0;
  if (!ScanDecimal(cursor, &wide, INT32_MIN, INT32_MAX)) return false;
  *value = static_cast<int32_t>(wide);
  return true;
}

bool ScanInt(const char* text, int32_t* value) { return ScanInt(&text, value); }

bool ScanLong(const char** cursor, int64_t* value) {
  return ScanDecimal(cursor, value, INT64_MIN / 10, INT64_MAX / 10);
}

bool ScanHex(const char* text, uint32_t* value) {
  const char* p = SkipSpace(text);
  // "0x" is skipped only when a hex digit follows, so "0x" alone reads as 0 from its leading zero.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t result = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    int digit = IsDigit(*p) ? *p - '0' : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
    result = result * 16 + static_cast<uint64_t>(digit);
    // The check runs after every digit, so a long run of digits is refused as soon as it passes 32
    // bits.
    if (result > UINT32_MAX) return false;
  }
  *value = static_cast<uint32_t>(result);
  return true;
}

namespace {

// "%d.%1d%1d" from cursor; counts the fields scanned into *fields.
void ScanVersionFields(const char* cursor, FirmwareVersion* parsed) {
  // For "1.19" this reads major 1, minor 1 and patch 9, which is three fields. For "1.1" it reads
  // two fields and patch stays 0.
  if (!ScanInt(&cursor, &parsed->major)) return;
  ++parsed->fields;
  if (*cursor != '.') return;
  ++cursor;
  if (!ScanDigit(&cursor, &parsed->minor)) return;
  ++parsed->fields;
  if (ScanDigit(&cursor, &parsed->patch)) ++parsed->fields;
}

// Three fields counting the word, and a major number that keeps the version
// number meaningful (a negative one would wrap into a huge version).
bool Complete(FirmwareVersion* parsed, int needed) {
  // The upper bound keeps major * 100 + 99 inside int32: 9999999 * 100 + 99 is 999999999.
  if (parsed->fields < needed || parsed->major < 0 || parsed->major > 9999999) return false;
  // For "1.19" this gives 1 * 100 + 1 * 10 + 9 = 119.
  parsed->version = static_cast<uint32_t>(parsed->major * 100 + parsed->minor * 10 + parsed->patch);
  return true;
}

}  // namespace

bool ScanFirmwareVersion(const char* text, FirmwareVersion* parsed) {
  *parsed = FirmwareVersion{};
  if (!ScanWord(text, parsed->word, kVersionWordCapacity)) return false;
  parsed->fields = 1;
  // The word is walked again to its real end, because ScanWord may have stopped at
  // kVersionWordCapacity in the middle of a longer word.
  const char* rest = SkipSpace(text);
  while (*rest != '\0' && !IsSpace(*rest)) ++rest;  // past the whole word, as "%s" reads it
  ScanVersionFields(rest, parsed);
  // The word, the major number and the minor digit must all scan. The patch digit is optional and
  // stays 0 when it is absent.
  return Complete(parsed, 3);
}

bool ScanVersionNumber(const char* text, uint32_t* version) {
  FirmwareVersion parsed{};
  ScanVersionFields(text, &parsed);
  // The word is not counted here, so two fields (major and minor) are enough.
  if (!Complete(&parsed, 2)) return false;
  *version = parsed.version;
  return true;
}
