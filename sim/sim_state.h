// The instrument's non-volatile state and its file. Saving writes a temporary
// file and renames it over the old one, so a kill never leaves a torn file.
#pragma once

#include <cstdint>
#include <string>

#include "sim_flash.h"
#include "sim_settings.h"

struct SimState {
  explicit SimState(const SimModel& model) : flash(model) {}
  SimFlash flash;           // INFO, main flash, loader and vectors
  SettingMap settings;      // valid while the INFO record matches them
  int64_t clockOffset = 0;  // instrument clock minus the system clock, seconds
  int dataRecords = 0;      // measurement records in the data memory
  int resets = 0;           // firmware starts
  int radioChannel = 3;     // kept by the radio module itself
  int radioSubChannel = 0x1234;
};

// 1, or a negative errno.
int SaveState(const std::string& path, const SimState& state);
// 1 loaded, 0 no such file, -EINVAL for a file of another model or a broken
// one, or a negative errno.
int LoadState(const std::string& path, SimState* state);
