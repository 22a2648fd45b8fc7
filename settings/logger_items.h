// The settings-file table of the data loggers: for every item bit of
// LoggerSettings that a file carries, its key, its field, how it is written
// and how it reads back. The file's writer, reader and comparer walk it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "logger_settings.h"

// How an item's value is held in the file.
enum class LoggerItemKind : uint8_t {
  kText,      // key="text"
  kNumber,    // key="decimal"
  kPorts,     // key="p1 p2 p3 p4 p5"; a value outside a byte reads as 255
  kAdcBlock,  // a slopes line and an offsets line of five bytes each, valid only
              // with every value a byte and neither first value 0 or 255
};

// What the file holds for an item the record does not hold.
enum class UnheldLine : uint8_t {
  kEmpty,  // the key with an empty value, so that it never reads back as a value
  kField,  // the field as it stands: empty unless it was read
  kNone,   // no line
};

// One row of the table. A text row names its field through text(), a number
// row through number() and setNumber(), a ports or ADC row through bytes()
// (an ADC block's line 0 is its slopes, line 1 its offsets).
struct LoggerItem {
  uint32_t flag = 0;
  LoggerItemKind kind = LoggerItemKind::kNumber;
  // The key of the item's line, or the start that an ADC block's two keys
  // share ("ADC15"): the name a missing item is reported by.
  const char* key = "";
  const char* blockKeys[2] = {};  // an ADC block's slopes and offsets keys
  UnheldLine unheld = UnheldLine::kEmpty;
  bool showsRadio = false;  // read from a file, the item says the logger has a radio
  std::span<char> (*text)(LoggerSettings& logger) = nullptr;
  int32_t (*number)(const LoggerSettings& logger) = nullptr;
  void (*setNumber)(LoggerSettings& logger, int32_t value) = nullptr;
  std::span<uint8_t> (*bytes)(LoggerSettings& logger, size_t line) = nullptr;
};

// Every row, in the order the file writes them.
std::span<const LoggerItem> LoggerItems();

// The row of an item bit, or null for a bit a file does not carry (the
// identity, the trait, the radio version).
const LoggerItem* LoggerItemFor(uint32_t flag);

// The row that writes a line with this key, or null.
const LoggerItem* LoggerItemOfKey(std::string_view key);

// How many lines the item writes when held, and the key of each.
size_t LoggerItemLines(const LoggerItem& item);
const char* LoggerItemLineKey(const LoggerItem& item, size_t line);

// Read-only views of a field.
std::span<const char> LoggerItemText(const LoggerSettings& logger, const LoggerItem& item);
std::span<const uint8_t> LoggerItemBytes(const LoggerSettings& logger, const LoggerItem& item, size_t line);
