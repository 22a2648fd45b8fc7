#include "settings_backup.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "answer_text.h"
#include "instrument_setting_commands.h"
#include "instrument_models.h"
#include "logger_commands.h"
#include "logger_items.h"
#include "morv_status.h"
#include "setting_items.h"
#include "settings_file.h"

namespace {

constexpr int kCollectRounds = 6;
constexpr int kVerifyRounds = 3;

// The logger items saved for a type.
uint32_t LoggerSaveFlags(int typeCode) { return InstrumentModelOf(typeCode).saveFlags; }

SettingsFileContent ContentOf(const Morv_protocol& protocol) {
  SettingsFileContent content;
  content.logger = protocol.logger;
  content.settings = protocol.settings;
  content.collectedFlags = protocol.collectedFlags;
  return content;
}

// The Hydrova 4 reports the sensor settings of type 0 only.
void SelectHydrovaSensor(Morv_protocol* protocol) {
  char answer[32] = {};
  uint32_t length = sizeof answer;
  uint32_t elapsed = 0;
  int32_t status =
      DeviceCommand(&protocol->comm, "set -sensor 0\r", '>', 1000, answer, &length, &elapsed);
  if (status >= 0 && std::strstr(answer, "OK") != nullptr) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag,
                  "DPSaveInfo set HVL4 sensor type to '0' (%d ms)", static_cast<int>(elapsed));
    return;
  }
  if (status >= 0) status = kNotUnderstood;
  ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag,
                "DPSaveInfo received error %d setting HVL4 sensor type to '0' (%d ms)", status,
                static_cast<int>(elapsed));
}

// The Hydrova 4 config carries the character codes of its serial number: a
// new number takes the old one's codes out and its own in. Without the old
// number or a decimal config there is nothing to adjust from.
void AdjustHydrovaConfig(Morv_protocol* protocol, const char* newSerialNumber) {
  InstrumentSettings& settings = protocol->settings;
  const char* cursor = settings.config;
  int64_t config = 0;
  if ((protocol->collectedFlags & (kSetConfig | kSetSerialNumber)) != (kSetConfig | kSetSerialNumber) ||
      !ScanLong(&cursor, &config)) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPRestoreInfo can't adjust the config for a new serial number without the old "
                  "serial number and config");
    return;
  }
  uint32_t adjusted = static_cast<uint32_t>(config);
  for (const char* c = settings.serialNumber; *c != '\0'; ++c) adjusted -= static_cast<unsigned char>(*c);
  for (const char* c = newSerialNumber; *c != '\0'; ++c) adjusted += static_cast<unsigned char>(*c);
  std::snprintf(settings.config, sizeof settings.config, "%u", adjusted);
  protocol->collectedFlags |= kSetConfig;
}

// The new serial number as it will be sent (at most 15 characters), or
// empty when there is none or it can't be sent.
void NewSerialNumber(Morv_protocol* protocol, const char* given, char (&serial)[kSerialNumberLength + 1]) {
  StoreSettingText(serial, given);
  if (HoldsControlCharacter(serial)) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPRestoreInfo can't send the new serial number: it holds control characters");
    serial[0] = '\0';
  }
}

// The flags among flags that stand for settings, not for the identity.
uint32_t SettingsAmong(int typeCode, uint32_t flags) {
  const uint32_t notSettings = IsLoggerType(typeCode) ? kItemIdentity | kItemTrait : kSetTypeNamed;
  return flags & ~notSettings;
}

// Each returns the result of sending; *requested tells whether there was
// anything to send, *sent whether anything went back.
int32_t RestoreLogger(Morv_protocol* protocol, const char* serial, bool* requested, bool* sent) {
  if (*serial != '\0') {
    StoreSettingText(protocol->logger.serialNumber, serial);
    protocol->logger.validFlags |= kItemSerialNumber;
  }
  uint32_t flags = protocol->logger.validFlags;
  *requested = SettingsAmong(protocol->typeCode, flags) != 0;
  int32_t result = DeviceSettings(&protocol->comm, &protocol->logger, &flags, kModeWrite);
  *sent = flags != 0;
  return result;
}

