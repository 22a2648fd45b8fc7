/*
 * Writes, reads, compares and repairs the key="value" settings files of loggers and non-logger
 * instruments. Writing puts out the header, a type line and one line per item, in logger-table
 * order or in the fixed instrument order followed by the type's own flags. Reading checks the type
 * line first, then looks up each item the model's file flags name and reports which were found.
 * CutSettings reads a file and writes it again to spot values shortened by field capacity, and
 * TakeLostSettings copies lines an earlier file held but the current record lacks into a small
 * file, then reads that file back into the record.
 */
#include "settings_file_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "answer_text.h"
#include "instrument_models.h"
#include "logger_items.h"
#include "morv_status.h"
#include "setting_items.h"

namespace {

// ---- writing ----------------------------------------------------------------

std::string_view Held(std::span<const char> field) {
  // The text up to the first zero byte, or the whole field when no terminator is found.
  return std::string_view(field.data(), strnlen(field.data(), field.size()));
}

// Writes key="value" followed by CR LF, the form FindSettingValue and SettingsFileLines parse
// back.
void Line(std::string& text, std::string_view key, std::string_view value) {
  text += key;
  text += "=\"";
  text += value;
  text += "\"\r\n";
}

// A number not held is written empty, so that it never reads back as a value
// the instrument did not have.
void NumberLine(std::string& text, std::string_view key, int64_t value, bool held) {
  Line(text, key, held ? std::to_string(value) : std::string());
}

// Held values are joined by single blanks, so {12, 0, 255, 3, 4} gives "12 0 255 3 4". Unheld
// values give an empty value, which FindText rejects on reading.
void BytesLine(std::string& text, std::string_view key, std::span<const uint8_t> values, bool held) {
  std::string joined;
  for (size_t i = 0; held && i < values.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += std::to_string(values[i]);
  }
  Line(text, key, joined);
}

// The text of the file's type line.
const char* FileTypeName(int typeCode) {
  const InstrumentModel& model = InstrumentModelOf(typeCode);
  // A model without a file type name falls back to its prefix; ParseSettingsFile compares the type
  // line against this same text.
  return model.fileTypeName != nullptr ? model.fileTypeName : model.prefix;
}

// The settings the file of a type is read for.
uint32_t FileFlags(int typeCode) { return InstrumentModelOf(typeCode).fileFlags; }

// A held item's line, or what the row writes for an item not held.
void LoggerItemLine(std::string& text, const LoggerSettings& logger, const LoggerItem& item) {
  // Held means the record's valid flags carry the item's bit. An unheld kNone row writes nothing,
  // kEmpty writes the key with an empty value, and kField writes the field as it stands.
  const bool held = (logger.validFlags & item.flag) != 0;
  if (!held && item.unheld == UnheldLine::kNone) return;
  const bool shown = held || item.unheld == UnheldLine::kField;
  switch (item.kind) {
    case LoggerItemKind::kText:
      Line(text, item.key, shown ? Held(LoggerItemText(logger, item)) : std::string_view());
      return;
    case LoggerItemKind::kNumber:
      NumberLine(text, item.key, item.number(logger), shown);
      return;
    case LoggerItemKind::kPorts:
    case LoggerItemKind::kAdcBlock:
      // A ports row writes one line per LoggerItemLines and an ADC block writes two, slopes then
      // offsets, each under its own key.
      for (size_t line = 0; line < LoggerItemLines(item); ++line) {
        BytesLine(text, LoggerItemLineKey(item, line), LoggerItemBytes(logger, item, line), shown);
      }
      return;
  }
}

// Rows are written in table order, one LoggerItemLine call each; what an unheld row writes is left
// to that call.
void FormatLogger(int typeCode, const LoggerSettings& logger, std::string& text) {
  Line(text, "type", FileTypeName(typeCode));
  for (const LoggerItem& item : LoggerItems()) LoggerItemLine(text, logger, item);
}

// Only number items look at the collected flags. A text item is always written from its field, so
// an uncollected one gives whatever the field holds, usually empty.
void ItemLine(std::string& text, const SettingsFileContent& content, uint32_t flag) {
  const SettingItem& item = *SettingItemFor(flag);
  if (item.kind == SettingKind::kNumber) {
    NumberLine(text, item.fileKey, SettingNumber(content.settings, item),
               (content.collectedFlags & flag) != 0);
  } else {
    Line(text, item.fileKey, Held(SettingText(content.settings, item)));
  }
}

// The key of a list entry: "cal00", "user05", "eqn19".
std::string EntryKey(const SettingItem& item, size_t entry) {
  // Entries below 10 get a leading zero; from 10 up the number goes as is, so entry 100 would give
  // "cal100".
  std::string key = item.fileKey;
  if (entry < 10) key += '0';
  return key + std::to_string(entry);
}

// Every entry that is not empty under its own number, so that entries after
// a gap are kept.
void ListLines(std::string& text, const SettingsFileContent& content, uint32_t flag) {
  const SettingItem& item = *SettingItemFor(flag);
  // Empty entries are skipped rather than written empty, so reading back leaves them untouched.
  for (size_t i = 0; i < item.entries; ++i) {
    std::string_view entry = Held(SettingText(content.settings, item, i));
    if (!entry.empty()) Line(text, EntryKey(item, i), entry);
  }
}

// The settings of an instrument, in the order every instrument file has.
constexpr uint32_t kInstrumentLines[] = {
    kSetName,  kSetSerialNumber, kSetLanguage,     kSetBuildNumber, kSetContrast, kSetConfig,
    kSetFvals, kSetUvals,        kSetUnitsNumber,  kSetAdc,         kSetAdccal};
constexpr uint32_t kInstrumentLinesAfterCalprefs[] = {
    kSetUnitsText, kSetSample, kSetAdc15, kSetAdc30, kSetLocation, kSetChai, kSetExternalCalibration,
    kSetTadj};
// Every setting above, which the file of every instrument names.
constexpr uint32_t kEveryInstrumentLine = [] {
  // hadj and tau are seeded by hand because FormatInstrument writes them itself and not through
  // either array.
  uint32_t flags = kSetHadjAndTau;
  for (uint32_t flag : kInstrumentLines) flags |= flag;
  for (uint32_t flag : kInstrumentLinesAfterCalprefs) flags |= flag;
  return flags;
}();

// The empty calprefs line sits between the two fixed groups in every instrument file; the reader
// never looks it up. tau comes before hadj, the two written apart from the table even though they
// are read as one item.
void FormatInstrument(int typeCode, const SettingsFileContent& content, std::string& text) {
  Line(text, "type", FileTypeName(typeCode));
  for (uint32_t flag : kInstrumentLines) ItemLine(text, content, flag);
  Line(text, "calprefs", "");
  for (uint32_t flag : kInstrumentLinesAfterCalprefs) ItemLine(text, content, flag);
  NumberLine(text, "tau", content.settings.tau, (content.collectedFlags & kSetHadjAndTau) != 0);
  Line(text, "hadj", Held(content.settings.hadj));
  // A type's own settings (the Moistrak IG's factory calibration, the lists)
  // follow hadj in flag order, so that they too outlive a program restart.
  const uint32_t own = FileFlags(typeCode) & ~kEveryInstrumentLine;
  // Bits go from lowest to highest; shifting past bit 31 gives 0 and ends the loop. Lists go out
  // entry by entry, every other own item as one line.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((own & bit) == 0) continue;
    if (SettingItemFor(bit)->kind == SettingKind::kList) {
      ListLines(text, content, bit);
    } else {
      ItemLine(text, content, bit);
    }
  }
}

