/*
 * Wraps CLI11 parsing so every command reports help, version and mistakes the same way.
 * ParseCommandLine first applies SetParsingRules to the whole command tree and then lets CLI11
 * parse. Help and version requests are printed to out and end with status 0. CLI11's parse errors
 * and the first leftover argument go to UsageError on the deepest chosen command. UsageError
 * prefixes the message with the command's full name, then prints either the program's help or a
 * wrapped synopsis built by Synopsis and SynopsisLines. WrappingFormatter reuses WrapText so
 * descriptions fit the 80-column help.
 */
#include "cli_parse.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

// "morvbsl update" for the update command: the names from the program down.
std::string FullName(const CLI::App& command) {
  std::string name = command.get_name();
  // Walks up until the root, whose parent is null, putting each parent's name in front, so the
  // root comes first.
  for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    name = parent->get_name() + " " + name;
  }
  return name;
}

// The first argument nobody took, as a sentence.
std::string ExtraArgumentText(const CLI::App& app, const std::string& extra) {
  // Only a word of two or more characters starting with '-' counts as an option. For "--port=COM3"
  // only "--port" is named; a word without '=' is kept whole, because substr(0, npos) takes
  // everything.
  if (extra.size() > 1 && extra[0] == '-') return "unknown option " + extra.substr(0, extra.find('='));
  // The chosen command never has a parsed subcommand of its own, since ChosenCommand stops there.
  // So this matches only when no command was given at all, and the extra word stands where a
  // command name belongs.
  if (app.get_subcommands().empty() && app.get_parent() == nullptr) return "unknown command \"" + extra + "\"";
  return "unexpected argument \"" + extra + "\"";
}

// The same rules for every command on every platform: arguments nobody takes
// are left for ParseCommandLine to name, and a word starting with '/' is an
// argument (on Windows too, where "/firmware/LB60 2-00.txt" is a path and
// CLI11 would take it for an option).
void SetParsingRules(CLI::App* app) {
  app->allow_extras();
  app->allow_windows_style_options(false);
  // get_subcommands with an empty filter returns every defined subcommand, parsed or not, so the
  // rules reach the whole tree before parsing.
  for (CLI::App* subcommand : app->get_subcommands({})) SetParsingRules(subcommand);
}

// Help is 80 columns wide with option names in the first 24, which leaves 56 for descriptions.
constexpr size_t kHelpWidth = 80;
constexpr size_t kNameColumn = 24;

class WrappingFormatter : public CLI::Formatter {
 public:
  WrappingFormatter() {
    column_width(kNameColumn);
    // Renames CLI11's "SUBCOMMAND" heading to "COMMAND".
    label("SUBCOMMAND", "COMMAND");
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return WrapText(option->get_description(), kHelpWidth - kNameColumn);
  }
  std::string make_subcommand(const CLI::App* command) const override {
    std::stringstream out;
    // The display name includes aliases, and the description gets the same 56-column wrap as an
    // option's.
    CLI::detail::format_help(out, command->get_display_name(true), WrapText(command->get_description(), kHelpWidth - kNameColumn),
                             column_width_);
    return out.str();
  }
};

}  // namespace

// A new formatter on each call; each command given one shares the same layout.
std::shared_ptr<CLI::Formatter> HelpFormatter() { return std::make_shared<WrappingFormatter>(); }

const CLI::App& ChosenCommand(const CLI::App& app) {
  const CLI::App* chosen = &app;
  while (!chosen->get_subcommands().empty()) chosen = chosen->get_subcommands().front();
  return *chosen;
}

