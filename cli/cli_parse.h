// Parsing a command line with CLI11, and what the user sees of it: help and
// version on out, mistakes on err with exit status 2.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

inline constexpr int kExitUsage = 2;

// Text broken into lines of at most width characters at its spaces.
std::string WrapText(const std::string& text, size_t width);

// The help's layout for every command: descriptions wrapped to fit 80
// columns beside the option names.
std::shared_ptr<CLI::Formatter> HelpFormatter();

// Parses argc/argv (argv[0] the program) against app. None when the
// arguments are good and the chosen command is to run; else the exit status
// after the help, the version or the mistake was printed.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv, std::FILE* out,
                                    std::FILE* err);

// The command's arguments in short, e.g. "--port PORT [--json] [--verbose]
// [--log FILE]", from its definition; alternatives of a command with
// subcommands are separated by " | ".
std::string Synopsis(const CLI::App& command);

// prefix, the command's full name and its synopsis, wrapped to the help's
// width with continuation lines indented.
std::string SynopsisLines(const std::string& prefix, const CLI::App& command);

// The command chosen on a parsed command line, the deepest one given.
const CLI::App& ChosenCommand(const CLI::App& app);

// Reports a mistake CLI11 does not know of (two options that exclude each
// other, a missing port) the same way; returns kExitUsage.
int UsageError(const CLI::App& command, const std::string& message, std::FILE* err = stderr);
