/*
 * Finds the settings files that earlier update runs left in a folder, and decides whether each
 * belongs to the instrument at hand. PendingSettingsFiles reads every file with the settings
 * ending through ReadKeptSettingsFile, which keeps the first type whose parser accepts the text.
 * It keeps only files whose record is at the erasing stage, or files with no record of the
 * requested type. MatchKeptFile then weighs a file against the instrument by type, serial number,
 * conflicting settings, stage, port and firmware. FillsLostSettings and DescribeKeptFile tell the
 * caller what a file can give back and how to name it.
 */
#include "kept_settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "files.h"
#include "instrument_models.h"
#include "settings_file.h"
#include "settings_file_names.h"

namespace {

bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// The value a setting of content holds for key, or empty.
std::string_view HeldValue(const std::string& text, std::string_view key) {
  // The returned view points into text, so text must outlive it; callers pass strings that live
  // through their whole loop.
  std::string_view value;
  return FindSettingValue(text, key, &value) ? value : std::string_view();
}

}  // namespace

bool HoldsOtherSettings(const KeptSettingsFile& kept, const InstrumentAtHand& instrument) {
  const int typeCode = kept.typeCode;
  std::string keptText;
  std::string nowText;
  // Both sides are formatted with the file's type so their keys line up. If either fails, the file
  // counts as holding other settings, which makes MatchKeptFile answer kOther.
  if (FormatSettingsFile(typeCode, kept.content, &keptText) < 0 ||
      FormatSettingsFile(typeCode, instrument.settings, &nowText) < 0) {
    return true;
  }
  // A conflict needs a real value on both sides. For example, instrument loc "A" against file loc
  // "B" is a conflict, but an erased loc on the instrument is skipped.
  for (const auto& [key, value] : SettingsFileLines(nowText)) {
    if (key == "type" || LooksErased(value)) continue;
    const std::string_view before = HeldValue(keptText, key);
    if (!LooksErased(before) && before != value) return true;
  }
  return false;
}

bool ReadKeptSettingsFile(const std::string& path, KeptSettingsFile* kept) {
  std::string text;
  if (ReadWholeFile(path.c_str(), &text) < 0) return false;
  // The first type that parses wins, so the loop order decides between types that both accept the
  // same text.
  for (int type = 0; type < kInstrumentTypeCount; ++type) {
    if (!IsLoggerType(type) && !IsInstrumentType(type)) continue;
    SettingsFileContent content;
    uint32_t found = 0;
    if (ParseSettingsFile(text, type, &content, &found) < 0) continue;
    kept->path = path;
    kept->typeCode = type;
    kept->content = content;
    kept->record = InspectSettingsFile(type, text).record;
    return true;
  }
  return false;
}

std::vector<KeptSettingsFile> PendingSettingsFiles(const std::string& folder, int typeCode) {
  std::vector<KeptSettingsFile> pending;
  std::error_code failed;
  // The error_code overloads never throw: an unreadable folder gives an empty list, and an entry
  // whose kind can't be read is skipped.
  std::filesystem::directory_iterator entries(PathFromUtf8(folder), failed);
  if (failed) return pending;
  for (const auto& entry : entries) {
    const std::string path = Utf8FromPath(entry.path());
    if (!EndsWith(path, kSettingsFileEnding) || !entry.is_regular_file(failed)) continue;
    KeptSettingsFile kept;
    if (!ReadKeptSettingsFile(path, &kept)) continue;
    const RunStage stage = kept.record.stage;
    if (stage == RunStage::kErasing || (stage == RunStage::kUnknown && kept.typeCode == typeCode)) {
      pending.push_back(std::move(kept));
    }
  }
  // Directory order is unspecified; sorting by path gives callers a stable order.
  std::sort(pending.begin(), pending.end(),
            [](const KeptSettingsFile& a, const KeptSettingsFile& b) { return a.path < b.path; });
  return pending;
}

KeptMatch MatchKeptFile(const KeptSettingsFile& kept, const InstrumentAtHand& instrument) {
  if (kept.typeCode != instrument.typeCode) return KeptMatch::kOther;
  const std::string_view before = HeldSerialNumber(kept.typeCode, kept.content);
  const std::string_view now = HeldSerialNumber(instrument.typeCode, instrument.settings);
  // A missing serial number on either side decides nothing here.
  if (!before.empty() && !now.empty() && before != now) return KeptMatch::kOther;
  const bool differ = HoldsOtherSettings(kept, instrument);
  // A backup is older than what the owner may have changed since: the serial
  // number tells whose it is where one is known.
  if (kept.record.stage == RunStage::kSaved) {
    // A backup is accepted despite changed settings when both serial numbers are known and equal.
    // For example, "LB-0077" on both sides with a changed loc gives kBackup.
    return differ && (before.empty() || before != now) ? KeptMatch::kOther : KeptMatch::kBackup;
  }
  // An instrument that holds a value of its own where the file holds
  // another is not the file's: after an erase it holds nothing of its own.
  if (differ) return KeptMatch::kOther;
  if (kept.record.stage != RunStage::kErasing) return KeptMatch::kUnproven;
  // Even without a serial number, a file at the erasing stage is proven when its recorded port
  // matches. Its recorded image or firmware must also equal what the instrument now runs; an empty
  // recorded field never matches.
  if (!before.empty() && before == now) return KeptMatch::kProven;
  const bool samePort = kept.record.port == instrument.port;
  // Cut before the flash, it still runs what it ran; after, what was written.
  const bool runsWhatTheRunLeft = (!kept.record.image.empty() && kept.record.image == instrument.firmware) ||
                                  (!kept.record.firmware.empty() && kept.record.firmware == instrument.firmware);
  return samePort && runsWhatTheRunLeft ? KeptMatch::kProven : KeptMatch::kUnproven;
}

bool FillsLostSettings(const KeptSettingsFile& kept, const InstrumentAtHand& instrument) {
  std::string keptText;
  std::string nowText;
  if (FormatSettingsFile(kept.typeCode, kept.content, &keptText) < 0 ||
      FormatSettingsFile(kept.typeCode, instrument.settings, &nowText) < 0) {
    return false;
  }
  for (const auto& [key, value] : SettingsFileLines(keptText)) {
    // True as soon as the file holds a real value for a key that the instrument holds erased.
    if (key != "type" && !LooksErased(value) && LooksErased(HeldValue(nowText, key))) return true;
  }
  return false;
}

std::string DescribeKeptFile(const KeptSettingsFile& kept) {
  const RunRecord& r = kept.record;
  std::string line = "\"" + kept.path + "\" (" + InstrumentModelOf(kept.typeCode).displayName;
  const std::string_view serial = HeldSerialNumber(kept.typeCode, kept.content);
  if (!serial.empty()) line += " " + std::string(serial);
  // A file with no record is described only by its path, model and serial number.
  if (r.stage == RunStage::kUnknown) return line + ", no record of its update)";
  if (!r.firmware.empty()) line += " running " + r.firmware;
  if (!r.port.empty()) line += ", on " + r.port;
  if (!r.began.empty()) line += ", update begun " + r.began;
  return line + ")";
}
