// Stop requests on Windows: the console's control events, counted as the
// POSIX signals they stand for (Ctrl-C and Ctrl-Break as SIGINT, a closing
// console or session as SIGTERM).
#include <windows.h>

#include <atomic>
#include <csignal>

#include "stop_signals.h"

namespace {

std::atomic<int> gCount{0};
std::atomic<int> gLast{0};

BOOL WINAPI Count(DWORD event) {
  gLast = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  ++gCount;
  // Handled: the run decides what the request means. A closing console ends
  // the process a few seconds later whatever the answer.
  return TRUE;
}

}  // namespace

void InstallStopSignals() { SetConsoleCtrlHandler(Count, TRUE); }

int StopSignalCount() { return gCount; }

int LastStopSignal() { return gLast; }
