// The texts the shell shows in its boxes, composed from the instrument name and
// the window caption (updater_names.h).
#pragma once

#include <cstdint>
#include <string>

#include "updater_names.h"

// erasesData: the default type's update erases the stored measurements.
std::string HelpText(const std::string& name, const std::string& caption, bool erasesData);
std::string AboutTitle(const std::string& name);
std::string AboutText(const std::string& caption, const std::string& version);
std::string DontQuitText(const std::string& caption, const std::string& name);
std::string EraseWarningText(const std::string& caption, const std::string& name);
// The report of a loader-engine construction code.
std::string LaunchErrorText(int32_t code, const std::string& caption);

// Messages of the firmware-file commands; fileName is without its folder.
std::string FileErrorText(int32_t code, const std::string& caption, const std::string& fileName);
std::string FileNameErrorText(const std::string& caption, const std::string& fileName,
                              const std::string& defaultName);
std::string DumpErrorText(int32_t code);
// The question when the firmware in a chosen file identifies itself as
// another model or version than it is taken for (why says both).
inline constexpr const char* kOtherModelTitle = "Firmware of Another Model?";
std::string OtherModelQuestionText(const std::string& fileName, const std::string& why);
