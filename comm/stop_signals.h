// Requests to stop a program run from a terminal (Ctrl-C, SIGTERM and SIGHUP
// on POSIX): the handler only counts them; the program decides between its
// steps what a request means (morvbsl update: stop before anything is
// erased, warn once the loader runs).
#pragma once

// Installs the handlers (without restarting interrupted calls, so a prompt
// waiting for an answer gives up at once). On POSIX, SIGINT and SIGHUP that
// the parent left ignored (a background job of a script, nohup) stay ignored.
void InstallStopSignals();

// How many stop signals came so far, and the last one.
int StopSignalCount();
int LastStopSignal();
