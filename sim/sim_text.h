// Number forms the instrument reads and writes on its line: strict, so that a
// host sending something sloppy is refused rather than half understood.
#pragma once

#include <cstdint>
#include <string>

// Optional "-", then decimal digits, nothing else; false on overflow too.
bool ParseNumber(const std::string& text, int64_t* value);
// Decimal digits only (at most 9); -1 otherwise.
long ParseUnsigned(const std::string& text);
// Upper-case hexadecimal digits only, 1 to maxDigits of them; -1 otherwise.
long ParseUpperHex(const std::string& text, size_t maxDigits);
// "%X"
std::string UpperHex(long value);
