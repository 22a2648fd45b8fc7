/*
 * Writes and reads the trailer that follows a settings file's settings lines. SettingsFileTrailer
 * writes one key="value" line per run-record field, then the stage line, then a check line. The
 * check's value is the CRC-32, as eight uppercase hex digits, of the settings text plus those
 * record lines. InspectSettingsFile walks a kept file line by line: it reads the record back,
 * recomputes the check over every byte before the check line, and sorts the other lines into
 * damaged and missing. WithoutKeys and WithoutTrailer drop lines by key, so later parsing sees
 * only settings. kRecordKeys is the one table tying record fields to keys for writing, reading and
 * dropping.
 */
#include "settings_file_trailer.h"

#include <array>
#include <cstdio>

#include "settings_file_format.h"

namespace {

constexpr std::string_view kCheckKey = "check";
constexpr std::string_view kLineEnd = "\r\n";

// CRC-32 (the common reflected polynomial): enough to tell a cut or edited
// file from the one written, which is all the check is for.
uint32_t Crc32(std::string_view text) {
  // The table is built once, on the first call, as a function-local static; later calls reuse it.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  // One table lookup per byte. The register starts at all ones and is inverted at the end, so an
  // empty text gives 0, written as "00000000".
  for (char ch : text) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string CheckText(std::string_view covered) {
  char hex[16];
  // "%08X" pads to eight digits, so a CRC of 0x1A2B is written "00001A2B". The check text
  // therefore always has eight characters, and hex[16] holds them with room for the terminator.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(Crc32(covered)));
  return hex;
}

// A record value never holds what would end its line or its quotes.
std::string Plain(std::string_view value) {
  std::string plain(value);
  for (char& c : plain) {
    // A quote, CR or LF would end the value or the line early when read back. Each is replaced by
    // '_' and the length is kept, so a serial of ab"c is written as ab_c.
    if (c == '"' || c == '\r' || c == '\n') c = '_';
  }
  return plain;
}

// Trailer lines take the same key="value" CR LF shape as settings lines, so SettingsFileLines and
// FindSettingValue read them too.
void Line(std::string& text, std::string_view key, std::string_view value) {
  text += key;
  text += "=\"";
  text += value;
  text += "\"";
  text += kLineEnd;
}

bool HoldsControl(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and DEL count; bytes from 0x80 up, such as UTF-8, do not.
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

struct RecordKey {
  std::string_view key;
  // A pointer to member lets the one table serve writing (record.*field read) and inspecting
  // (record.*field assigned).
  std::string RunRecord::*field;
};

// The order here is the order in which SettingsFileTrailer writes the record lines.
constexpr RecordKey kRecordKeys[] = {
    {"run.port", &RunRecord::port},   {"run.serial", &RunRecord::serial}, {"run.firmware", &RunRecord::firmware},
    {"run.image", &RunRecord::image}, {"run.began", &RunRecord::began},
};
constexpr std::string_view kStageKey = "run.stage";

bool IsTrailerKey(std::string_view key) {
  // The stage and check keys are not in kRecordKeys, so they are tested apart.
  if (key == kCheckKey || key == kStageKey) return true;
  for (const RecordKey& entry : kRecordKeys) {
    if (entry.key == key) return true;
  }
  return false;
}

}  // namespace

const char* RunStageWord(RunStage stage) {
  switch (stage) {
    case RunStage::kSaved: return "saved";
    case RunStage::kErasing: return "erasing";
    // kUnknown has no word and writes an empty value; InspectSettingsFile maps every word other
    // than the two, including an empty one, back to kUnknown.
    case RunStage::kUnknown: break;
  }
  return "";
}

std::string SettingsFileTrailer(std::string_view settingsText, const RunRecord& record) {
  std::string trailer;
  for (const RecordKey& entry : kRecordKeys) Line(trailer, entry.key, Plain(record.*entry.field));
  Line(trailer, kStageKey, RunStageWord(record.stage));
  // The check covers settingsText followed by the record lines, so the trailer must be appended
  // directly after exactly that text for InspectSettingsFile to find it matching.
  std::string covered(settingsText);
  covered += trailer;
  Line(trailer, kCheckKey, CheckText(covered));
  return trailer;
}

KeptFileState InspectSettingsFile(int typeCode, std::string_view text) {
  KeptFileState state;
  std::vector<std::string_view> present;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(kLineEnd, start);
    // Only the last line can lack CR LF; it runs to the end of the text and is marked cut.
    const bool cut = end == std::string_view::npos;  // the file ends inside this line
    if (cut) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const size_t lineStart = start;
    start = cut ? text.size() : end + kLineEnd.size();
    const size_t equals = line.find("=\"");
    // The header line, the empty line and any line with nothing before =" are skipped and count
    // neither as present nor as damaged.
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view quoted = line.substr(equals + 2);
    // closed needs a final quote, so a line ending in =" has an empty quoted part and is not
    // closed.
    const bool closed = !quoted.empty() && quoted.back() == '"';
    const std::string_view value = closed ? quoted.substr(0, quoted.size() - 1) : quoted;
    if (key == kCheckKey) {
      state.hasCheck = true;
      // The CRC is recomputed over the text before this line, the same span SettingsFileTrailer
      // covered. A cut or unclosed check line never matches, and with several check lines the last
      // one decides.
      state.checkMatches = closed && !cut && value == CheckText(text.substr(0, lineStart));
      continue;
    }
    if (key == kStageKey) {
      state.record.stage = value == RunStageWord(RunStage::kSaved)     ? RunStage::kSaved
                           : value == RunStageWord(RunStage::kErasing) ? RunStage::kErasing
                                                                       : RunStage::kUnknown;
      continue;
    }
    // Only record keys can reach here, since the check and stage keys were handled above.
    if (IsTrailerKey(key)) {
      for (const RecordKey& entry : kRecordKeys) {
        if (entry.key == key) state.record.*entry.field = std::string(value);
      }
      continue;
    }
    present.push_back(key);
    // A damaged key still goes into present, so it is reported as damaged and not also as missing.
    if (cut || !closed || HoldsControl(value)) state.damaged.emplace_back(key);
  }
  // Every key the writer writes for this type even with nothing held.
  std::string always;
  // Formatting an empty content yields just the lines the writer writes even with nothing held,
  // since values not held are written empty. A type without settings gets -13, and then nothing
  // counts as missing.
  if (FormatSettingsFile(typeCode, SettingsFileContent{}, &always) >= 0) {
    for (const auto& [key, value] : SettingsFileLines(always)) {
      bool found = false;
      for (std::string_view have : present) found = found || have == key;
      if (!found) state.missing.emplace_back(key);
    }
  }
  return state;
}

std::string WithoutTrailer(std::string_view text) {
  std::vector<std::string> keys = {std::string(kCheckKey), std::string(kStageKey)};
  for (const RecordKey& entry : kRecordKeys) keys.emplace_back(entry.key);
  return WithoutKeys(text, keys);
}

std::string WithoutKeys(std::string_view text, const std::vector<std::string>& keys) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(kLineEnd, start);
    // end includes the CR LF, so kept lines keep their line ends; a final line without one is kept
    // as it stands.
    end = end == std::string_view::npos ? text.size() : end + kLineEnd.size();
    const std::string_view line = text.substr(start, end - start);
    start = end;
    bool drop = false;
    for (const std::string& key : keys) {
      // The key must start the line and be followed at once by =", so dropping "run.serial" leaves
      // a line "run.serialx=..." alone. The size test makes sure both characters exist.
      drop = drop || (line.size() > key.size() + 1 && line.substr(0, key.size()) == key &&
                      line.substr(key.size(), 2) == "=\"");
    }
    if (!drop) kept += line;
  }
  return kept;
}
