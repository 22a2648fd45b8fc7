#include "shell_state.h"

#include <filesystem>

std::string gInstrumentName;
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
bool gUpdateRunning = false;
bool gKeepGoing = true;
int32_t gProgressStep = 1;
float gProgressFraction = kDefaultProgressFraction;
float gProgressPosition = 0.0f;
int32_t gFirmwareVersion = kDefaultFirmwareVersion;

void ResetShellState() {
  gInstrumentName = IdentificationRowFor(kDefaultTypeCode).displayName;
  gCommPortName.clear();
  gCommPortIndex = 0;
  gPortTable = {};
  gDataFolder.clear();
  gSettingsFile.clear();
  gErrorFile.clear();
  gRepMode = false;
  gFactoryMode = false;
  gFindAllComms = false;
  gVerboseLog = false;
  gReplaceSerial = false;
  gDontEraseData = false;
  gUpdateRunning = false;
  gKeepGoing = true;
  gProgressStep = 1;
  gProgressFraction = kDefaultProgressFraction;
  gProgressPosition = 0.0f;
  gFirmwareVersion = kDefaultFirmwareVersion;
}

void ScanCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "-factory") {
      gFactoryMode = true;
      gRepMode = true;
    } else if (argument == "-rep") {
      gRepMode = true;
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

std::string SettingsFilePath() { return JoinPath(gDataFolder, gInstrumentName + ".settings.txt"); }

bool UpdateErasesData(int typeCode) { return InstrumentModelOf(typeCode).updateErasesData; }
