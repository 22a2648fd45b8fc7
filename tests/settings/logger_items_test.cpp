// Walks the loggers' settings-file table: every row is its own bit and keys,
// and every row is written, read back and compared by every logger type
// whose file carries it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "instrument_models.h"
#include "logger_items.h"
#include "setting_items.h"
#include "settings_file_format.h"

namespace {

// A record holding only item, at a value of its own that reads back as held;
// other rows' fields stay empty, so their lines read as not held.
SettingsFileContent HoldingOnly(const LoggerItem& item, int shift = 0) {
  SettingsFileContent content;
  LoggerSettings& logger = content.logger;
  switch (item.kind) {
    case LoggerItemKind::kText:
      StoreSettingText(item.text(logger), (std::string("v-") + item.key + std::to_string(shift)).c_str());
      break;
    case LoggerItemKind::kNumber:
      item.setNumber(logger, 1000 + static_cast<int32_t>(item.flag % 997) + shift);
      break;
    case LoggerItemKind::kPorts:
    case LoggerItemKind::kAdcBlock:
      for (size_t line = 0; line < LoggerItemLines(item); ++line) {
        std::span<uint8_t> bytes = item.bytes(logger, line);
        for (size_t i = 0; i < bytes.size(); ++i) {
          bytes[i] = static_cast<uint8_t>(10 * (line + 1) + i + static_cast<size_t>(shift));
        }
      }
      break;
  }
  logger.validFlags = item.flag;
  return content;
}

bool IsLogger(int code) { return InstrumentModelOf(code).settings == SettingsKind::kLogger; }

TEST(LoggerItems, EveryRowHasABitAndKeysOfItsOwn) {
  std::set<uint32_t> flags;
  std::set<std::string_view> keys;
  for (const LoggerItem& item : LoggerItems()) {
    SCOPED_TRACE(item.key);
    EXPECT_TRUE(item.flag != 0 && (item.flag & (item.flag - 1)) == 0) << "one bit per row";
    EXPECT_TRUE(flags.insert(item.flag).second) << "a bit of another row";
    EXPECT_EQ(LoggerItemFor(item.flag), &item);
    for (size_t line = 0; line < LoggerItemLines(item); ++line) {
      const std::string_view key = LoggerItemLineKey(item, line);
      EXPECT_TRUE(keys.insert(key).second) << "a key of another row: " << key;
      EXPECT_NE(key, "type");
      EXPECT_EQ(LoggerItemOfKey(key), &item) << key;
      // A block's lines answer to the block's name ("ADC15 slopes" to "ADC15").
      if (item.kind == LoggerItemKind::kAdcBlock) {
        EXPECT_EQ(key.substr(0, std::strlen(item.key) + 1), std::string(item.key) + " ");
      }
    }
    bool readSomewhere = false;
    for (int code = 0; code < kInstrumentTypeCount; ++code) {
      readSomewhere = readSomewhere || (IsLogger(code) && (InstrumentModelOf(code).fileFlags & item.flag) != 0);
    }
    EXPECT_TRUE(readSomewhere) << "a row no logger's file is read for";
  }
  EXPECT_EQ(LoggerItemFor(kItemIdentity), nullptr);
  EXPECT_EQ(LoggerItemFor(kItemTrait), nullptr);
  EXPECT_EQ(LoggerItemOfKey("ADC15"), nullptr) << "a block's name is no line's key";
}

TEST(LoggerItems, EveryRowIsWrittenReadBackAndCompared) {
  for (int code = 0; code < kInstrumentTypeCount; ++code) {
    if (!IsLogger(code)) continue;
    for (const LoggerItem& item : LoggerItems()) {
      if ((InstrumentModelOf(code).fileFlags & item.flag) == 0) continue;
      SCOPED_TRACE(std::string(item.key) + " of type " + std::to_string(code));
      const SettingsFileContent held = HoldingOnly(item);
      std::string text;
      ASSERT_EQ(FormatSettingsFile(code, held, &text), 1);
      for (size_t line = 0; line < LoggerItemLines(item); ++line) {
        std::string_view value;
        EXPECT_TRUE(FindSettingValue(text, LoggerItemLineKey(item, line), &value) && !value.empty()) << text;
      }

      SettingsFileContent read;
      uint32_t found = 0;
      ASSERT_EQ(ParseSettingsFile(text, code, &read, &found), 1);
      EXPECT_EQ(found, item.flag | (item.showsRadio ? kItemTrait : 0u)) << text;
      EXPECT_TRUE(SameFileSettings(code, held, read));
      std::string again;
      ASSERT_EQ(FormatSettingsFile(code, read, &again), 1);
      EXPECT_EQ(again, text);

      // Another value of the same item is another setting.
      SettingsFileContent other = HoldingOnly(item, 1);
      EXPECT_FALSE(SameFileSettings(code, held, other));
      other.logger.validFlags = 0;
      EXPECT_FALSE(SameFileSettings(code, held, other)) << "held against not held";
    }
  }
}

// What the file holds for an item the record does not hold.
TEST(LoggerItems, AnItemNotHeldIsWrittenAsItsRowSays) {
  for (const LoggerItem& item : LoggerItems()) {
    SCOPED_TRACE(item.key);
    SettingsFileContent content = HoldingOnly(item);
    content.logger.validFlags = 0;
    std::string text;
    ASSERT_EQ(FormatSettingsFile(3, content, &text), 1);
    std::string_view value;
    const bool line = FindSettingValue(text, LoggerItemLineKey(item, 0), &value);
    switch (item.unheld) {
      case UnheldLine::kEmpty:
        EXPECT_TRUE(line && value.empty()) << text;
        break;
      case UnheldLine::kField:
        EXPECT_TRUE(line && !value.empty()) << text;
        break;
      case UnheldLine::kNone:
        EXPECT_FALSE(line) << text;
        break;
    }
  }
}

}  // namespace
