// morvbsl settings: reads every setting of the instrument on a port and
// prints them in the settings file's form (and keeps the file with --out).
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "command_registry.h"
#include "connect_failure.h"
#include "settings_backup.h"
#include "json_output.h"
#include "morv_protocol.h"
#include "settings_file.h"

namespace {

// Every failure of the command, including a log that cannot be opened.
constexpr int kExitFailed = 1;

struct SettingsOptions {
  std::string port;
  std::string out;
  bool json = false;
  LogOptions log;
};

// What one reading found out.
struct SettingsReport {
  InstrumentIdentity identity;
  bool connected = false;
  std::string text;  // the settings file's text
  // The keys DPMissingSettings named; they are kept even when reading failed.
  std::vector<std::string> missing;
  // The dated backup that DPWriteInfo made of an earlier file at the path, or empty.
  std::string backup;
  // Empty on success; any text here makes the exit status 1 and sets the JSON settings to null.
  std::string error;
};

// Reads the settings on port; with a path, keeps them in that file.
void ReadSettings(Morv_protocol* protocol, const std::string& port, const std::string& path,
                  SettingsReport* report) {
  // Any status of zero or below is a failed connection, and nothing more is read.
  int32_t status = DPConnect(protocol, port.c_str(), kBaudCode9600, kConnectTries, &report->identity);
  if (status <= 0) {
    report->error = ConnectFailureText(status, port);
    return;
  }
  // Set only here, so the JSON instrument stays null when there is no connection.
  report->connected = true;
  status = DPCollectInfo(protocol);
  report->missing = DPMissingSettings(protocol);
  // A failing collection still counts as read when the protocol has settingsSaved set.
  if (status < 0 && !protocol->settingsSaved) {
    report->error = "the settings could not be read (error " + std::to_string(status) + ")";
  } else if (path.empty()) {
    // Without a path the text is only formatted in memory.
    FormatSettingsFile(protocol->typeCode, {protocol->logger, protocol->settings, protocol->collectedFlags},
                       &report->text);
  } else if ((status = DPWriteInfo(protocol, path.c_str(), &report->backup)) < 0 ||
             (status = ReadWholeFile(path.c_str(), &report->text)) < 0) {
    // status holds whichever step failed, writing the file or reading it back; on success the
    // printed text is exactly what the file holds.
    report->error = "cannot write the settings file \"" + path + "\": " + SettingsFileErrorText(status) +
                    " (error " + std::to_string(status) + ")";
  }
  // Reached on every connected path, failed reads included.
  DPDisconnect(protocol, true);
}

void PrintText(const SettingsOptions& options, const SettingsReport& report) {
  // Missing keys and a backup are told even when an error follows.
  for (const std::string& key : report.missing) {
    std::fprintf(stderr, "morvbsl settings: the instrument did not give its setting \"%s\"\n", key.c_str());
  }
  if (!report.backup.empty()) {
    std::fprintf(stderr, "morvbsl settings: the earlier file \"%s\" was kept as \"%s\"\n", options.out.c_str(),
                 report.backup.c_str());
  }
  if (!report.error.empty()) {
    std::fprintf(stderr, "morvbsl settings: %s\n", report.error.c_str());
    TellLogFile("settings", LogPath(options.log));
    return;
  }
  std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  // Missing settings still let the others print, and then the log is named.
  if (!report.missing.empty()) TellLogFile("settings", LogPath(options.log));
}

void PrintJson(const SettingsOptions& options, const SettingsReport& report, int exitStatus) {
  Json instrument;
  if (report.connected) {
    instrument = {{"type", report.identity.typeCode},
                  {"name", report.identity.displayName},
                  {"firmware", report.identity.firmwareString}};
  }
  Json settings;
  if (report.error.empty()) {
    // Settings stay null on error; otherwise a later line whose key was already seen overwrites
    // the earlier value.
    settings = Json::object();
    for (const auto& [key, value] : SettingsFileLines(report.text)) settings[std::string(key)] = std::string(value);
  }
  // An empty path becomes null, so "file" is null on error or when there is no --out.
  const auto pathOrNull = [](const std::string& path) { return path.empty() ? Json() : Json(path); };
  const Json document = {
      {"port", options.port},
      {"instrument", instrument},
      {"settings", settings},
      {"missing", report.missing},
      {"file", pathOrNull(report.error.empty() ? options.out : std::string())},
      {"backup", pathOrNull(report.backup)},
      {"error", report.error.empty() ? Json() : Json(report.error)},
      {"exitStatus", exitStatus},
      {"logFile", LogPath(options.log)},
  };
  PrintJsonDocument(document);
}

int RunSettings(const SettingsOptions& options) {
  MorvLog* log = OpenCommandLog("settings", options.log);
  // Here a log that cannot be opened gives 1, not the usage status.
  if (log == nullptr) return kExitFailed;
  // Without --out nothing is written anywhere, so a stop signal at any
  // moment leaves nothing behind.
  SettingsReport report;
  {
    Morv_protocol protocol(log);
    ReadSettings(&protocol, options.port, options.out, &report);
  }
  ErrorLogClose(log);
  // A setting the instrument has but did not give fails the command too,
  // after the others are printed.
  const int exitStatus = report.error.empty() && report.missing.empty() ? 0 : kExitFailed;
  if (options.json) {
    PrintJson(options, report, exitStatus);
  } else {
    PrintText(options, report);
  }
  return exitStatus;
}

CliRun DefineSettings(CLI::App* command) {
  auto options = std::make_shared<SettingsOptions>();
  AddPortOption(command, &options->port, true);
  // kNotEmpty rejects an empty --out, so an empty out always means no file is wanted.
  command->add_option("-o,--out", options->out,
                      "also keep the settings in FILE (an earlier file there is kept as a dated backup)")
      ->type_name("FILE")
      ->check(kNotEmpty);
  AddJsonOption(command, &options->json, "the settings");
  AddLogOptions(command, &options->log);
  command->footer(
      "Changes nothing on the instrument.\n\n"
      "Exit status:\n"
      "  0  every setting was read\n"
      "  1  it failed: no connection, the settings could not be read, or FILE could not be written;\n"
      "     or a setting the instrument has was not given: it is named, the others are printed\n"
      "  2  usage error");
  // The lambda keeps the shared options alive after CLI11 has filled them.
  return [options] { return RunSettings(*options); };
}

const CliCommandRegistration kSettings{{
    "settings",
    "read every setting of the instrument on PORT and print them as a settings file",
    DefineSettings,
}};

}  // namespace
