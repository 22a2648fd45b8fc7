// Writes the seed corpus of the settings-file target: for every type with
// settings, a file as the writer writes it with every setting held, prefixed
// by the type byte the target reads first.
//   morv_fuzz_settings_file_seeds DIRECTORY
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "identification.h"
#include "setting_items.h"
#include "settings_file_format.h"

namespace {

SettingsFileContent LoggerContent() {
  SettingsFileContent content;
  LoggerSettings& logger = content.logger;
  StoreSettingText(logger.deviceName, "FIELD7");
  StoreSettingText(logger.serialNumber, "SN-00417");
  StoreSettingText(logger.buildNumber, "B1203");
  logger.wakeInterval = 60;
  logger.padc = 10;
  for (uint8_t i = 0; i < kPortCount; ++i) logger.ports[i] = static_cast<uint8_t>(i + 1);
  for (uint8_t i = 0; i < kAdcPairs; ++i) {
    logger.adc15Slopes[i] = static_cast<uint8_t>(100 + i);
    logger.adc15Offsets[i] = static_cast<uint8_t>(20 + i);
    logger.adc30Slopes[i] = static_cast<uint8_t>(110 + i);
    logger.adc30Offsets[i] = static_cast<uint8_t>(30 + i);
  }
  logger.dataParameter = 3;
  logger.rmode = 1;
  logger.rch = 12;
  logger.rsch = 4;
  logger.validFlags = kItemName | kItemSerialNumber | kItemWake | kItemPadc | kItemPorts |
                      kItemAdc15 | kItemAdc30 | kItemBuildNumber | kItemDataParameter |
                      kItemRmode | kItemRadioChannel | kItemRadioSubChannel;
  return content;
}

// Every setting of the table held, lists with a few entries.
SettingsFileContent InstrumentContent() {
  SettingsFileContent content;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = SettingItemFor(bit);
    if (item == nullptr) continue;
    const std::string value = std::string(item->option + 1) + " 1.5";
    switch (item->kind) {
      case SettingKind::kText:
        StoreSettingText(item->text(content.settings, 0), value.c_str());
        break;
      case SettingKind::kNumber:
        *item->number(content.settings) = static_cast<int32_t>(bit % 1000);
        break;
      case SettingKind::kList:
        for (size_t i = 0; i < 3; ++i) {
          StoreSettingText(item->text(content.settings, i), (value + std::to_string(i)).c_str());
        }
        break;
      case SettingKind::kHadjTau:
        StoreSettingText(item->text(content.settings, 0), "1.05");
        *item->number(content.settings) = 42;
        break;
    }
    content.collectedFlags |= bit;
  }
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const SettingsFileContent logger = LoggerContent();
  const SettingsFileContent instrument = InstrumentContent();
  for (int typeCode = 0; typeCode < kInstrumentTypeCount; ++typeCode) {
    std::string text;
    if (FormatSettingsFile(typeCode, IsLoggerType(typeCode) ? logger : instrument, &text) != 1) continue;
    std::ofstream seed(std::string(argv[1]) + "/type" + std::to_string(typeCode), std::ios::binary);
    seed << static_cast<char>(typeCode) << text;
    if (!seed.flush()) return 1;
  }
  // The Rk2b's files of earlier versions carry its ports under their own keys.
  std::ofstream rk2b(std::string(argv[1]) + "/type2-port-keys", std::ios::binary);
  rk2b << '\x02' << kSettingsFileHeader << "\r\n\r\ntype=\"" << LoggerClassName(kClassRk2b)
       << "\"\r\nname=\"FIELD7\"\r\n";
  for (int port = 1; port <= 5; ++port) {
    rk2b << "Port number=\"" << port << "\" value=\"" << port * 10 << "\"\r\n";
  }
  return rk2b.flush() ? 0 : 1;
}