int32_t RestoreInstrument(Morv_protocol* protocol, const char* serial, bool* requested, bool* sent) {
  if (*serial != '\0') {
    if (InstrumentModelOf(protocol->typeCode).serialInConfig) AdjustHydrovaConfig(protocol, serial);
    StoreSettingText(protocol->settings.serialNumber, serial);
    protocol->collectedFlags |= kSetSerialNumber;
  }
  *requested = SettingsAmong(protocol->typeCode, protocol->collectedFlags) != 0;
  *sent = *requested;
  return SetInstInfo(protocol, protocol->collectedFlags);
}

// The flag that sends the setting a settings-file key names (0 for none).
uint32_t SettingFlagOfKey(int typeCode, std::string_view key) {
  if (IsLoggerType(typeCode)) {
    const LoggerItem* item = LoggerItemOfKey(key);
    return item != nullptr && (LoggerSaveFlags(typeCode) & item->flag) ? item->flag : 0;
  }
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = SettingItemFor(bit);
    if (item == nullptr || item->fileKey == nullptr) continue;
    const std::string_view fileKey = item->fileKey;
    const bool entry = item->kind == SettingKind::kList && key.size() == fileKey.size() + 2;
    if (key == fileKey || (entry && key.substr(0, fileKey.size()) == fileKey)) return bit;
    if (item->kind == SettingKind::kHadjTau && key == "tau") return bit;
  }
  return 0;
}

// Values longer than their fields are cut, as they always were; the cut is
// logged and kept for the front end to name.
void NoteCutSettings(Morv_protocol* protocol, std::string_view text, const char* path) {
  protocol->cutSettings = CutSettings(protocol->typeCode, text);
  for (const std::string& key : protocol->cutSettings) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "The value of %s in %s is longer than the setting can hold and was cut", key.c_str(), path);
  }
}

// The instrument settings the last collection asked for, got no value of
// and were not told are blank.
uint32_t NotGiven(const Morv_protocol& protocol) {
  return protocol.requestedFlags & ~protocol.collectedFlags & ~protocol.blankFlags;
}

// One reading of every setting the connected type saves, in order; the status
// of the reading and, in saved, the flags of what was read.
int32_t CollectOnce(Morv_protocol* protocol, ReadOrder order, uint32_t* saved) {
  const int type = protocol->typeCode;
  protocol->logger = LoggerSettings{};
  protocol->settings = InstrumentSettings{};
  protocol->collectedFlags = 0;
  protocol->blankFlags = 0;
  if (IsLoggerType(type)) {
    *saved = LoggerSaveFlags(type);
    return DeviceSettings(&protocol->comm, &protocol->logger, saved, kModeRead, order);
  }
  *saved = 0;
  if (!IsInstrumentType(type)) return kTypeNotSupported;
  const int32_t status = GetInstInfo(protocol, protocol->requestedFlags, order);
  *saved = protocol->collectedFlags;
  return status;
}

// The part of a kept file's text that can be trusted: a damaged value is left
// out and named, with the keys the file lacks, in damagedSettings.
std::string SoundPart(Morv_protocol* protocol, const std::string& text, const char* path) {
  const KeptFileState state = InspectSettingsFile(protocol->typeCode, text);
  std::vector<std::string>& named = protocol->damagedSettings;
  named = state.damaged;
  named.insert(named.end(), state.missing.begin(), state.missing.end());
  if (state.hasCheck && !state.checkMatches) named.emplace_back("check");
  for (const std::string& key : named) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  key == "check" ? "The settings file %s was changed after it was written (its %s line differs)"
                                 : "The settings file %s is damaged: %s is cut, missing or holds a control character",
                  path, key.c_str());
  }
  return WithoutKeys(text, state.damaged);
}

}  // namespace

