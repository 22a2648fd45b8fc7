/*
 * Builds and checks the settings record kept at the start of INFO memory: four magic bytes, then
 * the setting count and a hash of every key=value line, each stored as four bytes, low byte first.
 * A match needs all twelve bytes to read back at infoStart, so an erase or overwrite of any of
 * them makes the stored settings count as lost.
 */
#include "sim_info_record.h"

namespace {
constexpr char kMagic[4] = {'M', 'S', 'E', 'T'};

uint32_t Fingerprint(const SettingMap& settings) {  // FNV-1a over key=value lines
  uint32_t hash = 2166136261u;
  for (const auto& [key, value] : settings) {
    for (char c : key + "=" + value + "\n") {
      hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
  }
  return hash;
}
}  // namespace

std::vector<uint8_t> SettingsRecord(const SettingMap& settings) {
  std::vector<uint8_t> record(kMagic, kMagic + 4);
  uint32_t count = static_cast<uint32_t>(settings.size());
  uint32_t print = Fingerprint(settings);
  // Low byte first: a count of 3 is pushed as 03 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<uint8_t>(count >> shift));
  for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<uint8_t>(print >> shift));
  return record;
}

bool SettingsRecordMatches(const SimFlash& flash, const SettingMap& settings) {
  std::vector<uint8_t> expected = SettingsRecord(settings);
  uint32_t start = flash.Model().infoStart;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (flash.Byte(start + static_cast<uint32_t>(i)) != expected[i]) return false;
  }
  return true;
}
