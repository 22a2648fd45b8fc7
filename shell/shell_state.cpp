/*
 * Maps the window's shared ShellState onto what the rest of the program takes: flags from the
 * command line, the settings file path, and the request for an update run or a restore by hand.
 * Each request copies the state's port, its list entry's description, the instrument and the
 * words, so a run works on a snapshot and never on the state itself.
 */
#include "shell_state.h"

#include "updater_names.h"

void ScanCommandLine(const std::vector<std::string>& arguments, ShellState* state) {
  for (const std::string& argument : arguments) {
    if (argument == "-factory") {
      // No argument ever clears a mode, so "-rep" after "-factory" leaves factory mode on.
      state->gFactoryMode = true;
      state->gRepMode = true;
    } else if (argument == "-rep") {
      state->gRepMode = true;
    }
  }
}

std::string SettingsFilePath(const ShellState& state) {
  // Delegates to the overload that takes a folder and an instrument name.
  return SettingsFilePath(state.gDataFolder, state.gInstrumentName);
}

namespace {

// The chosen list entry's description.
std::string PortLabel(const ShellState& state) {
  // An index outside the table, such as -1, gives an empty label instead of reading past the
  // array.
  if (state.gCommPortIndex < 0 || state.gCommPortIndex >= static_cast<int32_t>(state.gPortTable.size())) return {};
  return state.gPortTable[static_cast<size_t>(state.gCommPortIndex)].displayName;
}

}  // namespace

UpdateRequest RunRequest(const ShellState& state, const std::string& typedSerial, UpdateView* view) {
  UpdateRequest request;
  request.port = state.gCommPortName;
  request.portLabel = PortLabel(state);
  request.caption = UpdaterCaption();
  request.instrumentName = state.gInstrumentName;
  request.firmwareVersion = state.gFirmwareVersion;
  request.settingsFile = SettingsFilePath(state);
  request.repairMode = state.gRepMode;
  request.factoryMode = state.gFactoryMode;
  request.keepData = state.gDontEraseData;
  request.acceptModelMismatch = state.gAcceptModelMismatch;
  // Without "Replace Serial Number", newSerial keeps its default and the typed text is ignored.
  if (state.gReplaceSerial) request.newSerial = typedSerial;
  // The progress share comes from the last image selection: step 1 and the fraction computed from
  // the image length.
  request.progress = {state.gProgressStep, state.gProgressFraction};
  request.view = view;
  return request;
}

RestoreRequest RestoreRequestFor(const ShellState& state, const std::string& path, const std::string& typedSerial,
                                 UpdateView* view) {
  RestoreRequest request;
  request.port = state.gCommPortName;
  request.portLabel = PortLabel(state);
  request.caption = UpdaterCaption();
  request.instrumentName = state.gInstrumentName;
  request.settingsFile = path;
  // A restore carries no firmware, modes or progress share; it takes the file path given, not the
  // state's settings file.
  if (state.gReplaceSerial) request.newSerial = typedSerial;
  request.view = view;
  return request;
}

bool UpdateErasesData(int typeCode) { return InstrumentModelOf(typeCode).updateErasesData; }