// ---- reading ----------------------------------------------------------------

// A text value counts only when it is not empty and could be sent back.
bool FindText(std::string_view text, std::string_view key, std::string* value) {
  // An empty value is treated as absent, which is how the empty lines written for unheld items
  // keep from reading back as values.
  std::string_view found;
  if (!FindSettingValue(text, key, &found) || found.empty()) return false;
  // A zero byte is a control character too, but would end the check below
  // and the stored value early.
  if (found.find('\0') != std::string_view::npos) return false;
  // The copy gives a terminated string for the control-character check and is then moved into the
  // output, so the output changes only on success.
  std::string copy(found);
  if (HoldsControlCharacter(copy.c_str())) return false;
  *value = std::move(copy);
  return true;
}

// A number value counts only when the value holds a decimal number (an empty
// value is a number that was not held).
bool FindNumber(std::string_view text, std::string_view key, int32_t* value) {
  std::string found;
  // The value must first pass FindText, so an empty or control-laden value fails before ScanInt
  // sees it.
  return FindText(text, key, &found) && ScanInt(found.c_str(), value);
}

// Five numbers separated by blanks.
bool FindFive(std::string_view text, std::string_view key, int32_t values[5]) {
  std::string found;
  if (!FindText(text, key, &found)) return false;
  // The cursor overload of ScanInt moves past each number it reads; if fewer than five can be read
  // the call fails, and anything after the fifth is never looked at.
  const char* cursor = found.c_str();
  for (size_t i = 0; i < 5; ++i) {
    if (!ScanInt(&cursor, &values[i])) return false;
  }
  return true;
}

