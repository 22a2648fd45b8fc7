// A user's folders this program keeps its files in, and the names that place
// them. Its data folder (the log, the settings files) is "Morvane/MorvBSL" in
// the user's folder for application data. The window's options live in a
// store named "Morvane Devices, Inc" / "MorvBSL": a file in the user's folder
// for configuration on POSIX, a registry key of the current user on Windows.
// The window hands these names to its toolkit, so that it finds the same
// places as the command line.
#pragma once

#include <map>
#include <string>
#include <vector>

inline constexpr const char* kDataFolderMaker = "Morvane";
inline constexpr const char* kDataFolderProgram = "MorvBSL";
inline constexpr const char* kOptionsStoreOrganization = "Morvane Devices, Inc";
inline constexpr const char* kOptionsStoreApplication = "MorvBSL";

// The user's own folder for application data: $XDG_DATA_HOME (else
// ~/.local/share) on POSIX, the roaming application-data folder on Windows;
// the current folder when there is none.
std::string UserDataFolder();
// How the user's folder for application data is written in help texts.
extern const char* const kUserDataFolderHint;

// The folder for application data another user has by default: their home
// (from the user database) + ".local/share" on POSIX. Empty for an unknown
// user, and on Windows, where nobody runs a program as another user.
std::string DefaultUserDataFolderOf(const std::string& user);

// This program's data folder in a user's folder for application data.
std::string ProgramDataFolderIn(const std::string& userDataFolder);

// The options store's file on POSIX: the user's folder for configuration
// ($XDG_CONFIG_HOME, else ~/.config) + "/Morvane Devices, Inc/MorvBSL.conf".
std::string OptionsStorePath();

// The values of names in the options store, as text: a number in decimal. A
// value that is absent, or of a type that holds no single text or number, is
// left out. The file keeps them in its [General] section, plain or in double
// quotes with backslash escapes.
std::map<std::string, std::string> ReadOptionsStore(const std::vector<std::string>& names);
