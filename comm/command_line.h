// The program's arguments in UTF-8, as every path in the core is: on Windows
// main's argv is in the ANSI code page, which mangles or loses a path outside
// it (a user name with accents).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> CommandLineArguments(int argc, char** argv);
