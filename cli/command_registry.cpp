/*
 * Collects each command as its static CliCommandRegistration is constructed, and gives main() a
 * sorted copy on request.
 */
#include "command_registry.h"

#include <algorithm>
#include <cstring>

namespace {
// Function-local so that registrations from any file find it constructed.
std::vector<CliCommand>& Registry() {
  static std::vector<CliCommand> commands;
  return commands;
}
}  // namespace

CliCommandRegistration::CliCommandRegistration(const CliCommand& command) { Registry().push_back(command); }

std::vector<CliCommand> CliCommands() {
  std::vector<CliCommand> commands = Registry();
  // Sorted on each call by strcmp, so the order is byte order whatever the file registration order
  // was; duplicate names both stay.
  std::sort(commands.begin(), commands.end(),
            [](const CliCommand& a, const CliCommand& b) { return std::strcmp(a.name, b.name) < 0; });
  return commands;
}
