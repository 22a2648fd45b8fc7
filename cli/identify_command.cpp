// morvbsl identify: connects to the instrument on a port, prints what it is,
// its battery and the result of its self-test, and disconnects.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "command_registry.h"
#include "morv_protocol.h"
#include "morv_status.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotSupported = 3;
constexpr int kExitLoaderAnswers = 4;

const char* YesNo(bool value) { return value ? "yes" : "no"; }

void PrintIdentity(const InstrumentIdentity& identity) {
  const IdentificationRow& row = IdentificationRowFor(identity.typeCode);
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
  std::printf("Loader:              family %d at %u baud\n", identity.newerLoaderFamily ? 1 : 0,
              identity.loaderBaud);
}

// Battery and self-test of a connected instrument; true when both answered.
bool PrintChecks(Morv_protocol* protocol) {
  bool answered = true;
  int32_t percent = -1;
  int32_t status = DPCheckBattery(protocol, &percent);
  if (status > 0) {
    std::printf("Battery:             %d%%\n", percent);
  } else {
    std::printf("Battery:             not read (error %d)\n", status);
    answered = false;
  }
  status = DPCheckFirmware(protocol, protocol->identity.postWithInit);
  if (status > 0) {
    std::printf("Post:                Code Good!\n");
  } else if (status == kRefused) {
    std::printf("Post:                Code Corrupt!\n");
  } else {
    std::printf("Post:                no result (error %d)\n", status);
    answered = false;
  }
  return answered;
}

int RunIdentify(const std::vector<std::string>& args) {
  CliOptions options;
  std::string error;
  bool parsed = ParseCliOptions(args, {{"port", true}, kVerboseOption, kLogOption}, &options, &error);
  if (parsed && !options.Has("port")) {
    parsed = false;
    error = "--port is required";
  }
  if (!parsed) {
    std::fprintf(stderr, "morvbsl identify: %s\nusage: morvbsl identify --port PORT [--verbose] [--log FILE]\n",
                 error.c_str());
    return kExitUsage;
  }
  MorvLog* log = OpenCliLog(options, &error);
  if (log == nullptr) {
    std::fprintf(stderr, "morvbsl identify: %s\n", error.c_str());
    return kExitFailed;
  }
  int exitStatus = 0;
  {
    Morv_protocol protocol(log);
    const std::string port = options.Value("port");
    InstrumentIdentity identity;
    const int32_t status =
        protocol.comm.constructionStatus < 0
            ? protocol.comm.constructionStatus
            : DPConnect(&protocol, port.c_str(), kBaudCode9600, kConnectTries, &identity);
    std::printf("Port:                %s\n", port.c_str());
    if (status > 0) {
      PrintIdentity(identity);
      exitStatus = PrintChecks(&protocol) ? 0 : kExitFailed;
      DPDisconnect(&protocol, true);
    } else if (status == kNotSupported) {
      if (identity.firmwareString[0] != '\0') PrintIdentity(identity);
      std::fprintf(stderr, "morvbsl identify: this instrument or firmware version is not supported\n");
      exitStatus = kExitNotSupported;
    } else if (status == kLoaderAnswers || status == kLoaderWaiting) {
      std::fprintf(stderr, "morvbsl identify: the MorvBSL loader answers instead of the firmware (%d)\n", status);
      exitStatus = kExitLoaderAnswers;
    } else if (status == kPortMissing) {
      std::fprintf(stderr, "morvbsl identify: there is no port %s\n", port.c_str());
      exitStatus = kExitFailed;
    } else if (status == kOutOfRange) {
      std::fprintf(stderr, "morvbsl identify: the port name %s is too long\n", port.c_str());
      exitStatus = kExitUsage;
    } else if (status == kPortBusy) {
      std::fprintf(stderr, "morvbsl identify: %s is in use by another program\n", port.c_str());
      exitStatus = kExitFailed;
    } else if (status == kPermissionDenied) {
      std::fprintf(stderr, "morvbsl identify: no permission to open %s\n", port.c_str());
      exitStatus = kExitFailed;
    } else if (status == kNothingListening) {
      std::fprintf(stderr, "morvbsl identify: nothing is listening on %s\n", port.c_str());
      exitStatus = kExitFailed;
    } else {
      std::fprintf(stderr, "morvbsl identify: connecting failed (error %d)\n", status);
      exitStatus = kExitFailed;
    }
  }
  ErrorLogClose(log);
  return exitStatus;
}

const CliCommandRegistration kIdentify{{
    "identify",
    "--port PORT [--verbose] [--log FILE]",
    "identify the instrument on PORT: type, firmware, battery and self-test",
    RunIdentify,
}};

}  // namespace
