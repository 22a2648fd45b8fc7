// The command line of morvsim, turned into a SimConfig.
#pragma once

#include <string>

#include "sim_config.h"

struct MorvsimOptions {
  SimConfig config;
  std::string link;  // a symbolic link to the port, made at start
  bool help = false;
};

// Parses argv[1..]; false with a message naming the bad option.
bool ParseMorvsimOptions(int argc, const char* const* argv, MorvsimOptions* options, std::string* error);
// The --help text.
const char* MorvsimUsage();
