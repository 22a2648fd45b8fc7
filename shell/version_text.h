// What the updater's programs print for --version.
#pragma once

#include <string>

// "<program> <project version>" on the first line (the form man-page
// generators read), then the firmware image the program carries.
std::string VersionText(const std::string& program, const char* builtInImage);
