/*
 * Reports whether a stream is a terminal, and ignores SIGPIPE.
 */
#include <unistd.h>

#include <csignal>

#include "terminal.h"

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void IgnoreClosedOutput() { std::signal(SIGPIPE, SIG_IGN); }
