// The terminal and the program's outputs.
#pragma once

#include <cstdio>

// Whether an output stream is a terminal (so it may show a moving line).
bool IsTerminal(std::FILE* stream);

// A write to an output whose reader has gone (a pipe into head) fails
// instead of ending the program, which may be halfway through an update.
void IgnoreClosedOutput();