int32_t DPCollectInfo(Morv_protocol* protocol) {
  const int type = protocol->typeCode;
  protocol->requestedFlags = IsLoggerType(type) ? LoggerSaveFlags(type)
                             : IsInstrumentType(type) ? InstrumentSaveFlags(type, protocol->identity.version)
                                                      : 0;
  if (InstrumentModelOf(type).selectSensorBeforeSave) SelectHydrovaSensor(protocol);
  // The shell has no checksum: a byte lost or changed on the line would go
  // into the backup. Only readings that agree are taken: two in a row on a
  // clean line, three once the line has shown noise (the same byte can be
  // lost twice running).
  // Nor has it sequence numbers: read one answer late, every setting would
  // hold its neighbour's value, the same each time. So the readings take
  // turns forward and in reverse, which a lag makes disagree, and each ends
  // with a fence that proves no answer is still on its way. A reading whose
  // fence fails does not count; after it, and after readings that disagree,
  // the line is brought to rest before the next.
  int32_t status = 0;
  uint32_t saved = 0;
  SettingsFileContent previous;
  int32_t previousStatus = 0;
  uint32_t previousBlank = 0;
  bool havePrevious = false;
  bool resync = false;
  int agreeing = 0;
  int needed = 2;
  bool agreed = false;
  for (int round = 0; round < kCollectRounds && !agreed; ++round) {
    if (resync) {
      ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                    "DPSaveInfo resynchronised the line before reading the device settings again");
      DeviceSync(&protocol->comm);
      resync = false;
    }
    status = CollectOnce(protocol, round % 2 == 0 ? ReadOrder::kForward : ReadOrder::kReverse, &saved);
    if (status == kUninitialised) {
      protocol->settingsSaved = false;
      protocol->savedFlags = 0;
      ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag,
                    "DPSaveInfo does not save data for an uninitialized device");
      return status;
    }
    if (DeviceFence(&protocol->comm) <= 0) {
      ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                    "DPSaveInfo found an answer still on its way after reading the device settings: the answers "
                    "may belong to other commands");
      havePrevious = false;
      agreeing = 0;
      needed = 3;
      resync = true;
      continue;
    }
    const SettingsFileContent now = ContentOf(*protocol);
    const bool same = havePrevious && status == previousStatus && now.collectedFlags == previous.collectedFlags &&
                      protocol->blankFlags == previousBlank && now.logger.validFlags == previous.logger.validFlags &&
                      SameFileSettings(type, now, previous);
    if (havePrevious && !same) {
      needed = 3;
      resync = true;
    }
    agreeing = same ? agreeing + 1 : 1;
    agreed = agreeing >= needed;
    previous = now;
    previousStatus = status;
    previousBlank = protocol->blankFlags;
    havePrevious = true;
  }
  if (!agreed) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPSaveInfo read the device settings %d times and never got the same answers in a row",
                  kCollectRounds);
    DPClearSettings(protocol);
    return kSettingsUnstable;
  }
  // A partial collection that got no setting at all is no backup: it fails.
  // So is one where every setting came blank, as from an instrument whose
  // settings are gone, or a shell that answers nothing.
  const bool nothingSaved = SettingsAmong(type, saved) == 0;
  if (status >= 0 && nothingSaved && protocol->blankFlags != 0) status = kEmptyAnswer;
  if (status < 0 && (status != kPartial || nothingSaved)) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPSaveInfo received error %d trying to collect device settings", status);
    return status;
  }
  protocol->settingsSaved = true;
  protocol->savedFlags = saved;
  return status < 0 ? status : 1;
}

int32_t DPWriteInfo(Morv_protocol* protocol, const char* path, std::string* backup, const RunRecord* record) {
  int32_t written =
      WriteInfoFile(protocol->log, path, protocol->typeCode, ContentOf(*protocol), backup, record);
  if (written < 0) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPSaveInfo received error %d trying to save device settings to a temp file", written);
    return written;
  }
  ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag,
                "DPSaveInfo successfully retreived and saved device settings to a temp file");
  return 1;
}

int32_t DPSaveInfo(Morv_protocol* protocol, const char* path) {
  int32_t collected = DPCollectInfo(protocol);
  if (collected < 0 && !protocol->settingsSaved) return collected;
  return DPWriteInfo(protocol, path, nullptr);
}

std::vector<std::string> DPMissingSettings(const Morv_protocol* protocol) {
  std::vector<std::string> missing;
  const int type = protocol->typeCode;
  if (IsLoggerType(type)) {
    // Only the settings a file keeps and this logger has: a firmware
    // without one, or a logger without a radio, misses nothing.
    const uint32_t lost = protocol->requestedFlags & InstrumentModelOf(type).fileFlags &
                          LoggerItemsOffered(protocol->logger) & ~protocol->logger.validFlags;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      const LoggerItem* item = (lost & bit) ? LoggerItemFor(bit) : nullptr;
      if (item != nullptr) missing.emplace_back(item->key);
    }
    return missing;
  }
  const uint32_t lost = NotGiven(*protocol);
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = (lost & bit) ? SettingItemFor(bit) : nullptr;
    if (item != nullptr) missing.emplace_back(item->fileKey);
  }
  return missing;
}

