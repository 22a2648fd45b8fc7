// morvbsl identify: connects to the instrument on a port, prints what it is,
// its battery and the result of its self-test, and disconnects.
#include <cstdio>
#include <optional>
#include <string>

#include "cli_options.h"
#include "cli_parse.h"
#include "command_registry.h"
#include "connect_failure.h"
#include "json_output.h"
#include "morv_protocol.h"
#include "morv_status.h"

namespace {

// Exit statuses besides kExitUsage (2); DefineIdentify's footer describes them.
constexpr int kExitFailed = 1;
constexpr int kExitNotSupported = 3;
constexpr int kExitLoaderAnswers = 4;

// Filled in by CLI11 during parsing and read by the closure that runs the command.
struct IdentifyOptions {
  std::string port;
  bool json = false;
  LogOptions log;
};

// What one identify found out.
struct IdentifyReport {
  std::optional<InstrumentIdentity> identity;
  // Set only when the battery check answered. batteryStatus holds the raw result and stays 0 when
  // no check was made, as after a failed connect.
  std::optional<int32_t> batteryPercent;
  int32_t batteryStatus = 0;
  // true for a good self-test, false for a corrupt one, empty when there was no verdict.
  std::optional<bool> postGood;
  int32_t postStatus = 0;
  // Empty on success; otherwise the sentence printed to stderr or put in the JSON.
  std::string error;
  int exitStatus = 0;
};

const char* YesNo(bool value) { return value ? "yes" : "no"; }

void PrintIdentity(const InstrumentIdentity& identity) {
  const InstrumentModel& row = InstrumentModelOf(identity.typeCode);
  std::printf("Type:                %d (%s)\n", identity.typeCode, row.prefix);
  std::printf("Instrument:          %s\n", identity.displayName);
  std::printf("Firmware:            %s (version %u)\n", identity.firmwareString, identity.version);
  std::printf("Supported:           %s\n", YesNo(identity.supported));
  std::printf("Save settings:       %s\n", YesNo(identity.saveSettings));
  std::printf("Erase data:          %s\n", YesNo(identity.eraseData));
  std::printf("Check battery:       %s\n", YesNo(identity.checkBattery));
  std::printf("Access login:        %s\n", YesNo(identity.accessLogin));
  std::printf("Set clock:           %s\n", YesNo(identity.setClock));
  std::printf("Post with init:      %s\n", YesNo(identity.postWithInit));
  std::printf("Calibration notice:  %s\n", YesNo(identity.calibrationNotice));
  std::printf("Reboot time:         %u ms\n", identity.rebootMs);
  std::printf("Flash:               0x%X-0x%X\n", identity.flashStart, identity.flashEnd);
  std::printf("Information memory:  0x%X, %u segments of %u bytes\n", identity.infoStart, identity.infoSegments,
              identity.infoSegmentSize);
  // The loader family is printed as 1 for the newer family and 0 otherwise.
  std::printf("Loader:              family %d at %u baud\n", identity.newerLoaderFamily ? 1 : 0,
              identity.loaderBaud);
}

void PrintText(const std::string& port, const IdentifyReport& report) {
  std::printf("Port:                %s\n", port.c_str());
  // An identity is present after a connect, or for an unsupported instrument that gave its
  // firmware. Otherwise only the port and the error are printed.
  if (report.identity) PrintIdentity(*report.identity);
  if (report.batteryPercent) {
    std::printf("Battery:             %d%%\n", *report.batteryPercent);
  } else if (report.batteryStatus != 0) {
    std::printf("Battery:             not read (error %d)\n", report.batteryStatus);
  }
  if (report.postGood) {
    std::printf("Post:                %s\n", *report.postGood ? "Code Good!" : "Code Corrupt!");
  } else if (report.postStatus != 0) {
    std::printf("Post:                no result (error %d)\n", report.postStatus);
  }
  // The error goes to stderr so that stdout holds only the report.
  if (!report.error.empty()) std::fprintf(stderr, "morvbsl identify: %s\n", report.error.c_str());
}

Json IdentityJson(const InstrumentIdentity& identity) {
  return {
      {"type", identity.typeCode},
      {"prefix", InstrumentModelOf(identity.typeCode).prefix},
      {"name", identity.displayName},
      {"firmware", identity.firmwareString},
      {"version", identity.version},
      {"supported", identity.supported},
      {"saveSettings", identity.saveSettings},
      {"eraseData", identity.eraseData},
      {"checkBattery", identity.checkBattery},
      {"accessLogin", identity.accessLogin},
      {"setClock", identity.setClock},
      {"postWithInit", identity.postWithInit},
      {"calibrationNotice", identity.calibrationNotice},
      {"rebootMs", identity.rebootMs},
      {"flashStart", identity.flashStart},
      {"flashEnd", identity.flashEnd},
      {"infoStart", identity.infoStart},
      {"infoSegments", identity.infoSegments},
      {"infoSegmentSize", identity.infoSegmentSize},
      {"loaderFamily", identity.newerLoaderFamily ? 1 : 0},
      {"loaderBaud", identity.loaderBaud},
  };
}

void PrintJson(const std::string& port, const IdentifyReport& report, const std::string& logFile) {
  // Every key is present in each report, and what was not found becomes null, so a script can rely
  // on one shape.
  Json document = {
      {"port", port},
      {"instrument", report.identity ? IdentityJson(*report.identity) : Json()},
      {"battery", report.batteryPercent ? Json(*report.batteryPercent) : Json()},
      {"post", report.postGood ? Json(*report.postGood ? "good" : "corrupt") : Json()},
      {"error", report.error.empty() ? Json() : Json(report.error)},
      {"exitStatus", report.exitStatus},
      {"logFile", logFile},
  };
  PrintJsonDocument(document);
}

// Battery and self-test of a connected instrument; true when both answered.
bool Check(Morv_protocol* protocol, IdentifyReport* report) {
  int32_t percent = -1;
  report->batteryStatus = DPCheckBattery(protocol, &percent);
  // Only a positive status stores the reading.
  if (report->batteryStatus > 0) report->batteryPercent = percent;
  // Uses the identity DPConnect stored in the protocol to tell the self-test whether this
  // instrument runs it with init.
  report->postStatus = DPCheckFirmware(protocol, protocol->identity.postWithInit);
  // A positive status is a good self-test and kRefused a corrupt one; any other status leaves
  // postGood empty. Example: kRefused gives postGood = false, which still counts as an answer.
  // With a battery reading, Check returns true, exit status stays 0 and "Code Corrupt!" is
  // printed.
  if (report->postStatus > 0 || report->postStatus == kRefused) report->postGood = report->postStatus > 0;
  return report->batteryPercent && report->postGood;
}

IdentifyReport Identify(MorvLog* log, const std::string& port) {
  IdentifyReport report;
  Morv_protocol protocol(log);
  InstrumentIdentity identity;
  // A comm object that failed to construct gives its negative status as the connect result, and
  // DPConnect is not called.
  const int32_t status = protocol.comm.constructionStatus < 0
                             ? protocol.comm.constructionStatus
                             : DPConnect(&protocol, port.c_str(), kBaudCode9600, kConnectTries, &identity);
  // Only a positive status is a connection.
  if (status > 0) {
    report.identity = identity;
    if (!Check(&protocol, &report)) {
      report.exitStatus = kExitFailed;
      report.error = "the battery or the self-test gave no result";
    }
    // Disconnects on the connected path whether or not the checks answered.
    DPDisconnect(&protocol, true);
    return report;
  }
  report.error = ConnectFailureText(status, port);
  if (status == kNotSupported) {
    // An unsupported instrument may still have given its firmware. The identity is kept only when
    // its firmware string is not empty, so the report shows what was found.
    if (identity.firmwareString[0] != '\0') report.identity = identity;
    report.exitStatus = kExitNotSupported;
  } else if (status == kLoaderAnswers || status == kLoaderWaiting) {
    report.exitStatus = kExitLoaderAnswers;
  } else if (status == kOutOfRange) {
    // A port name that is too long counts as a usage error, as the footer lists.
    report.exitStatus = kExitUsage;
  } else {
    report.exitStatus = kExitFailed;
  }
  return report;
}

int RunIdentify(const IdentifyOptions& options) {
  MorvLog* log = OpenCommandLog("identify", options.log);
  // Without a log the run ends with status 1 before any connect is tried.
  if (log == nullptr) return kExitFailed;
  const IdentifyReport report = Identify(log, options.port);
  // The log is closed before its path is reported.
  ErrorLogClose(log);
  const std::string logFile = LogPath(options.log);
  if (options.json) {
    PrintJson(options.port, report, logFile);
  } else {
    PrintText(options.port, report);
    // In text mode the log file is pointed out only on failure, while JSON always carries it.
    if (report.exitStatus != 0) TellLogFile("identify", logFile);
  }
  return report.exitStatus;
}

CliRun DefineIdentify(CLI::App* command) {
  // Shared so the option bindings that CLI11 writes into during parsing, and the returned closure,
  // use the same storage after DefineIdentify returns.
  auto options = std::make_shared<IdentifyOptions>();
  AddPortOption(command, &options->port, true);
  AddJsonOption(command, &options->json, "the report");
  AddLogOptions(command, &options->log);
  command->footer(
      "Changes nothing on the instrument.\n\n"
      "Exit status:\n"
      "  0  identified; the battery and the self-test answered\n"
      "  1  it failed: no such port, the port is busy or not yours, nothing answers, or the battery\n"
      "     or the self-test gave no result\n"
      "  2  usage error, or a port name too long for a port\n"
      "  3  this instrument or its firmware version is not supported\n"
      "  4  the MorvBSL loader answers instead of the firmware (an unfinished update: run morvbsl update)");
  // Run only after parsing succeeds, so options holds the parsed values by then.
  return [options] { return RunIdentify(*options); };
}

// Registers at static initialization, before main() builds the command line.
const CliCommandRegistration kIdentify{{
    "identify",
    "identify the instrument on PORT: type, firmware, battery and self-test",
    DefineIdentify,
}};

}  // namespace
