/*
 * Describes each logger setting as one table entry: its flag bit, its kind, the key it is stored
 * under and accessors that reach the matching LoggerSettings member. The accessors are template
 * instances over member pointers, so each entry can read and write its field without a
 * hand-written function per field. Lookups walk the table by flag or by key. An ADC block answers
 * to two keys, one per line, through LoggerItemLines and LoggerItemLineKey.
 */
#include "logger_items.h"

#include <type_traits>

namespace {

// The span covers the whole member array, including the byte kept for the terminator.
template <auto Member>
std::span<char> Text(LoggerSettings& logger) {
  return logger.*Member;
}

// Numbers travel as the signed decimal the file holds; an unsigned field
// keeps the same 32 bits.
template <auto Member>
int32_t Number(const LoggerSettings& logger) {
  return static_cast<int32_t>(logger.*Member);
}

template <auto Member>
void SetNumber(LoggerSettings& logger, int32_t value) {
  // Converts back to the member's own type, so -1 stored into an unsigned field becomes all bits
  // set.
  logger.*Member = static_cast<std::remove_reference_t<decltype(logger.*Member)>>(value);
}

// A byte field has a single line, so the line number is ignored.
template <auto Member>
std::span<uint8_t> Bytes(LoggerSettings& logger, size_t) {
  return logger.*Member;
}

template <auto Slopes, auto Offsets>
std::span<uint8_t> Block(LoggerSettings& logger, size_t line) {
  return line == 0 ? std::span<uint8_t>(logger.*Slopes) : std::span<uint8_t>(logger.*Offsets);
}

using L = LoggerSettings;
using K = LoggerItemKind;
using U = UnheldLine;

// clang-format off
constexpr LoggerItem kItems[] = {
  {.flag = kItemName, .kind = K::kText, .key = "name", .unheld = U::kField, .text = Text<&L::deviceName>},
  {.flag = kItemSerialNumber, .kind = K::kText, .key = "sn", .unheld = U::kField, .text = Text<&L::serialNumber>},
  {.flag = kItemWake, .key = "wake", .number = Number<&L::wakeInterval>, .setNumber = SetNumber<&L::wakeInterval>},
  {.flag = kItemPadc, .key = "padc", .number = Number<&L::padc>, .setNumber = SetNumber<&L::padc>},
  {.flag = kItemPorts, .kind = K::kPorts, .key = "ports", .bytes = Bytes<&L::ports>},
  {.flag = kItemAdc15, .kind = K::kAdcBlock, .key = "ADC15", .blockKeys = {"ADC15 slopes", "ADC15 offsets"},
   .unheld = U::kNone, .bytes = Block<&L::adc15Slopes, &L::adc15Offsets>},
  {.flag = kItemAdc30, .kind = K::kAdcBlock, .key = "ADC30", .blockKeys = {"ADC30 slopes", "ADC30 offsets"},
   .unheld = U::kNone, .bytes = Block<&L::adc30Slopes, &L::adc30Offsets>},
  {.flag = kItemRmode, .key = "rmode", .number = Number<&L::rmode>, .setNumber = SetNumber<&L::rmode>},
  {.flag = kItemRadioChannel, .key = "rch", .number = Number<&L::rch>, .setNumber = SetNumber<&L::rch>},
  {.flag = kItemRadioSubChannel, .key = "rsch", .showsRadio = true, .number = Number<&L::rsch>,
   .setNumber = SetNumber<&L::rsch>},
  {.flag = kItemDataParameter, .key = "data", .number = Number<&L::dataParameter>,
   .setNumber = SetNumber<&L::dataParameter>},
  {.flag = kItemBuildNumber, .kind = K::kText, .key = "MorvBuild", .unheld = U::kNone, .text = Text<&L::buildNumber>},
};
// clang-format on

}  // namespace

std::span<const LoggerItem> LoggerItems() { return kItems; }

// Flags that have no entry here, such as kItemIdentity or kItemTrait, give null.
const LoggerItem* LoggerItemFor(uint32_t flag) {
  for (const LoggerItem& item : kItems) {
    if (item.flag == flag) return &item;
  }
  return nullptr;
}

// Keys compare exactly and with case. For an ADC block only its line keys match: "ADC15 slopes"
// finds the ADC15 item, but "ADC15" alone does not.
const LoggerItem* LoggerItemOfKey(std::string_view key) {
  for (const LoggerItem& item : kItems) {
    for (size_t line = 0; line < LoggerItemLines(item); ++line) {
      if (key == LoggerItemLineKey(item, line)) return &item;
    }
  }
  return nullptr;
}

// Every kind except an ADC block has exactly one line.
size_t LoggerItemLines(const LoggerItem& item) { return item.kind == LoggerItemKind::kAdcBlock ? 2 : 1; }

const char* LoggerItemLineKey(const LoggerItem& item, size_t line) {
  return item.kind == LoggerItemKind::kAdcBlock ? item.blockKeys[line] : item.key;
}

std::span<const char> LoggerItemText(const LoggerSettings& logger, const LoggerItem& item) {
  // The accessors are shared with the reader; this view only reads.
  return item.text(const_cast<LoggerSettings&>(logger));
}

std::span<const uint8_t> LoggerItemBytes(const LoggerSettings& logger, const LoggerItem& item, size_t line) {
  return item.bytes(const_cast<LoggerSettings&>(logger), line);
}
