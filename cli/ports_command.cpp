// morvbsl ports: the serial ports the window would offer, name and
// description (with the extra ports named in MORVBSL_EXTRA_PORTS).
#include <array>
#include <cstdio>
#include <string>

#include "command_registry.h"
#include "cli_options.h"
#include "json_output.h"
#include "options_store.h"
#include "port_enum.h"
#include "port_list.h"

namespace {

struct PortsOptions {
  bool all = false;
  bool json = false;
};

int RunPorts(const PortsOptions& options) {
  // --all probes the usual device names too, as the window's
  // "Force Find All Comm Ports" does (and its stored choice is honoured).
  const bool all = options.all || ReadWindowOptions().findAllComms;
  std::array<PortEntry, kPortListCapacity> rows{};
  const int32_t count = ListCommPorts(&rows, all);
  if (options.json) {
    Json ports = Json::array();
    for (int32_t i = 0; i < count; ++i) {
      const PortEntry& row = rows[static_cast<size_t>(i)];
      ports.push_back({{"name", row.name}, {"description", row.displayName}});
    }
    PrintJsonDocument({{"ports", ports}});
    return count > 0 ? 0 : 1;
  }
  if (count == 0) {
    std::printf("No Comm Ports Found\n");
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    const PortEntry& row = rows[static_cast<size_t>(i)];
    std::printf("%-12s %s\n", row.name, row.displayName);
  }
  return 0;
}

CliRun DefinePorts(CLI::App* command) {
  auto options = std::make_shared<PortsOptions>();
  command->add_flag("-a,--all", options->all,
                    std::string("also probe the usual device names (") + kProbedPortNames +
                        "), as the window's \"Force Find All Comm Ports\" does");
  AddJsonOption(command, &options->json, "the list");
  command->footer(
      "Exit status:\n"
      "  0  ports were listed\n"
      "  1  no port was found\n"
      "  2  usage error");
  return [options] { return RunPorts(*options); };
}

const CliCommandRegistration kPorts{{
    "ports",
    "list the serial ports (--all also probes the usual device names)",
    DefinePorts,
}};

}  // namespace
