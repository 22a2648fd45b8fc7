// Feeds arbitrary settings files to ParseSettingsFile, the type taken from the
// first byte (every code from 0 to 16). A file that is read must hold only
// values that can be sent back to the instrument, and writing what was read
// and reading that again must give the same settings and the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "instrument_models.h"
#include "logger_items.h"
#include "morv_status.h"
#include "setting_items.h"
#include "settings_file_format.h"

namespace {

constexpr uint32_t kFoundUnset = 0xA5A5A5A5;

// A held text value is terminated within its field, not empty, and holds no
// character the instrument's line would act on.
void RequireSendable(std::span<const char> field) {
  const size_t length = strnlen(field.data(), field.size());
  Require(length < field.size());
  Require(length > 0);
  Require(!HoldsControlCharacter(field.data()));
}

void RequireTerminated(std::span<const char> field) {
  Require(strnlen(field.data(), field.size()) < field.size());
}

void CheckLogger(const LoggerSettings& logger, uint32_t found) {
  Require(logger.validFlags == found);
  for (const LoggerItem& item : LoggerItems()) {
    if (item.kind != LoggerItemKind::kText) continue;
    RequireTerminated(LoggerItemText(logger, item));
    if (found & item.flag) RequireSendable(LoggerItemText(logger, item));
  }
}

void CheckInstrument(const SettingsFileContent& content, uint32_t found) {
  Require(content.collectedFlags == found);
  Require((found & kSetTypeNamed) != 0);
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = SettingItemFor(bit);
    if (item == nullptr) continue;
    const bool held = (found & bit) != 0;
    switch (item->kind) {
      case SettingKind::kText:
      case SettingKind::kHadjTau:
        RequireTerminated(SettingText(content.settings, *item));
        if (held) RequireSendable(SettingText(content.settings, *item));
        break;
      case SettingKind::kList: {
        // A list may have gaps; it is held when any entry has a value, and
        // every entry with a value can be sent.
        bool any = false;
        for (size_t i = 0; i < item->entries; ++i) {
          std::span<const char> entry = SettingText(content.settings, *item, i);
          RequireTerminated(entry);
          if (entry[0] == '\0') continue;
          RequireSendable(entry);
          any = true;
        }
        Require(any == held);
        break;
      }
      case SettingKind::kNumber:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int typeCode = data[0] % kInstrumentTypeCount;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  SettingsFileContent content;
  uint32_t found = kFoundUnset;
  const int32_t status = ParseSettingsFile(text, typeCode, &content, &found);
  std::string written;
  if (!IsLoggerType(typeCode) && !IsInstrumentType(typeCode)) {
    Require(status == kTypeNotSupported && found == kFoundUnset);
    Require(FormatSettingsFile(typeCode, content, &written) == kTypeNotSupported);
    return 0;
  }
  if (status != 1) {
    // A file of another type leaves everything as it was.
    Require(status == kNotUnderstood && found == kFoundUnset);
    Require(content.collectedFlags == 0 && content.logger.validFlags == 0);
    Require(SameFileSettings(typeCode, content, SettingsFileContent{}));
    return 0;
  }
  if (IsLoggerType(typeCode)) {
    CheckLogger(content.logger, found);
  } else {
    CheckInstrument(content, found);
  }

  Require(FormatSettingsFile(typeCode, content, &written) == 1);
  SettingsFileContent reread;
  uint32_t foundAgain = kFoundUnset;
  Require(ParseSettingsFile(written, typeCode, &reread, &foundAgain) == 1);
  Require(foundAgain == found);
  Require(SameFileSettings(typeCode, content, reread));
  std::string rewritten;
  Require(FormatSettingsFile(typeCode, reread, &rewritten) == 1);
  Require(rewritten == written);
  return 0;
}
