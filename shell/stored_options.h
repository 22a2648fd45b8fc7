// The options the window keeps between runs, named and read by one rule for
// both front ends: the window reads them through QSettings, the command line
// from the store itself (user_folders.h).
#pragma once

#include <string_view>

inline constexpr const char* kFindAllCommsOption = "FindAllComms";
inline constexpr const char* kVerboseLogOption = "VerboseLog";
inline constexpr const char* kCommPortOption = "CommPort";

// An on/off option is stored as a 32-bit integer and is on when it is not
// zero (2 is on). Text that is not a whole decimal number, an optional sign
// and digits only, is a value of another type and reads as absent: off
// ("true" is off).
bool StoredFlagIsOn(std::string_view text);