// A port value outside a byte is stored as 255, as the ports command does.
uint8_t PortValue(int32_t value) {
  // -1 and 300 both become 255, while 42 stays 42.
  return value < 0 || value > 255 ? uint8_t{255} : static_cast<uint8_t>(value);
}

// Five port values; a value outside a byte is stored as 255.
bool ReadPorts(std::string_view text, std::string_view key, std::span<uint8_t> ports) {
  int32_t values[5];
  if (!FindFive(text, key, values)) return false;
  for (size_t i = 0; i < kPortCount; ++i) ports[i] = PortValue(values[i]);
  return true;
}

// The Rk2b's own port keys: Port number="n" value="v", n from 1 to 5.
bool ReadRk2bPortKeys(std::string_view text, uint8_t ports[kPortCount], bool* anyKey) {
  // Each key searched is the text before the value, for instance Port number="3" value, which
  // FindSettingValue then needs followed by =". A missing port key is skipped and its slot is left
  // as it was. Validity rests on the fifth value alone: ports 1 to 4 without a fifth, or with a
  // fifth of 0, set anyKey but give false.
  int32_t fifth = 0;
  for (size_t i = 0; i < kPortCount; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Port number=\"%zu\" value", i + 1);
    int32_t value = 0;
    if (!FindNumber(text, key, &value)) continue;
    *anyKey = true;
    ports[i] = PortValue(value);
    if (i == kPortCount - 1) fifth = value;
  }
  return fifth > 0;
}

// Files of earlier versions carry the Rk2b's ports under their own keys;
// files written since carry the ports line of every logger.
bool ReadPortsOrPortKeys(std::string_view text, std::string_view key, std::span<uint8_t> ports) {
  // The buffer starts zeroed, so port keys the file lacks become 0 in the copy. Once any port key
  // is found the ports line is not read, and the ports are overwritten even when invalid;
  // otherwise they change only when the ports line is valid.
  bool anyKey = false;
  uint8_t read[kPortCount] = {};
  bool valid = ReadRk2bPortKeys(text, read, &anyKey);
  if (!anyKey) valid = ReadPorts(text, key, read);
  if (anyKey || valid) std::memcpy(ports.data(), read, sizeof read);
  return valid;
}

