// Bounded readers for instrument answers. Answers come from outside: every
// reader stops at the terminating zero, copies at most the capacity it is
// given and refuses numbers outside the range of their destination.
#pragma once

#include <cstddef>
#include <cstdint>

// True when text contains needle (null text contains nothing).
bool Contains(const char* text, const char* needle);

// The text after the first carriage return, or the whole text without one.
const char* AfterFirstReturn(const char* text);

// Like "%Ns": skips white space and copies one word of at most capacity
// characters (out holds capacity + 1). False when there is no word.
bool ScanWord(const char* text, char* out, size_t capacity);

// Copies the characters up to the next carriage return (or the end), at most
// capacity of them (out holds capacity + 1); returns the number copied.
size_t CopyLine(const char* text, char* out, size_t capacity);

// Like "%d": skips white space, reads an optional sign and at least one digit.
// Advances *cursor past the number. False when no number is there or it does
// not fit in 32 bits.
bool ScanInt(const char** cursor, int32_t* value);
bool ScanInt(const char* text, int32_t* value);
// Like "%ld" for 64-bit values.
bool ScanLong(const char** cursor, int64_t* value);
// Like "%x": optional "0x", at least one hexadecimal digit, at most 32 bits.
bool ScanHex(const char* text, uint32_t* value);

inline constexpr size_t kVersionWordCapacity = 31;

// A version line "<word> <major>.<minor digit><patch digit>".
struct FirmwareVersion {
  char word[kVersionWordCapacity + 1];
  int32_t major;
  int32_t minor;
  int32_t patch;
  int fields;        // fields scanned, as the scan pattern "%s %d.%1d%1d" counts them
  uint32_t version;  // major * 100 + minor * 10 + patch, when at least three fields
};

// True when at least three fields scan (the word, the major and the minor
// digit) and the major number is not negative.
bool ScanFirmwareVersion(const char* text, FirmwareVersion* parsed);
// The same without the word ("%d.%1d%1d"), for the version of "show".
bool ScanVersionNumber(const char* text, uint32_t* version);
