/*
 * Reads a stored on/off option: an optionally signed run of decimal digits is on unless every
 * digit is zero, so "-0" and "" are off and "+2" is on.
 */
#include "stored_options.h"

bool StoredFlagIsOn(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  bool nonzero = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    nonzero = nonzero || c != '0';
  }
  return nonzero;
}
