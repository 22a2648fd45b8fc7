// The boxes of a restore by hand: what it wrote into the instrument, setting
// by setting, or why it wrote nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings_restore.h"
#include "update_messages.h"

struct RestoreMessage {
  UpdateMessage box;
  int32_t kind = 0;  // the box's message kind
};

// The instrument could not be reached (a DPConnect status, or the port's
// lock held by a run): the update's connection box, except for a loader
// waiting for firmware, which only an update can finish.
RestoreMessage RestoreConnectionMessage(const MessageWords& words, int32_t status, const InstrumentIdentity& found);

// The file at path could not be read (a settings-file status).
RestoreMessage RestoreFileErrorMessage(const std::string& path, int32_t status);

// RestoreSettingsFile's status and report for the file at path, written into
// the instrument called instrument; cut names the values longer than their
// settings, which went in shortened.
RestoreMessage RestoreResultMessage(const std::string& path, const std::string& instrument, int32_t status,
                                    const std::vector<RestoredSetting>& report, const std::vector<std::string>& cut);