// An ADC calibration block is valid when both lines give five byte values and
// neither the first slope nor the first offset is 0 or 255.
bool ReadAdcBlock(std::string_view text, const char* slopesKey, const char* offsetsKey,
                  std::span<uint8_t> slopes, std::span<uint8_t> offsets) {
  // Every value is range-checked before any byte is stored, so a failure leaves both fields
  // unchanged. Slopes "10 20 30 40 50" with offsets "0 1 2 3 4" fail, because the first offset is
  // 0.
  int32_t s[5], o[5];
  if (!FindFive(text, slopesKey, s) || !FindFive(text, offsetsKey, o)) return false;
  for (size_t i = 0; i < kAdcPairs; ++i) {
    if (s[i] < 0 || s[i] > 255 || o[i] < 0 || o[i] > 255) return false;
  }
  auto usable = [](int32_t first) { return first != 0 && first != 255; };
  if (!usable(s[0]) || !usable(o[0])) return false;
  for (size_t i = 0; i < kAdcPairs; ++i) {
    slopes[i] = static_cast<uint8_t>(s[i]);
    offsets[i] = static_cast<uint8_t>(o[i]);
  }
  return true;
}

// Reads one item into logger; the field changes only when the item is found,
// except that the Rk2b's own port keys set the ports they give even when the
// fifth value leaves them invalid.
bool ReadLoggerItem(std::string_view text, const LoggerItem& item, const InstrumentModel& model,
                    LoggerSettings& logger) {
  switch (item.kind) {
    case LoggerItemKind::kText: {
      std::string value;
      if (!FindText(text, item.key, &value)) return false;
      StoreSettingText(item.text(logger), value.c_str());
      return true;
    }
    case LoggerItemKind::kNumber: {
      int32_t number = 0;
      if (!FindNumber(text, item.key, &number)) return false;
      item.setNumber(logger, number);
      return true;
    }
    case LoggerItemKind::kPorts:
      // Only models that set filePortKeys accept the Rk2b's older per-port keys; the others read
      // the single ports line alone.
      return model.filePortKeys ? ReadPortsOrPortKeys(text, item.key, item.bytes(logger, 0))
                                : ReadPorts(text, item.key, item.bytes(logger, 0));
    case LoggerItemKind::kAdcBlock:
      return ReadAdcBlock(text, item.blockKeys[0], item.blockKeys[1], item.bytes(logger, 0), item.bytes(logger, 1));
  }
  return false;
}

// Items outside the model's file flags are skipped unread. A radio-showing item also marks the
// trait as known with a radio and sets the trait bit in found. Valid flags are replaced by what
// this file held, not merged, and the capability mask is always set from the model.
uint32_t ParseLogger(std::string_view text, int typeCode, LoggerSettings& logger) {
  const InstrumentModel& model = InstrumentModelOf(typeCode);
  uint32_t found = 0;
  for (const LoggerItem& item : LoggerItems()) {
    if ((model.fileFlags & item.flag) == 0 || !ReadLoggerItem(text, item, model, logger)) continue;
    found |= item.flag;
    if (item.showsRadio) {
      logger.trait = kTraitKnown | kTraitRadio;
      found |= kItemTrait;
    }
  }
  logger.capabilityMask = model.fileCapabilities;
  logger.validFlags = found;
  return found;
}

// Every kind stores only on success, except that a number is parsed straight into its field.
bool ReadItem(std::string_view text, const SettingItem& item, InstrumentSettings& settings) {
  std::string value;
  switch (item.kind) {
    case SettingKind::kText:
      if (!FindText(text, item.fileKey, &value)) return false;
      StoreSettingText(item.text(settings, 0), value.c_str());
      return true;
    case SettingKind::kNumber:
      return FindNumber(text, item.fileKey, item.number(settings));
    // The list counts as found when at least one of its entries was read.
    case SettingKind::kList: {
      // Only the entries the file holds: the settings taken from an
      // unfinished update's file complete the entries the instrument still
      // has, and a file without any entry leaves the list as it was.
      bool any = false;
      for (size_t i = 0; i < item.entries; ++i) {
        if (!FindText(text, EntryKey(item, i), &value)) continue;
        StoreSettingText(item.text(settings, i), value.c_str());
        any = true;
      }
      return any;
    }
    case SettingKind::kHadjTau: {
      int32_t tau = 0;
      // hadj and tau must both be present and valid; when either is missing neither field changes.
      if (!FindText(text, item.fileKey, &value) || !FindNumber(text, "tau", &tau)) return false;
      StoreSettingText(item.text(settings, 0), value.c_str());
      *item.number(settings) = tau;
      return true;
    }
  }
  return false;
}

