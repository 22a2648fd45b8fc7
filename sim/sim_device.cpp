/*
 * Implements SimDevice's helpers over its state. Version, identity, capabilities and the settings
 * list are recomputed from the flash descriptor on each call, so they follow whatever firmware the
 * flash holds at that moment.
 */
#include "sim_device.h"

#include <cstring>

#include "sim_firmware.h"
#include "sim_info_record.h"

void SimDevice::Save() {
  if (config.stateFile.empty()) return;
  // SaveState reports failure as a negative errno, which strerror turns into text; the run carries
  // on.
  int status = SaveState(config.stateFile, state);
  if (status < 0) {
    transcript->Note("could not save the state file (" + std::string(std::strerror(-status)) + ")");
  }
}

int SimDevice::Version() const {
  // Flash without a descriptor gives version 0, which Capabilities and Settings then pass on.
  std::optional<FirmwareDescriptor> descriptor = ReadDescriptor(state.flash);
  return descriptor ? descriptor->version : 0;
}

std::string SimDevice::Identity() const {
  std::optional<FirmwareDescriptor> descriptor = ReadDescriptor(state.flash);
  return descriptor ? descriptor->model + " " + VersionText(descriptor->version) : "";
}

uint32_t SimDevice::Capabilities() const {
  return SimCapabilities(model.type, Version(), config.oldFirmware);
}

std::vector<SettingSpec> SimDevice::Settings() const {
  return SettingsFor(model.type, Version(), config.oldFirmware);
}

void SimDevice::StoreSetting(const std::string& key, const std::string& value) {
  state.settings[key] = value;
  // The whole INFO record is rebuilt from every setting, then Save writes the state file when one
  // is configured.
  state.flash.RewriteInfo(SettingsRecord(state.settings));
  Save();
}
