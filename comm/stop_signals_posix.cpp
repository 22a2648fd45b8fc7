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
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopSignalCount() { return gCount; }

int LastStopSignal() { return gLast; }