uint32_t ParseInstrument(std::string_view text, int typeCode, SettingsFileContent& content) {
  // The type-named bit is reported even when no setting is read, since ParseSettingsFile has
  // already matched the type line. Found bits are added to the collected flags and never clear
  // any.
  uint32_t found = kSetTypeNamed;
  const uint32_t flags = FileFlags(typeCode);
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = (flags & bit) ? SettingItemFor(bit) : nullptr;
    if (item != nullptr && ReadItem(text, *item, content.settings)) found |= bit;
  }
  content.collectedFlags |= found;
  return found;
}

// ---- comparing --------------------------------------------------------------

bool SameText(std::span<const char> a, std::span<const char> b) { return Held(a) == Held(b); }

// Text is compared up to its terminator, so bytes after it never matter. Numbers are compared by
// value, and byte lines line by line, element by element.
bool SameLoggerItem(const LoggerSettings& a, const LoggerSettings& b, const LoggerItem& item) {
  switch (item.kind) {
    case LoggerItemKind::kText: return SameText(LoggerItemText(a, item), LoggerItemText(b, item));
    case LoggerItemKind::kNumber: return item.number(a) == item.number(b);
    case LoggerItemKind::kPorts:
    case LoggerItemKind::kAdcBlock:
      for (size_t line = 0; line < LoggerItemLines(item); ++line) {
        const std::span<const uint8_t> left = LoggerItemBytes(a, item, line);
        const std::span<const uint8_t> right = LoggerItemBytes(b, item, line);
        if (!std::equal(left.begin(), left.end(), right.begin(), right.end())) return false;
      }
      return true;
  }
  return false;
}

// A list matches only when every entry matches, empty entries included; hadj and tau must both
// match.
bool SameInstrumentItem(const InstrumentSettings& a, const InstrumentSettings& b,
                        const SettingItem& item) {
  switch (item.kind) {
    case SettingKind::kText: return SameText(SettingText(a, item), SettingText(b, item));
    case SettingKind::kNumber: return SettingNumber(a, item) == SettingNumber(b, item);
    case SettingKind::kList:
      for (size_t i = 0; i < item.entries; ++i) {
        if (!SameText(SettingText(a, item, i), SettingText(b, item, i))) return false;
      }
      return true;
    case SettingKind::kHadjTau:
      return SameText(SettingText(a, item), SettingText(b, item)) &&
             SettingNumber(a, item) == SettingNumber(b, item);
  }
  return false;
}

}  // namespace

bool IsLoggerType(int typeCode) { return InstrumentModelOf(typeCode).settings == SettingsKind::kLogger; }

bool IsInstrumentType(int typeCode) { return InstrumentModelOf(typeCode).settings == SettingsKind::kInstrument; }

// An unsupported type returns before the output is cleared, leaving it as it was. On success the
// output holds the header, a blank line, then the type's lines, and the status is 1.
int32_t FormatSettingsFile(int typeCode, const SettingsFileContent& content, std::string* text) {
  if (!IsLoggerType(typeCode) && !IsInstrumentType(typeCode)) return kTypeNotSupported;
  text->clear();
  *text += kSettingsFileHeader;
  *text += "\r\n\r\n";
  if (IsLoggerType(typeCode)) {
    FormatLogger(typeCode, content.logger, *text);
  } else {
    FormatInstrument(typeCode, content, *text);
  }
  return 1;
}

// Lines split at CR or LF, so the empty piece between CR and LF never matches. The key must begin
// the line and be followed directly by =". The value runs up to the line's last quote, or to the
// line end when there is none: for name="A"B" it is A"B. Only the first matching line counts.
bool FindSettingValue(std::string_view text, std::string_view key, std::string_view* value) {
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find_first_of("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    if (line.size() >= key.size() + 2 && line.substr(0, key.size()) == key &&
        line.substr(key.size(), 2) == "=\"") {
      std::string_view rest = line.substr(key.size() + 2);
      size_t close = rest.rfind('"');
      *value = close == std::string_view::npos ? rest : rest.substr(0, close);
      return true;
    }
    lineStart = lineEnd + 1;
  }
  return false;
}

