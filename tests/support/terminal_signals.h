// For a child process between fork and exec (POSIX only).
#pragma once

#include <csignal>

// The stop signals as a terminal leaves them, whatever the caller inherited:
// a SIGINT left ignored (a background job) would keep the program under test
// from ever seeing one.
inline void DefaultStopSignals() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal : {SIGINT, SIGHUP}) ::sigaction(signal, &byDefault, nullptr);
}
