// morvbsl: the command-line firmware updater. The first argument names the
// command; each command defines its own options.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_parse.h"
#include "command_line.h"
#include "command_registry.h"
#include "embedded_image.h"
#include "terminal.h"
#include "version_text.h"

int main(int argc, char** argv) {
  // An output read by a program that quits early is gone, nothing more: an
  // update that erased flash must still finish.
  IgnoreClosedOutput();
  CLI::App app{"Updates the firmware of one Morvane instrument on a serial port, as the window does.", "morvbsl"};
  app.set_version_flag("--version", VersionText("morvbsl", kEmbeddedImage.name), "show the version and the built-in image");
  app.set_help_flag("-h,--help", "show this help (\"morvbsl COMMAND --help\": a command's options and exit statuses)");
  app.formatter(HelpFormatter());

  std::map<const CLI::App*, CliRun> runs;
  std::string synopses;
  for (const CliCommand& command : CliCommands()) {
    CLI::App* subcommand = app.add_subcommand(command.name, command.summary);
    subcommand->group("Commands");
    subcommand->set_help_flag("-h,--help", "show this help");
    runs[subcommand] = command.define(subcommand);
    synopses += SynopsisLines("  ", *subcommand) + "\n";
  }
  app.footer("Commands and their options:\n" + synopses +
             "\n\"morvbsl COMMAND --help\" explains each option of a command and lists its exit statuses.");

  // "morvbsl help [COMMAND]" is "morvbsl [COMMAND] --help".
  const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<const char*> args;
  for (const std::string& argument : arguments) args.push_back(argument.c_str());
  if (args.size() >= 2 && std::string(args[1]) == "help") {
    args.erase(args.begin() + 1);
    args.push_back("--help");
  }
  if (args.size() < 2) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  if (std::optional<int> status = ParseCommandLine(app, static_cast<int>(args.size()), args.data(), stdout, stderr)) {
    return *status;
  }
  if (app.get_subcommands().empty()) return UsageError(app, "a command is needed");
  return runs.at(app.get_subcommands().front())();
}
