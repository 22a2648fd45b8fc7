// How settings files are named in the data folder: a model's file is its
// display name with ".settings.txt". When that file holds another
// instrument's settings, an instrument's own goes beside it, tagged with its
// serial number (or the time its run began) before the ending.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kSettingsFileEnding = ".settings.txt";

// "LumiBar LB-60.settings.txt" for "LumiBar LB-60".
std::string SettingsFileName(std::string_view instrumentName);

// modelFile (a path or a name ending in kSettingsFileEnding) with " " + tag
// before its ending; a character of tag other than a letter, digit, '-' or
// '_' becomes '_', so the tag can't reach outside the folder.
std::string TaggedSettingsFile(const std::string& modelFile, std::string_view tag);
