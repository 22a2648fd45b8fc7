// Walks every row of the model table and checks it against the layers that
// read it: each type is identified from its firmware word and its file names,
// its loader map fits, its steps have the operations, warnings and notices
// they need, and its settings file writes and reads back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "bsl_operations.h"
#include "filled_settings.h"
#include "identification.h"
#include "image_name.h"
#include "instrument_models.h"
#include "logger_items.h"
#include "model_rows.h"
#include "morv_status.h"
#include "setting_items.h"
#include "settings_file_format.h"
#include "shell_state.h"
#include "update_messages.h"

namespace {

// Used to check that identification accepts a model's word in lower case.
std::string Lower(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// "PREFIX 1.05" for version 105.
std::string FirmwareString(const char* word, uint32_t version) {
  char text[64];
  // Version 105 gives 105/100 = 1, 105/10%10 = 0 and 105%10 = 5, so "1.05".
  std::snprintf(text, sizeof text, "%s %u.%u%u", word, version / 100, version / 10 % 10, version % 10);
  return text;
}

// Every row must sit at its own code, fit its display name into kDisplayNameCapacity and use a
// word no other type uses. The loop starts at 1, so a type is not compared against row 0. The row
// after the last type must be "END".
TEST_P(ModelRow, SitsAtItsCodeWithAWordOfItsOwn) {
  EXPECT_EQ(row().typeCode, code());
  EXPECT_LE(std::strlen(row().displayName), kDisplayNameCapacity);
  for (int other = 1; other < kInstrumentTypeCount; ++other) {
    if (other != code()) {
      EXPECT_STRNE(row().prefix, InstrumentModelOf(other).prefix) << other;
    }
  }
  EXPECT_STREQ(kInstrumentModels[kInstrumentTypeCount].prefix, "END");
}

TEST_P(ModelRow, FirmwareWordIdentifiesItIntoTheIdentity) {
  InstrumentIdentity identity;
  // The word goes in lower case with 999, which prints as "9.99", the largest version this format
  // can write.
  const std::string firmware = FirmwareString(Lower(row().prefix).c_str(), 999);
  const int32_t status = IdentifyFirmware(firmware.c_str(), &identity);
  // Row 0 is no type: its word must not be understood, and the identity's type stays 0.
  if (code() == 0) {
    EXPECT_EQ(status, kNotUnderstood);
    EXPECT_EQ(identity.typeCode, 0);
    return;
  }
  ASSERT_EQ(status, 1) << firmware;
  EXPECT_EQ(identity.typeCode, code());
  EXPECT_STREQ(identity.displayName, row().displayName);
  EXPECT_EQ(identity.supported, everSupported());
  EXPECT_EQ(identity.rebootMs, row().rebootMs);
  EXPECT_EQ(identity.saveSettings, row().saveSettings);
  EXPECT_EQ(identity.eraseData, row().eraseData);
  EXPECT_EQ(identity.checkBattery, row().checkBattery);
  EXPECT_EQ(identity.accessLogin, row().accessLogin);
  EXPECT_EQ(identity.setClock, row().clock != ClockKind::kNone);
  EXPECT_EQ(identity.postWithInit, row().postWithInit);
  EXPECT_EQ(identity.calibrationNotice, row().calibrationNotice);
  EXPECT_EQ(identity.loaderBaud, row().loaderBaud);

  // One below the minimum, e.g. 105 printing as "1.04", must still be identified with status 1 but
  // marked unsupported.
  if (everSupported() && row().minVersion > 0) {
    const std::string older = FirmwareString(row().prefix, row().minVersion - 1);
    ASSERT_EQ(IdentifyFirmware(older.c_str(), &identity), 1) << older;
    EXPECT_FALSE(identity.supported) << older;
  }
}

TEST_P(ModelRow, FirmwareFileNameGivesTheType) {
  // For example "/fw/RK20 1-00.txt"; the version part carries a dash, so the type code before it
  // ends at the space.
  const std::string file = std::string("/fw/") + row().prefix + " 1-00.txt";
  // A file name's code ends at its first "-", so a word holding one never matches.
  const bool matchable = code() != 0 && std::strchr(row().prefix, '-') == nullptr;
  EXPECT_EQ(DeriveImageName(file.c_str()).typeCode, matchable ? code() : 0) << file;
}

TEST_P(ModelRow, LoaderMapIsTheRowsAndFitsItsLoader) {
  // The map copies the row's layout; the checks below also tie that layout to the loader family.
  const LoaderMemoryMap map = LoaderMemoryMapOf(row());
  EXPECT_EQ(map.fiveDigits, row().newerLoaderFamily);
  EXPECT_EQ(map.flashStart, row().flashStart);
  EXPECT_EQ(map.flashEnd, row().flashEnd);
  EXPECT_EQ(map.infoStart, row().infoStart);
  EXPECT_EQ(map.infoSegments, row().infoSegments);
  EXPECT_EQ(map.infoSegmentSize, row().infoSegmentSize);
  EXPECT_LT(row().flashStart, row().flashEnd);
  EXPECT_LE(row().infoStart + row().infoSegments * row().infoSegmentSize, row().flashStart)
      << "INFO memory lies below the main flash";
  // Flash above 0xFFFF needs a loader that takes five-digit addresses.
  EXPECT_EQ(row().flashEnd > 0xFFFF, row().newerLoaderFamily);
  EXPECT_GT(row().loaderBaud, 0u);
}

// Ties the row's step flags together. An erase step needs an erase kind, a logger erase needs
// logger settings, and saving needs a settings kind and is implied by one. UpdateErasesData must
// answer straight from the row.
TEST_P(ModelRow, StepsHaveTheOperationsAndWarningsTheyNeed) {
  if (everSupported() && row().eraseData) {
    EXPECT_NE(row().erase, EraseKind::kNone) << "the erase step erases";
  }
  if (row().erase == EraseKind::kLoggerErase) {
    EXPECT_EQ(row().settings, SettingsKind::kLogger);
  }
  if (everSupported() && row().saveSettings) {
    EXPECT_NE(row().settings, SettingsKind::kNone);
  }
  if (row().settings != SettingsKind::kNone) {
    EXPECT_TRUE(row().saveSettings);
  }
  // The start-up warning covers every type whose data the update erases.
  if (row().eraseData) {
    EXPECT_TRUE(row().updateErasesData);
  }
  EXPECT_EQ(UpdateErasesData(code()), row().updateErasesData);
}

TEST_P(ModelRow, CalibrationNoticeNamesTheInstrument) {
  const auto notice = CalibrationNoticeMessage(code());
  // A notice exists exactly when the row has notice text; its text must contain the display name.
  EXPECT_EQ(notice.has_value(), row().notice != nullptr);
  if (row().calibrationNotice) {
    ASSERT_TRUE(notice.has_value()) << "the identity promises a notice";
  }
  if (!notice) return;
  EXPECT_FALSE(notice->title.empty());
  EXPECT_NE(notice->text.find(row().displayName), std::string::npos) << notice->text;
}

// Linear search of kLoggerClassNames by exact, case-sensitive comparison.
bool IsLoggerClassName(const char* name) {
  for (int i = 0; i < kLoggerClassCount; ++i) {
    if (std::strcmp(kLoggerClassNames[i], name) == 0) return true;
  }
  return false;
}

TEST_P(ModelRow, SettingsFileOfItsKindWritesAndReadsBack) {
  SettingsFileContent content;
  std::string text;
  switch (row().settings) {
    // A type without settings must be refused by both formatting and parsing, save nothing, and
    // count as neither logger nor instrument.
    case SettingsKind::kNone: {
      EXPECT_EQ(FormatSettingsFile(code(), content, &text), kTypeNotSupported);
      uint32_t found = 0;
      EXPECT_EQ(ParseSettingsFile("type=\"x\"\r\n", code(), &content, &found), kTypeNotSupported);
      EXPECT_EQ(InstrumentSaveFlags(code(), 999), 0u);
      EXPECT_FALSE(IsLoggerType(code()) || IsInstrumentType(code()));
      return;
    }
    case SettingsKind::kLogger:
      EXPECT_TRUE(IsLoggerType(code()));
      ASSERT_NE(row().fileTypeName, nullptr);
      EXPECT_TRUE(IsLoggerClassName(row().fileTypeName)) << row().fileTypeName;
      EXPECT_EQ(row().fileFlags & ~row().saveFlags, 0u) << "the file carries only items that are saved";
      // Walks all 32 bits: shifting past bit 31 gives 0, which ends the loop.
      for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((row().fileFlags & bit) == 0) continue;
        EXPECT_NE(LoggerItemFor(bit), nullptr) << "no file key for item " << bit;
      }
      // The content is filled for exactly the items the file carries, so the round trip below
      // covers each of them.
      content = FilledLogger(row().fileFlags);
      break;
    case SettingsKind::kInstrument:
      EXPECT_TRUE(IsInstrumentType(code()));
      EXPECT_EQ(InstrumentSaveFlags(code(), 999), row().saveFlags);
      // Firmware below olderBelowVersion saves olderSaveFlags instead; with 110 the check uses
      // version 109.
      if (row().olderBelowVersion > 0) {
        EXPECT_EQ(InstrumentSaveFlags(code(), row().olderBelowVersion - 1), row().olderSaveFlags);
      }
      EXPECT_EQ((row().saveFlags | row().olderSaveFlags | kSetBuildNumber) & ~row().fileFlags, 0u)
          << "the file carries every setting that is saved, and the build number";
      for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((row().fileFlags & bit) == 0) continue;
        const SettingItem* item = SettingItemFor(bit);
        ASSERT_TRUE(item != nullptr && item->fileKey != nullptr) << "no file key for setting " << bit;
      }
      content = FilledInstrument(row().fileFlags);
      break;
  }
  ASSERT_EQ(FormatSettingsFile(code(), content, &text), 1);
  // The type line names fileTypeName when the row has one, else the model's word, and ends in CR
  // LF.
  const std::string typeLine =
      std::string("type=\"") + (row().fileTypeName != nullptr ? row().fileTypeName : row().prefix) + "\"\r\n";
  EXPECT_NE(text.find(typeLine), std::string::npos) << text;

  SettingsFileContent read;
  uint32_t found = 0;
  // Round trip: every item the file carries must be found, the settings must compare equal, and
  // formatting what was read must give the same text byte for byte.
  ASSERT_EQ(ParseSettingsFile(text, code(), &read, &found), 1);
  EXPECT_EQ(found & row().fileFlags, row().fileFlags) << text;
  EXPECT_TRUE(SameFileSettings(code(), content, read)) << text;
  std::string again;
  ASSERT_EQ(FormatSettingsFile(code(), read, &again), 1);
  EXPECT_EQ(again, text);
  if (row().settings == SettingsKind::kLogger) {
    EXPECT_EQ(read.logger.capabilityMask, row().fileCapabilities);
  }
}

// Runs rows 0 up to kInstrumentTypeCount - 1, so row 0 is included and the "END" row is not.
INSTANTIATE_TEST_SUITE_P(EveryType, ModelRow, ::testing::Range(0, kInstrumentTypeCount), ModelRowName);

}  // namespace
