// The commands of morvbsl. Each command lives in its own file
// (<name>_command.cpp) and registers itself with one CliCommandRegistration;
// main() makes each a subcommand of the program's command line.
#pragma once

#include <functional>
#include <vector>

#include <CLI/CLI.hpp>

// Runs a parsed command; returns the exit status.
using CliRun = std::function<int()>;

struct CliCommand {
  const char* name;     // the first argument that selects it
  const char* summary;  // one line for the command list
  // Adds the command's options, arguments and help to its subcommand;
  // returns what runs it once they are parsed.
  CliRun (*define)(CLI::App* command);
};

struct CliCommandRegistration {
  explicit CliCommandRegistration(const CliCommand& command);
};

// Every registered command, in name order.
std::vector<CliCommand> CliCommands();
