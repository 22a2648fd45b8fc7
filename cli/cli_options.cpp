#include "cli_options.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "identification.h"

bool ParseCliOptions(const std::vector<std::string>& args, std::initializer_list<CliOptionSpec> accepted,
                     CliOptions* options, std::string* error) {
  *options = CliOptions{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      *error = "unexpected argument \"" + arg + "\"";
      return false;
    }
    const std::string name = arg.substr(2);
    const CliOptionSpec* option = nullptr;
    for (const CliOptionSpec& candidate : accepted) {
      if (name == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      *error = "unknown option " + arg;
      return false;
    }
    if (options->Has(name)) {
      *error = "option " + arg + " given twice";
      return false;
    }
    if (!option->takesValue) {
      options->flags.insert(name);
      continue;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      *error = "option " + arg + " needs a value";
      return false;
    }
    options->values[name] = args[++i];
  }
  return true;
}

std::string DataFolder() {
  namespace fs = std::filesystem;
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = fs::path(home) / ".local" / "share";
  } else {
    base = fs::current_path();
  }
  return (base / "Morvane" / "MorvBSL").string();
}

std::string DefaultLogPath() {
  const std::string caption = std::string(IdentificationRowFor(kDefaultTypeCode).displayName) + " Firmware Updater";
  return (std::filesystem::path(DataFolder()) / (caption + ".errors.txt")).string();
}

MorvLog* OpenCliLog(const CliOptions& options, std::string* error) {
  namespace fs = std::filesystem;
  const std::string path = options.Has("log") ? options.Value("log") : DefaultLogPath();
  const fs::path folder = fs::path(path).parent_path();
  std::error_code failed;
  if (!folder.empty()) fs::create_directories(folder, failed);
  if (failed) {
    *error = "cannot create the log folder " + folder.string() + ": " + failed.message();
    return nullptr;
  }
  return ErrorLogOpen(path.c_str(), options.Has("verbose") ? LOG_VERBOSE : LOG_ERROR, false);
}