int32_t ParseSettingsFile(std::string_view text, int typeCode, SettingsFileContent* content,
                          uint32_t* found) {
  if (!IsLoggerType(typeCode) && !IsInstrumentType(typeCode)) return kTypeNotSupported;
  std::string_view type;
  // A missing or different type line gives kNotUnderstood before content or found is touched.
  if (!FindSettingValue(text, "type", &type) || type != FileTypeName(typeCode)) return kNotUnderstood;
  *found = IsLoggerType(typeCode) ? ParseLogger(text, typeCode, content->logger)
                                  : ParseInstrument(text, typeCode, *content);
  return 1;
}

// Only items in the type's file flags are compared. Held status must match on both sides, and
// values are compared only where both hold the item, so two records that both lack an item agree
// however their fields differ.
bool SameFileSettings(int typeCode, const SettingsFileContent& a, const SettingsFileContent& b) {
  if (IsLoggerType(typeCode)) {
    const uint32_t items = FileFlags(typeCode);
    for (const LoggerItem& item : LoggerItems()) {
      if (!(items & item.flag)) continue;
      bool held = (a.logger.validFlags & item.flag) != 0;
      if (held != ((b.logger.validFlags & item.flag) != 0)) return false;
      if (held && !SameLoggerItem(a.logger, b.logger, item)) return false;
    }
    return true;
  }
  const uint32_t flags = FileFlags(typeCode);
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = (flags & bit) ? SettingItemFor(bit) : nullptr;
    if (item == nullptr) continue;
    bool held = (a.collectedFlags & bit) != 0;
    if (held != ((b.collectedFlags & bit) != 0)) return false;
    if (held && !SameInstrumentItem(a.settings, b.settings, *item)) return false;
  }
  return true;
}

// Every line with =" after at least one character becomes a key and value pair, the key being the
// text before the first =". Lines without that mark, such as the header, are skipped, and repeated
// keys all appear in file order.
std::vector<std::pair<std::string_view, std::string_view>> SettingsFileLines(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find_first_of("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    size_t equals = line.find("=\"");
    if (equals == std::string_view::npos || equals == 0) continue;
    std::string_view rest = line.substr(equals + 2);
    size_t close = rest.rfind('"');
    lines.emplace_back(line.substr(0, equals), close == std::string_view::npos ? rest : rest.substr(0, close));
  }
  return lines;
}

// Empty, all-0xFF and all-blank-separated 0, -1, 255, 65535 or 4294967295 values count as erased,
// for example "255 255 255 255 255". Two blanks in a row give an empty word, which makes the value
// count as not erased.
bool LooksErased(std::string_view value) {
  if (value.empty()) return true;
  if (value.find_first_not_of('\xFF') == std::string_view::npos) return true;
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find(' ', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view word = value.substr(start, end - start);
    if (word != "0" && word != "-1" && word != "255" && word != "65535" && word != "4294967295") return false;
    start = end + 1;
  }
  return true;
}

namespace {

// Settings that are read only together: taking one takes the other.
std::string_view PartnerKey(std::string_view key) {
  // Only a two-line logger item has a partner, its other line. A key with no row, or with a row of
  // another line count, gives an empty view.
  if (key == "hadj") return "tau";
  if (key == "tau") return "hadj";
  const LoggerItem* item = LoggerItemOfKey(key);
  if (item == nullptr || LoggerItemLines(*item) != 2) return {};
  return key == LoggerItemLineKey(*item, 0) ? LoggerItemLineKey(*item, 1) : LoggerItemLineKey(*item, 0);
}

}  // namespace

