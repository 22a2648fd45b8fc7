// The whole update of a simulated LumiBar LB-60 with the built-in image, once
// with the simulator's line-speed emulation at 9600 baud and once without.
// The line alone needs (bytes exchanged x 10 bits / 9600) seconds; the run
// without emulation is the sequence's fixed waits plus everything else; what
// the emulated run takes beyond the two is the host's overhead on the line.
// Prints those figures and the CPU time the updater's thread used.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "morv_bsl_host.h"
#include "morv_protocol.h"
#include "image_selection.h"
#include "shell_texts.h"
#include "sim_instrument.h"
#include "terminal_view.h"
#include "text_report.h"
#include "update_sequence.h"

namespace {

// One update's figures: RunUpdate's result (-1 when the simulator did not start), wall and thread
// CPU seconds, and bytes in both directions.
struct Measured {
  int32_t result = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  uint64_t bytes = 0;
};

// RUSAGE_THREAD counts only the calling thread, so work done on other threads is left out.
double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  // Whole seconds plus microseconds / 1e6, user and system time added together.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Measured UpdateOnce(bool lineSpeed, const std::filesystem::path& folder) {
  SimConfig config;
  config.type = 8;
  config.version = "1.50";
  config.lineSpeed = lineSpeed;
  config.settings = {{"loc", "48.85 2.35 Field 7"}, {"x", "0.93"}};
  SimInstrument sim(config);
  Measured measured;
  if (sim.Start() != 1) {
    measured.result = -1;
    return measured;
  }
  // The log goes into the benchmark folder, which main removes after both runs.
  MorvLog* log = ErrorLogOpen((folder / "bench.errors.txt").c_str(), LOG_ERROR, false);
  {
    // The scope ends before ErrorLogClose, so the protocol and loader are gone before the log they
    // write to is closed.
    Morv_protocol protocol(log);
    MorvBSLHost loader(log);
    // Both report streams go to /dev/null, so the printed figures are not mixed with update
    // output.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    TextReport report(quiet, quiet);
    UpdateRequest request;
    request.port = sim.PortPath();
    request.portLabel = request.port;
    const ImageChoice image = BuiltInImage();
    request.caption = UpdaterCaption();
    request.instrumentName = image.instrumentName;
    request.firmwareVersion = image.firmwareVersion;
    request.progress = image.progress;
    // The settings file is kept in the temporary folder, so the run never touches the user's own
    // files.
    request.settingsFile = (folder / (request.instrumentName + ".settings.txt")).string();
    TerminalView view(&report, nullptr, kAnswerOk, "", 0, request.instrumentName);
    request.view = &view;
    InstrumentIdentity identity;
    // The clocks start just before RunUpdate, so simulator start-up and request setup are not
    // timed.
    const double cpu0 = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    measured.result = RunUpdate({log, &protocol, &loader}, request, &identity).result;
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.cpuSeconds = ThreadCpuSeconds() - cpu0;
    std::fclose(quiet);
  }
  ErrorLogClose(log);
  const SimStats stats = sim.Stats();
  // Bytes heard plus bytes said give the total traffic the line had to carry.
  measured.bytes = stats.bytesHeard + stats.bytesSaid;
  return measured;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "morvbsl-update-bench";
  fs::create_directories(folder);
  const Measured plain = UpdateOnce(false, folder);
  const Measured line = UpdateOnce(true, folder);
  fs::remove_all(folder);
  // If either update failed, none of the figures would mean anything, so none are printed.
  if (plain.result < 0 || line.result < 0) {
    std::fprintf(stderr, "an update failed (%d, %d)\n", plain.result, line.result);
    return 1;
  }
  // Ten bits per byte at 9600 baud: for example, 96,000 bytes × 10 / 9600 = 100 s.
  const double lineSeconds = static_cast<double>(line.bytes) * 10.0 / 9600.0;
  std::printf("bytes exchanged                      %llu\n", static_cast<unsigned long long>(line.bytes));
  std::printf("update without line emulation        %7.2f s (fixed waits and processing)\n", plain.seconds);
  std::printf("line alone at 9600 baud              %7.2f s\n", lineSeconds);
  std::printf("update at 9600 baud                  %7.2f s\n", line.seconds);
  // For example, 130 s emulated − 100 s line − 25 s plain = 5 s, which is 5 % of the line time.
  std::printf("host overhead on the line            %7.2f s (%.1f %% of the line time)\n",
              line.seconds - lineSeconds - plain.seconds,
              100.0 * (line.seconds - lineSeconds - plain.seconds) / lineSeconds);
  std::printf("updater CPU time                     %7.2f s without, %.2f s with emulation\n", plain.cpuSeconds,
              line.cpuSeconds);
  return 0;
}