bool DPBackupIncomplete(const Morv_protocol* protocol) {
  // A logger's missing settings are those it has and would not give.
  if (IsLoggerType(protocol->typeCode)) return !DPMissingSettings(protocol).empty();
  if (!IsInstrumentType(protocol->typeCode)) return false;
  const uint32_t lost = NotGiven(*protocol);
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = (lost & bit) ? SettingItemFor(bit) : nullptr;
    if (item != nullptr && !item->optional) return true;
  }
  return false;
}

namespace {

// Whether a file key is the setting a DPMissingSettings name stands for (a
// list's entries and a logger's calibration blocks included).
bool KeyOfSetting(std::string_view key, std::string_view name) {
  if (key.substr(0, name.size()) != name) return false;
  const std::string_view rest = key.substr(name.size());
  return rest.empty() || rest[0] == ' ' ||
         (rest.size() == 2 && std::isdigit(static_cast<unsigned char>(rest[0])) &&
          std::isdigit(static_cast<unsigned char>(rest[1])));
}

// text with only the type line and the settings named in only.
std::string OnlySettings(const std::string& text, const std::vector<std::string>& only) {
  std::vector<std::string> others;
  for (const auto& [key, value] : SettingsFileLines(text)) {
    bool wanted = key == "type";
    for (const std::string& name : only) wanted = wanted || KeyOfSetting(key, name);
    if (!wanted) others.emplace_back(key);
  }
  return WithoutKeys(text, others);
}

}  // namespace

int32_t DPTakeUnfinished(Morv_protocol* protocol, const char* path, std::vector<std::string>* taken,
                         const std::vector<std::string>* only) {
  taken->clear();
  std::string text;
  int32_t status = ReadWholeFile(path, &text);
  if (status < 0) return status;
  const int type = protocol->typeCode;
  protocol->damagedSettings.clear();
  SettingsFileContent earlier;
  uint32_t found = 0;
  status = ParseSettingsFile(text, type, &earlier, &found);
  if (status < 0) return status;
  SettingsFileContent current = ContentOf(*protocol);
  const std::string_view before = HeldSerialNumber(type, earlier);
  const std::string_view now = HeldSerialNumber(type, current);
  // An instrument that lost its serial number may be the file's; one that
  // reports another number is not.
  if (!before.empty() && !now.empty() && before != now) return kOtherInstrumentFile;
  text = SoundPart(protocol, text, path);
  if (only != nullptr) text = OnlySettings(text, *only);
  NoteCutSettings(protocol, text, path);
  status = TakeLostSettings(type, text, &current, taken);
  if (status < 0) return status;
  if (taken->empty()) return 0;
  protocol->logger = current.logger;
  protocol->settings = current.settings;
  protocol->collectedFlags = current.collectedFlags;
  if (IsLoggerType(type)) protocol->savedFlags = current.logger.validFlags;
  else protocol->savedFlags = current.collectedFlags;
  protocol->settingsSaved = true;
  return 1;
}