// Reading the file and writing it again shows what the records kept. A key is listed when its
// rewritten value is non-empty, shorter than the file's value and a prefix of it: "ABCDEFGHIJ"
// kept as "ABCDEFGH" is cut, while a value dropped entirely is not. If either step gives a
// negative status the list is empty.
std::vector<std::string> CutSettings(int typeCode, std::string_view text) {
  std::vector<std::string> cut;
  SettingsFileContent read;
  uint32_t found = 0;
  std::string held;
  if (ParseSettingsFile(text, typeCode, &read, &found) < 0 || FormatSettingsFile(typeCode, read, &held) < 0) {
    return cut;
  }
  for (const auto& [key, value] : SettingsFileLines(text)) {
    std::string_view kept;
    if (!FindSettingValue(held, key, &kept) || kept.empty() || kept.size() >= value.size()) continue;
    std::string_view first;
    FindSettingValue(text, key, &first);
    // The rewritten text always answers for a key's first line, so only that first line of the
    // file is compared.
    if (first.data() == value.data() && value.substr(0, kept.size()) == kept) cut.emplace_back(key);
  }
  return cut;
}

std::string_view HeldSerialNumber(int typeCode, const SettingsFileContent& content) {
  if (IsLoggerType(typeCode)) return Held(content.logger.serialNumber);
  return Held(content.settings.serialNumber);
}

// Earlier lines whose values are not erased are taken when the current record's file leaves the
// key out or holds an erased value. Taken keys, with the partners they need, go into a small file
// in the earlier file's order, and that file is read back into the record. taken lists what went
// in.
int32_t TakeLostSettings(int typeCode, std::string_view earlierText, SettingsFileContent* current,
                         std::vector<std::string>* taken) {
  std::string currentText;
  int32_t status = FormatSettingsFile(typeCode, *current, &currentText);
  if (status < 0) return status;
  SettingsFileContent check;
  uint32_t ignored = 0;
  // This parse goes into a scratch record only to make sure the earlier file has the matching type
  // line; on failure the status is returned before current is touched.
  status = ParseSettingsFile(earlierText, typeCode, &check, &ignored);
  if (status < 0) return status;

  const auto earlier = SettingsFileLines(earlierText);
  std::vector<std::string_view> keys;
  for (const auto& [key, value] : earlier) {
    if (key == "type" || LooksErased(value)) continue;
    std::string_view now;
    if (FindSettingValue(currentText, key, &now) && !LooksErased(now)) continue;
    keys.push_back(key);
  }
  // Only the keys collected above are looked at, so a partner added here is not itself expanded,
  // and a partner already listed is not added again.
  for (size_t i = 0, count = keys.size(); i < count; ++i) {
    std::string_view partner = PartnerKey(keys[i]);
    if (partner.empty()) continue;
    bool listed = false;
    for (std::string_view key : keys) listed = listed || key == partner;
    if (!listed) keys.push_back(partner);
  }
  taken->clear();
  // With nothing to take, the record is left unchanged and taken stays empty.
  if (keys.empty()) return 1;

  std::string lost;
  std::string_view type;
  FindSettingValue(earlierText, "type", &type);
  lost += kSettingsFileHeader;
  lost += "\r\n\r\n";
  Line(lost, "type", type);
  // Lines are copied in the earlier file's order; a key repeated there is copied, and listed in
  // taken, each time it appears.
  for (const auto& [key, value] : earlier) {
    for (std::string_view wanted : keys) {
      if (key == wanted) {
        Line(lost, key, value);
        taken->emplace_back(key);
        break;
      }
    }
  }
  // A logger's file reader sets the record's flags to what the file held:
  // keep what the instrument gave beside what is taken.
  const LoggerSettings before = current->logger;
  uint32_t found = 0;
  status = ParseSettingsFile(lost, typeCode, current, &found);
  if (IsLoggerType(typeCode)) {
    // The record keeps the flags it had plus the items just read, and its own capability mask
    // unless that was 0. Its earlier trait stays unless a radio-showing item was read.
    current->logger.validFlags = before.validFlags | found;
    current->logger.capabilityMask = before.capabilityMask != 0 ? before.capabilityMask
                                                                : current->logger.capabilityMask;
    if ((found & kItemTrait) == 0) current->logger.trait = before.trait;
  }
  return status;
}
