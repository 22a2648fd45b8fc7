// The commands of morvbsl. Each command lives in its own file
// (<name>_command.cpp) and registers itself with one CliCommandRegistration;
// main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

struct CliCommand {
  const char* name;     // the first argument that selects it
  const char* usage;    // its arguments, e.g. "--port PORT [--verbose] [--log FILE]"
  const char* summary;  // one line for the command list
  // Runs with the arguments after the command name; returns the exit status.
  int (*run)(const std::vector<std::string>& args);
};

struct CliCommandRegistration {
  explicit CliCommandRegistration(const CliCommand& command);
};

// Every registered command, in name order.
std::vector<CliCommand> CliCommands();
