// The shell state: the application-wide values that the window, the firmware
// selection and the update sequence share. The one window of the process
// owns them and puts them back to their initial values when it is created.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "embedded_image.h"
#include "identification.h"
#include "port_enum.h"

// The version of the built-in image (of type kDefaultTypeCode).
inline constexpr int32_t kDefaultFirmwareVersion = 200;
// Progress per 512 characters sent: 69 bar points spread over the built-in
// image's 119336 characters.
inline constexpr float kProgressSpan = 35328.0f;
inline constexpr float kDefaultProgressFraction = 0.296038f;

extern std::string gInstrumentName;
extern std::string gCommPortName;
extern int32_t gCommPortIndex;
extern std::array<PortEntry, kPortListCapacity> gPortTable;
extern std::string gDataFolder;
extern std::string gSettingsFile;
extern std::string gErrorFile;
extern bool gRepMode;
extern bool gFactoryMode;
extern bool gFindAllComms;
extern bool gVerboseLog;
extern bool gReplaceSerial;
extern bool gDontEraseData;
extern bool gUpdateRunning;
extern bool gKeepGoing;
extern int32_t gProgressStep;
extern float gProgressFraction;
extern float gProgressPosition;
extern int32_t gFirmwareVersion;

void ResetShellState();

// Sets gRepMode and gFactoryMode from the program's arguments (without the
// program name): "-factory" sets both, "-rep" the first; only exact,
// case-sensitive matches count.
void ScanCommandLine(const std::vector<std::string>& arguments);

// folder and name joined with exactly one separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The settings file of the current instrument: data folder, instrument name,
// ".settings.txt".
std::string SettingsFilePath();

// Whether updating an instrument of this type erases its stored measurements,
// which the user is warned about: the type's row in the model table.
bool UpdateErasesData(int typeCode);
