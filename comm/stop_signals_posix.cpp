#include "stop_signals.h"

#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t gCount = 0;
volatile std::sig_atomic_t gLast = 0;

void Count(int signal) {
  gCount = gCount + 1;
  gLast = signal;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = Count;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A background job of a shell without job control starts with SIGINT
    // ignored, a run under nohup with SIGHUP ignored: the caller meant them
    // not to stop it, so they stay ignored. SIGTERM always counts.
    struct sigaction inherited {};
    if (signal != SIGTERM && sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int StopSignalCount() { return gCount; }

int LastStopSignal() { return gLast; }
