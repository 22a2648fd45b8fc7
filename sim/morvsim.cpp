// morvsim: one simulated instrument on a pseudo-terminal, until killed.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim_instrument.h"
#include "sim_models.h"
#include "sim_options.h"

int main(int argc, char** argv) {
  MorvsimOptions options;
  std::string error;
  // Exit codes: 2 for a bad command line, 1 when the instrument cannot start or the link cannot be
  // made, 0 after an ending signal.
  if (!ParseMorvsimOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "morvsim: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(MorvsimUsage(), stdout);
    return 0;
  }
  // With these set, a death fault ends the process, and the link named here is removed when that
  // happens.
  options.config.exitOnDeath = true;
  options.config.linkPath = options.link;

  // Wait for the end in this thread; the instrument serves on its own.
  sigset_t ending;
  // The signals are blocked before the instrument starts, so any thread it creates inherits the
  // mask and only the sigwait below receives them.
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigaddset(&ending, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  SimInstrument instrument(options.config);
  if (instrument.Start() < 0) {
    std::fprintf(stderr, "morvsim: %s\n", instrument.LastError().c_str());
    return 1;
  }
  const std::string& port = instrument.PortPath();
  if (!options.link.empty()) {
    ::unlink(options.link.c_str());
    if (::symlink(port.c_str(), options.link.c_str()) != 0) {
      std::fprintf(stderr, "morvsim: cannot link %s: %s\n", options.link.c_str(), std::strerror(errno));
      return 1;
    }
  }
  const SimModel& model = *SimModelFor(options.config.type);
  // The port path is printed alone on the first line, then the description, and both are flushed
  // so that a reader of stdout sees them at once.
  std::printf("%s\n", port.c_str());
  std::printf("morvsim: %s (type %d) running %s on %s\n", model.displayName, model.type,
              instrument.InLoader() ? "its loader" : instrument.FirmwareVersion().c_str(), port.c_str());
  std::fflush(stdout);

  // SIGUSR1 mends the line and keeps serving; the others end the run.
  int signal = SIGUSR1;
  // Starting at SIGUSR1 enters the loop; each SIGUSR1 mends the line and waits again, and any
  // other ending signal leaves it.
  while (signal == SIGUSR1) {
    sigwait(&ending, &signal);
    if (signal == SIGUSR1) instrument.MendLine();
  }
  instrument.PowerCut();
  if (!options.link.empty()) ::unlink(options.link.c_str());
  return 0;
}
