// morvbsl ports: the serial ports the window would offer, name and description.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "command_registry.h"
#include "options_store.h"
#include "port_enum.h"

namespace {

int RunPorts(const std::vector<std::string>& args) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(args, {{"all", false}}, &options, &error)) {
    std::fprintf(stderr, "morvbsl ports: %s\nusage: morvbsl ports [--all]\n", error.c_str());
    return 2;
  }
  // --all probes the usual device names too, as the window's
  // "Force Find All Comm Ports" does (and its stored choice is honoured).
  const bool all = options.Has("all") || ReadStoredOptions(OptionsStorePath()).findAllComms;
  std::array<PortEntry, kPortListCapacity> rows{};
  int32_t count = kPortListCapacity;
  if (CommPortEnum(rows.data(), &count, all) < 0 || count == 0) {
    std::printf("No Comm Ports Found\n");
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    const PortEntry& row = rows[static_cast<size_t>(i)];
    std::printf("%-12s %s\n", row.name, row.displayName);
  }
  return 0;
}

const CliCommandRegistration kPorts{{
    "ports",
    "[--all]",
    "list the serial ports (--all also probes the usual device names)",
    RunPorts,
}};

}  // namespace
