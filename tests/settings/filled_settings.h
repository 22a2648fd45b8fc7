// Settings with a value in every item, for the tests that write a settings
// file and read it back and for the settings-file fuzzer's seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "setting_items.h"
#include "settings_file_format.h"

// A logger's record as an Rk20 in the field holds it (two ports unused);
// items says which values count as held.
inline SettingsFileContent FilledLogger(uint32_t items) {
  SettingsFileContent c;
  LoggerSettings& l = c.logger;
  StoreSettingText(l.deviceName, "NORTH1");
  StoreSettingText(l.serialNumber, "RK20-1234");
  StoreSettingText(l.buildNumber, "B5021");
  l.wakeInterval = 60;
  l.padc = 25;
  const uint8_t ports[] = {3, 255, 255, 0, 7};
  std::memcpy(l.ports, ports, sizeof ports);
  for (uint8_t i = 0; i < kAdcPairs; ++i) {
    l.adc15Slopes[i] = static_cast<uint8_t>(100 + i);
    l.adc15Offsets[i] = static_cast<uint8_t>(10 + i);
    l.adc30Slopes[i] = static_cast<uint8_t>(200 + i);
    l.adc30Offsets[i] = static_cast<uint8_t>(20 + i);
  }
  l.dataParameter = 4;
  l.rmode = 1;
  l.rch = 3;
  l.rsch = 0x1F2;
  l.validFlags = items;
  return c;
}

// Every instrument setting in flags that has an item, each with a value of
// its own, lists full.
inline SettingsFileContent FilledInstrument(uint32_t flags) {
  SettingsFileContent content;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const SettingItem* item = (flags & bit) ? SettingItemFor(bit) : nullptr;
    if (item == nullptr) continue;
    const std::string value = "v" + std::to_string(bit);
    switch (item->kind) {
      case SettingKind::kText: StoreSettingText(item->text(content.settings, 0), value.c_str()); break;
      case SettingKind::kNumber: *item->number(content.settings) = static_cast<int32_t>(bit % 1000) + 1; break;
      case SettingKind::kList:
        for (size_t i = 0; i < item->entries; ++i) {
          StoreSettingText(item->text(content.settings, i), (value + "." + std::to_string(i)).c_str());
        }
        break;
      case SettingKind::kHadjTau:
        StoreSettingText(item->text(content.settings, 0), value.c_str());
        *item->number(content.settings) = 42;
        break;
    }
    content.collectedFlags |= bit;
  }
  return content;
}
