// "morvbsl image": shows or dumps the firmware image the updater would send.
//   morvbsl image info [--json] [FILE]          the built-in image, or FILE
//   morvbsl image dump OUT [--firmware FILE]    writes the image in dump form
#pragma once

#include <cstdio>

#include "command_registry.h"

// Adds info and dump to image; what they print goes to out, mistakes to err.
CliRun DefineImageCommand(CLI::App* image, std::FILE* out, std::FILE* err);

// The command alone: argv[0] is "image", the rest its arguments. Returns the
// exit status: 0 done, 1 a file was refused or could not be written, 2 bad usage.
int RunImageCommandTo(int argc, char** argv, std::FILE* out, std::FILE* err);
