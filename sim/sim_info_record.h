// How the firmware keeps its settings in INFO memory: a record at the INFO
// start that identifies the stored settings. Once the loader erases or
// overwrites INFO, the record no longer matches and the settings are gone.
#pragma once

#include <cstdint>
#include <vector>

#include "sim_flash.h"
#include "sim_settings.h"

std::vector<uint8_t> SettingsRecord(const SettingMap& settings);
bool SettingsRecordMatches(const SimFlash& flash, const SettingMap& settings);