std::string SynopsisLines(const std::string& prefix, const CLI::App& command) {
  // Leaves room for the prefix and a four-space indent. With "usage: " (7 characters) the text
  // wraps at 80 - 4 - 7 = 69. Each continuation line then gets 7 + 4 = 11 spaces, so 11 + 69 stays
  // within 80.
  std::string lines = prefix + WrapText(FullName(command) + " " + Synopsis(command), kHelpWidth - 4 - prefix.size());
  // Searching on from at + 1 skips the newline just found, and the inserted spaces hold no newline
  // to find again.
  for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 1)) {
    lines.insert(at + 1, std::string(prefix.size() + 4, ' '));
  }
  return lines;
}

int UsageError(const CLI::App& command, const std::string& message, std::FILE* err) {
  const std::string name = FullName(command);
  std::fprintf(err, "%s: %s\n", name.c_str(), message.c_str());
  // A program of commands: its help lists them with their synopses.
  if (command.get_parent() == nullptr && !command.get_subcommands({}).empty()) {
    std::fprintf(err, "\n%s", command.help().c_str());
    return kExitUsage;
  }
  // Commands without a list of subcommands print only their usage line and a pointer to --help.
  std::fprintf(err, "%s\nRun \"%s --help\" for every option and the exit statuses.\n",
               SynopsisLines("usage: ", command).c_str(), name.c_str());
  return kExitUsage;
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv, std::FILE* out,
                                    std::FILE* err) {
  // Must run before parse so the rules are in place on commands the define functions have already
  // added.
  SetParsingRules(&app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CLI11 signals --help by throwing. help() on the root passes on to the parsed subcommand, so
    // the help of the command that was named is shown.
    std::fputs(app.help().c_str(), out);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), out);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::fputs(version.what(), out);
    return 0;
  } catch (const CLI::ParseError& error) {
    // Any other parse error, such as a missing required argument, is reported against the deepest
    // command reached, whose usage line fits the mistake.
    return UsageError(ChosenCommand(app), error.what(), err);
  }
  const CLI::App& chosen = ChosenCommand(app);
  // remaining(true) also collects extras left by subcommands; only the first of them is named.
  const std::vector<std::string> extras = app.remaining(true);
  if (!extras.empty()) return UsageError(chosen, ExtraArgumentText(chosen, extras.front()), err);
  // nullopt tells the caller to run the chosen command.
  return std::nullopt;
}

std::string Synopsis(const CLI::App& command) {
  const std::vector<const CLI::App*> subcommands = command.get_subcommands({});
  if (!subcommands.empty()) {
    std::string text;
    for (const CLI::App* subcommand : subcommands) {
      if (!text.empty()) text += " | ";
      // Each alternative is the subcommand's name followed by its own synopsis, e.g. "dump OUT
      // [--firmware FILE]" for the image command's dump.
      text += subcommand->get_name() + " " + Synopsis(*subcommand);
    }
    return text;
  }
  std::string text;
  for (const CLI::Option* option : command.get_options()) {
    const std::string name = option->get_name();
    if (name == "--help") continue;
    std::string word = name;
    // A positional is shown by its name alone, and an option that takes a value adds its type
    // name. A flag, whose expected maximum is 0, stands alone.
    if (!option->get_positional() && option->get_expected_max() > 0) word += " " + option->get_type_name();
    // Options that are not required are shown in brackets.
    if (!option->get_required()) word = "[" + word + "]";
    if (!text.empty()) text += " ";
    text += word;
  }
  return text;
}

std::string WrapText(const std::string& text, size_t width) {
  std::string wrapped;
  size_t lineLength = 0;
  size_t at = 0;
  while (at < text.size()) {
    // A word runs to the next space, or to the end of the text when there is none.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    // A word that would pass width starts a new line. A word longer than width still stays whole
    // on a line of its own. Example: "aa bb cc" at width 5 gives "aa", then 2 + 1 + 2 = 5 fits,
    // making "aa bb"; for "cc" 5 + 1 + 2 = 8 is too long, so the result is "aa bb\ncc". Newlines
    // already in the text are not counted as line ends.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      wrapped += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped += word;
    lineLength += word.size();
    at = end + 1;
  }
  return wrapped;
}
