// What the command shell and the loader act on: the model, the configuration,
// the non-volatile state and the volatile flags of one running instrument,
// and the reply form both give back to the line.
#pragma once

#include <string>
#include <vector>

#include "sim_config.h"
#include "sim_faults.h"
#include "sim_instrument.h"
#include "sim_models.h"
#include "sim_settings.h"
#include "sim_state.h"
#include "sim_transcript.h"

enum class SimAction {
  kNone,
  kSetSpeed,     // send the text, then run at speed
  kEnterLoader,  // send the text, then the loader waits at speed
  kReboot,       // send the text, then restart after the model's reboot time
  kDie,          // power cut now; the text is not sent
};

struct SimReply {
  std::string text;
  SimAction action = SimAction::kNone;
  int speed = 0;
};

struct SimDevice {
  SimDevice(const SimConfig& configuration, const SimModel& instrumentModel, SimTranscript* log)
      : config(configuration), model(instrumentModel), state(instrumentModel),
        deaths(configuration.faults), transcript(log) {}

  const SimConfig& config;
  const SimModel& model;
  SimState state;
  SimStats stats;
  SimDeathWatch deaths;
  SimTranscript* transcript;
  bool loggedIn = false;  // volatile: cleared at every start
  bool updated = false;   // "V" was received during this object's life

  // Writes the state file (when there is one); a failure is noted in the transcript.
  void Save();
  // The firmware in flash: its version (0 without a descriptor) and identity
  // line ("LB60 1.50", empty without a descriptor).
  int Version() const;
  std::string Identity() const;
  uint32_t Capabilities() const;
  std::vector<SettingSpec> Settings() const;
  // Stores a setting the way the firmware does: in RAM and in the INFO record.
  void StoreSetting(const std::string& key, const std::string& value);
};
