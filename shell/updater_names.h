// How the updater names itself and the files it keeps, for every front end:
// the window's caption, the diagnostic log's and the settings file's names.
#pragma once

#include <string>

// "<instrument> Firmware Updater".
std::string WindowCaption(const std::string& instrumentName);
// The updater's name in its caption and in every box: the default
// instrument's, whatever firmware file is opened.
std::string UpdaterCaption();

// The diagnostic log's name in the data folder: the updater's caption with
// ".errors.txt".
std::string LogFileName();

// folder and name joined with exactly one separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The settings file of an instrument model in folder.
std::string SettingsFilePath(const std::string& folder, const std::string& instrumentName);
