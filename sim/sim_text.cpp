/*
 * Strict parsers check the length and every character before the C library converts, so the
 * spaces, '+' or "0x" that strtol would accept are refused.
 */
#include "sim_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool ParseNumber(const std::string& text, int64_t* value) {
  // digits is where the digit run must start, after any '-'; "-" alone or an empty text fails the
  // size test.
  size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0) return false;
  *value = parsed;
  return true;
}

long ParseUnsigned(const std::string& text) {
  // Nine digits reach at most 999999999, which fits in any long.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

long ParseUpperHex(const std::string& text, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits || maxDigits > 7 ||
      text.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    return -1;
  }
  return std::strtol(text.c_str(), nullptr, 16);
}

std::string UpperHex(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
  return text;
}
