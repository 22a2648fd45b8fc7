// morvbsl settings: reads every setting of the instrument on a port and
// prints them in the settings file's form (and keeps the file with --out).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_options.h"
#include "command_registry.h"
#include "dp_settings.h"
#include "files.h"
#include "morv_protocol.h"
#include "settings_file.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunSettings(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  CliOptions options;
  std::string error;
  bool parsed = ParseCliOptions(args, {{"port", true}, {"out", true}, kVerboseOption, kLogOption}, &options, &error);
  if (parsed && !options.Has("port")) {
    parsed = false;
    error = "--port is required";
  }
  if (!parsed) {
    std::fprintf(stderr, "morvbsl settings: %s\nusage: morvbsl settings --port PORT [--out FILE] [--verbose] [--log FILE]\n",
                 error.c_str());
    return kExitUsage;
  }

  // Without --out the file goes to a private folder that is removed afterwards.
  std::string scratch;
  std::string path = options.Value("out");
  if (path.empty()) {
    scratch = MakePrivateTemporaryFolder("morvbsl-settings-");
    if (scratch.empty()) {
      std::fprintf(stderr, "morvbsl settings: cannot create a temporary folder\n");
      return kExitFailed;
    }
    path = (fs::path(scratch) / "instrument.settings.txt").string();
  }

  MorvLog* log = OpenCliLog(options, &error);
  if (log == nullptr) {
    std::fprintf(stderr, "morvbsl settings: %s\n", error.c_str());
    return kExitFailed;
  }
  int exitStatus = kExitFailed;
  {
    Morv_protocol protocol(log);
    InstrumentIdentity identity;
    const std::string port = options.Value("port");
    int32_t status = DPConnect(&protocol, port.c_str(), kBaudCode9600, kConnectTries, &identity);
    if (status <= 0) {
      std::fprintf(stderr, "morvbsl settings: cannot connect to the instrument on %s (error %d)\n", port.c_str(),
                   status);
    } else {
      status = DPCollectInfo(&protocol);
      for (const std::string& key : DPMissingSettings(&protocol)) {
        std::fprintf(stderr, "morvbsl settings: the instrument did not give its setting \"%s\"\n", key.c_str());
      }
      std::string backup;
      std::string text;
      if (status < 0 && !protocol.settingsSaved) {
        std::fprintf(stderr, "morvbsl settings: the settings could not be read (error %d)\n", status);
      } else if ((status = DPWriteInfo(&protocol, path.c_str(), &backup)) < 0 ||
                 (status = ReadWholeFile(path.c_str(), &text)) < 0) {
        std::fprintf(stderr, "morvbsl settings: cannot write the settings file \"%s\": %s (error %d)\n",
                     path.c_str(), SettingsFileErrorText(status).c_str(), status);
      } else {
        if (!backup.empty()) {
          std::fprintf(stderr, "morvbsl settings: the earlier file \"%s\" was kept as \"%s\"\n", path.c_str(),
                       backup.c_str());
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        exitStatus = 0;
      }
      DPDisconnect(&protocol, true);
    }
  }
  ErrorLogClose(log);
  if (!scratch.empty()) {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
  return exitStatus;
}

const CliCommandRegistration kSettings{{
    "settings",
    "--port PORT [--out FILE] [--verbose] [--log FILE]",
    "read every setting of the instrument on PORT and print them as a settings file",
    RunSettings,
}};

}  // namespace
