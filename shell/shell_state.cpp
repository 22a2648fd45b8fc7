#include "shell_state.h"

#include <filesystem>

#include "shell_texts.h"

void ScanCommandLine(const std::vector<std::string>& arguments, ShellState* state) {
  for (const std::string& argument : arguments) {
    if (argument == "-factory") {
      state->gFactoryMode = true;
      state->gRepMode = true;
    } else if (argument == "-rep") {
      state->gRepMode = true;
    }
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  constexpr char kSeparator = std::filesystem::path::preferred_separator;
  if (folder.empty()) return name;
  // A root folder or one given with its separator already ends in one.
  if (folder.back() == kSeparator || folder.back() == '/') return folder + name;
  return folder + kSeparator + name;
}

std::string SettingsFilePath(const ShellState& state) {
  return JoinPath(state.gDataFolder, state.gInstrumentName + ".settings.txt");
}

UpdateRequest RunRequest(const ShellState& state, const std::string& typedSerial, UpdateView* view) {
  UpdateRequest request;
  request.port = state.gCommPortName;
  if (state.gCommPortIndex >= 0 && state.gCommPortIndex < static_cast<int32_t>(state.gPortTable.size())) {
    request.portLabel = state.gPortTable[static_cast<size_t>(state.gCommPortIndex)].displayName;
  }
  request.caption = UpdaterCaption();
  request.instrumentName = state.gInstrumentName;
  request.firmwareVersion = state.gFirmwareVersion;
  request.settingsFile = SettingsFilePath(state);
  request.repairMode = state.gRepMode;
  request.factoryMode = state.gFactoryMode;
  request.keepData = state.gDontEraseData;
  request.acceptModelMismatch = state.gAcceptModelMismatch;
  if (state.gReplaceSerial) request.newSerial = typedSerial;
  request.progress = {state.gProgressStep, state.gProgressFraction};
  request.view = view;
  return request;
}

bool UpdateErasesData(int typeCode) { return InstrumentModelOf(typeCode).updateErasesData; }
