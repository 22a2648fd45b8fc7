// Ctrl-C, SIGTERM and SIGHUP while morvbsl updates an instrument: the handler
// only counts them; the terminal view decides between the steps what a
// signal means (stop before anything is erased, warn once the loader runs).
#pragma once

// Installs the handlers (without restarting interrupted calls, so a prompt
// waiting for an answer gives up at once).
void InstallStopSignals();

// How many stop signals came so far, and the last one.
int StopSignalCount();
int LastStopSignal();
