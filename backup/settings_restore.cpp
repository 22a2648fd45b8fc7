#include "settings_restore.h"

#include <algorithm>

#include "settings_backup.h"
#include "morv_protocol.h"
#include "morv_status.h"
#include "settings_file.h"

int32_t RestoreSettingsFile(Morv_protocol* protocol, const char* path, const char* newSerialNumber,
                            std::vector<RestoredSetting>* report) {
  report->clear();
  DPClearSettings(protocol);
  const int32_t restored = DPRestoreInfo(protocol, path, newSerialNumber);
  if (restored < 0 && restored != kPartial) return restored;
  // What was sent, in the file's words: the file's settings, with the new
  // serial number and what follows from it (a Hydrova 4's config).
  std::string wantedText;
  FormatSettingsFile(protocol->typeCode, {protocol->logger, protocol->settings, protocol->collectedFlags},
                     &wantedText);

  // What the instrument holds now, in the file's words.
  DPClearSettings(protocol);
  DPCollectInfo(protocol);
  std::string nowText;
  FormatSettingsFile(protocol->typeCode, {protocol->logger, protocol->settings, protocol->collectedFlags},
                     &nowText);
  const bool newSerial = newSerialNumber != nullptr && *newSerialNumber != '\0';
  bool allWritten = true;
  const std::vector<std::string>& damaged = protocol->damagedSettings;
  for (const auto& [key, value] : SettingsFileLines(wantedText)) {
    if (key == "type" || value.empty()) continue;
    // A damaged value was never sent: the command says so on its own.
    if (std::find(damaged.begin(), damaged.end(), key) != damaged.end()) continue;
    RestoredSetting setting;
    setting.key = key;
    setting.wanted = newSerial && key == "sn" ? std::string(newSerialNumber) : std::string(value);
    std::string_view now;
    if (FindSettingValue(nowText, key, &now)) setting.found = now;
    setting.written = setting.found == setting.wanted;
    allWritten = allWritten && setting.written;
    report->push_back(std::move(setting));
  }
  if (restored < 0) return restored;
  return allWritten ? restored : kPartial;
}

int32_t ConnectForRestore(Morv_protocol* protocol, const std::string& port, RunLock* portLock,
                          InstrumentIdentity* found) {
  const int32_t locked = portLock->TakePort(port.c_str());
  if (locked == kRunLockHeld) return kPortBusy;
  if (locked < 0) return locked;
  return DPConnect(protocol, port.c_str(), kBaudCode9600, kConnectTries, found);
}
