// morvbsl restore: writes a kept settings file (the one an unfinished update
// left, or a dated backup) into the connected instrument, through the same
// restore an update ends with, and reports per setting what arrived.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "command_registry.h"
#include "morv_protocol.h"
#include "morv_status.h"
#include "settings_file.h"
#include "settings_restore.h"

namespace {

// Exit statuses: 0 every setting arrived; 1 some did not; 2 usage, or a file
// that can't be read or is not of the connected type; 11 no connection.
constexpr int kExitPartly = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoConnection = 11;
constexpr size_t kSerialNumberCapacity = 15;
constexpr const char* kUsage = "usage: morvbsl restore --port PORT --from FILE [--new-serial SN] [--verbose] [--log FILE]\n";

int Usage(const std::string& error) {
  std::fprintf(stderr, "morvbsl restore: %s\n%s", error.c_str(), kUsage);
  return kExitUsage;
}

int RunRestore(const std::vector<std::string>& args) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(args, {{"port", true}, {"from", true}, {"new-serial", true}, kVerboseOption, kLogOption},
                       &options, &error)) {
    return Usage(error);
  }
  if (!options.Has("port")) return Usage("--port is required");
  if (!options.Has("from")) return Usage("--from is required");
  const std::string newSerial = options.Value("new-serial");
  if (options.Has("new-serial") && (newSerial.empty() || newSerial.size() > kSerialNumberCapacity)) {
    return Usage("the new serial number must have 1 to 15 characters");
  }
  const std::string port = options.Value("port");
  const std::string from = options.Value("from");
  std::string text;
  if (int32_t status = ReadWholeFile(from.c_str(), &text); status < 0) {
    std::fprintf(stderr, "morvbsl restore: cannot read \"%s\": %s (error %d)\n", from.c_str(),
                 SettingsFileErrorText(status).c_str(), status);
    return kExitUsage;
  }

  MorvLog* log = OpenCliLog(options, &error);
  if (log == nullptr) {
    std::fprintf(stderr, "morvbsl restore: %s\n", error.c_str());
    return kExitUsage;
  }
  int exitStatus = 0;
  {
    Morv_protocol protocol(log);
    InstrumentIdentity identity;
    int32_t status = DPConnect(&protocol, port.c_str(), kBaudCode9600, kConnectTries, &identity);
    if (status <= 0) {
      std::fprintf(stderr, "morvbsl restore: cannot connect to the instrument on %s (error %d)\n", port.c_str(),
                   status);
      exitStatus = kExitNoConnection;
    } else {
      std::vector<RestoredSetting> report;
      status = RestoreSettingsFile(&protocol, from.c_str(), newSerial.empty() ? nullptr : newSerial.c_str(),
                                   &report);
      if (status == kNotUnderstood || status == kTypeNotSupported) {
        std::fprintf(stderr, "morvbsl restore: \"%s\" holds no settings of a %s\n", from.c_str(),
                     identity.displayName);
        exitStatus = kExitUsage;
      } else if (report.empty() && status < 0) {
        std::fprintf(stderr, "morvbsl restore: the settings could not be written (error %d)\n", status);
        exitStatus = kExitPartly;
      } else {
        for (const std::string& key : protocol.cutSettings) {
          std::fprintf(stderr, "morvbsl restore: the value of %s is longer than the setting can hold and was cut\n",
                       key.c_str());
        }
        if (report.empty()) std::printf("The file holds no settings.\n");
        for (const RestoredSetting& setting : report) {
          if (setting.written) {
            std::printf("written  %s=\"%s\"\n", setting.key.c_str(), setting.wanted.c_str());
          } else {
            std::printf("FAILED   %s=\"%s\" (the instrument has \"%s\")\n", setting.key.c_str(),
                        setting.wanted.c_str(), setting.found.c_str());
          }
        }
        exitStatus = status < 0 ? kExitPartly : 0;
      }
      DPDisconnect(&protocol, true);
    }
  }
  ErrorLogClose(log);
  return exitStatus;
}

const CliCommandRegistration kRestore{{
    "restore",
    "--port PORT --from FILE [--new-serial SN] [--verbose] [--log FILE]",
    "write a kept settings file (or a dated backup of one) into the instrument on PORT",
    RunRestore,
}};

}  // namespace
