// What the fuzz targets share: a check that fails ends the run (libFuzzer
// keeps the input), and answers arrive at the readers as terminated text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// The input's bytes with a terminator after them, in a buffer of exactly
// that size, so that a read past the end is caught.
inline std::unique_ptr<char[]> TerminatedCopy(const uint8_t* data, size_t size) {
  auto buffer = std::make_unique<char[]>(size + 1);
  std::memcpy(buffer.get(), data, size);
  buffer[size] = '\0';
  return buffer;
}
