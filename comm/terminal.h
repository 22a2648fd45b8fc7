// Whether an output stream is a terminal (so it may show a moving line).
#pragma once

#include <cstdio>

bool IsTerminal(std::FILE* stream);
