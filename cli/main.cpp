// morvbsl: the command-line firmware updater. The first argument names the
// command; every command parses its own options.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_registry.h"
#include "embedded_image.h"
#include "version_text.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: morvbsl COMMAND [OPTIONS]\n"
               "  or:  morvbsl --help | --version\n\n"
               "Updates the firmware of one Morvane instrument on a serial port, as the window does.\n\n"
               "Commands:\n");
  for (const CliCommand& command : CliCommands()) {
    std::fprintf(out, "  %-10s %s\n  %-10s   morvbsl %s %s\n", command.name, command.summary, "", command.name,
                 command.usage);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::fputs(VersionText("morvbsl", kEmbeddedImage.name).c_str(), stdout);
    return 0;
  }
  for (const CliCommand& command : CliCommands()) {
    if (name == command.name) return command.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "morvbsl: unknown command \"%s\"\n\n", name.c_str());
  PrintUsage(stderr);
  return 2;
}