int32_t DPRestoreInfo(Morv_protocol* protocol, const char* path, const char* newSerialNumber) {
  const int type = protocol->typeCode;
  if (!IsLoggerType(type) && !IsInstrumentType(type)) return kTypeNotSupported;
  if (!protocol->settingsSaved) {
    SettingsFileContent content = ContentOf(*protocol);
    uint32_t found = 0;
    std::string text;
    int32_t status = path == nullptr || *path == '\0' ? kMissingArgument : ReadWholeFile(path, &text);
    protocol->damagedSettings.clear();
    // The type line is checked first: a file of another type is no file of
    // this one, not a damaged one.
    if (status >= 0) status = ParseSettingsFile(text, type, &content, &found);
    if (status >= 0) {
      text = SoundPart(protocol, text, path);
      content = ContentOf(*protocol);
      status = ParseSettingsFile(text, type, &content, &found);
    }
    if (status >= 0) NoteCutSettings(protocol, text, path);
    if (status < 0) {
      ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                    "DPRestoreInfo received error %d trying to read device settings from %s", status,
                    path != nullptr ? path : "");
      return status;
    }
    // The file's capabilities stand in for those of a logger not known;
    // the connected one's are known.
    const uint32_t connectedCapabilities = protocol->logger.capabilityMask;
    protocol->logger = content.logger;
    if (connectedCapabilities != 0) protocol->logger.capabilityMask = connectedCapabilities;
    protocol->settings = content.settings;
    protocol->collectedFlags = content.collectedFlags;
    if (IsLoggerType(type)) protocol->savedFlags = found;
    protocol->settingsSaved = true;
    protocol->logger.validFlags = protocol->savedFlags;
  }

  char serial[kSerialNumberLength + 1] = {};
  NewSerialNumber(protocol, newSerialNumber, serial);
  bool requested = false;
  bool sent = false;
  int32_t result = IsLoggerType(type) ? RestoreLogger(protocol, serial, &requested, &sent)
                                      : RestoreInstrument(protocol, serial, &requested, &sent);
  // The settings went back but the serial number the user asked for did not.
  const bool serialRefused = newSerialNumber != nullptr && *newSerialNumber != '\0' && serial[0] == '\0';
  if (serialRefused && result >= 0) result = kPartial;
  // What a damaged file could not give was not restored.
  if (!protocol->damagedSettings.empty() && result >= 0) result = kPartial;
  if (!requested) {
    // A file of nothing but its type line: a success that restored nothing.
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag, "DPRestoreInfo found no device settings to restore");
    return result;
  }
  // A partial restore that sent something counts as restored; any other
  // failure, on loggers and instruments alike, is said as one.
  if (result < 0 && !(result == kPartial && sent)) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPRestoreInfo received error %d trying to upload device settings", result);
    return result;
  }
  ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "DPRestoreInfo successfully restored device setting");
  return result;
}

int32_t DPVerifyRestore(Morv_protocol* protocol, std::vector<std::string>* differing) {
  const int type = protocol->typeCode;
  const SettingsFileContent kept = ContentOf(*protocol);
  const uint32_t keptFlags = protocol->savedFlags;
  std::string keptText;
  if (FormatSettingsFile(type, kept, &keptText) < 0) return kTypeNotSupported;
  int32_t status = 1;
  for (int round = 0; round < kVerifyRounds; ++round) {
    status = DPCollectInfo(protocol);
    const uint32_t readable = IsLoggerType(type) ? protocol->logger.validFlags : protocol->collectedFlags;
    std::string nowText;
    FormatSettingsFile(type, ContentOf(*protocol), &nowText);
    protocol->logger = kept.logger;
    protocol->settings = kept.settings;
    protocol->collectedFlags = kept.collectedFlags;
    protocol->savedFlags = keptFlags;
    protocol->settingsSaved = true;
    if (status == kSettingsUnstable) break;

    differing->clear();
    uint32_t again = 0;
    for (const auto& [key, value] : SettingsFileLines(keptText)) {
      if (key == "type" || value.empty()) continue;
      std::string_view now;
      if (FindSettingValue(nowText, key, &now) && now == value) continue;
      const uint32_t flag = SettingFlagOfKey(type, key);
      if (flag == 0) continue;  // kept for the file only: nothing sends it
      if ((readable & flag) == 0) continue;  // the shell won't give it back: its OK stands
      differing->emplace_back(key);
      again |= flag;
    }
    if (again == 0) return 1;
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "DPRestoreInfo found settings that did not arrive as sent, sending them again");
    if (IsLoggerType(type)) {
      DeviceSettings(&protocol->comm, &protocol->logger, &again, kModeWrite);
    } else {
      SetInstInfo(protocol, again);
    }
  }
  ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                "DPRestoreInfo could not make the device hold every setting restored");
  return status == kSettingsUnstable ? status : kPartial;
}

void DPClearSettings(Morv_protocol* protocol) {
  // What DPConnect learnt of a logger belongs to the connection, not to the
  // kept settings: writing a serial number or PADC depends on it.
  LoggerSettings cleared;
  CopyLoggerIdentity(protocol->logger, &cleared);
  protocol->logger = cleared;
  protocol->settings = InstrumentSettings{};
  protocol->collectedFlags = 0;
  protocol->blankFlags = 0;
  protocol->savedFlags = 0;
  protocol->settingsSaved = false;
}

void DPSelectSerialNumberOnly(Morv_protocol* protocol) {
  protocol->settingsSaved = true;
  protocol->collectedFlags = kSetSerialNumber;
  protocol->savedFlags = 0;
  protocol->logger.validFlags = kItemSerialNumber;
}
