// The shell state: the values that the window's controls, its firmware
// selection and its runs share. The window owns one and maps it onto the
// request of each run; the update sequence never sees it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "embedded_image.h"
#include "image_selection.h"
#include "instrument_models.h"
#include "port_enum.h"
#include "restore_run.h"
#include "update_sequence.h"
#include "updater_names.h"

struct ShellState {
  std::string gInstrumentName = InstrumentModelOf(kDefaultTypeCode).displayName;
  std::string gCommPortName;
  int32_t gCommPortIndex = 0;
  std::array<PortEntry, kPortListCapacity> gPortTable{};
  std::string gDataFolder;
  std::string gSettingsFile;
  std::string gErrorFile;
  bool gRepMode = false;
  bool gFactoryMode = false;
  bool gFindAllComms = false;
  bool gVerboseLog = false;
  bool gReplaceSerial = false;
  bool gDontEraseData = false;
  // The user said to send the opened file although its firmware identifies
  // itself as another model or version.
  bool gAcceptModelMismatch = false;
  bool gUpdateRunning = false;
  // Cleared by a close the user insisted on: the run's loader stops at its
  // next progress report.
  bool gKeepGoing = true;
  int32_t gProgressStep = 1;
  float gProgressFraction = kDefaultProgressFraction;
  int32_t gFirmwareVersion = kDefaultFirmwareVersion;
};

// Sets gRepMode and gFactoryMode from the program's arguments (without the
// program name): "-factory" sets both, "-rep" the first; only exact,
// case-sensitive matches count.
void ScanCommandLine(const std::vector<std::string>& arguments, ShellState* state);

// The settings file of the state's instrument: data folder, instrument name,
// ".settings.txt".
std::string SettingsFilePath(const ShellState& state);

// The run the state asks for, shown on view: the chosen port and its list
// entry, the instrument and image, the settings file, the modes, and the
// typed serial number when "Replace Serial Number" is on.
UpdateRequest RunRequest(const ShellState& state, const std::string& typedSerial, UpdateView* view);

// The restore by hand of the kept file at path that the state asks for, on
// the same port, with the same words and serial number as a run.
RestoreRequest RestoreRequestFor(const ShellState& state, const std::string& path, const std::string& typedSerial,
                                 UpdateView* view);

// Whether updating an instrument of this type erases its stored measurements,
// which the user is warned about: the type's row in the model table.
bool UpdateErasesData(int typeCode);
