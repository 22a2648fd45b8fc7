// A simulated instrument on an in-memory line in fake time, and the engines
// and request of a front end, ready to run updates against it: a whole
// update, restart wait included, takes no real time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "identification.h"
#include "morv_bsl_host.h"
#include "morv_log.h"
#include "morv_protocol.h"
#include "recording_view.h"
#include "sim_instrument.h"
#include "simulated_port.h"
#include "temp_folder.h"
#include "update_sequence.h"

class UpdateBench : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh instrument (or, with the same state file, the same instrument
  // after a power cut) on the port, chosen as the run's.
  void StartInstrument(SimConfig config);
  // Loads a firmware file of the project's images as the image to send.
  void UseImage(const std::string& fileName, int32_t version);
  // Runs request_ (its view and the model's settings file in the folder filled in),
  // keeps the outcome in outcome_ and returns its result.
  int32_t Run();
  std::string LogText() const;

  TempFolder folder_;
  SimulatedPort port_;
  std::optional<ClockScope> fakeTime_;
  std::string stateFile_;
  std::unique_ptr<SimInstrument> sim_;
  MorvLog* log_ = nullptr;
  std::unique_ptr<Morv_protocol> protocol_;
  std::unique_ptr<MorvBSLHost> loader_;
  RecordingView view_;
  UpdateRequest request_;  // the built-in image's, on the instrument's port
  UpdateOutcome outcome_;  // the last run's
  InstrumentIdentity identity_;
};

// A LumiBar LB-60 with firmware 1.50 and settings of its own.
SimConfig LumiBar150();
