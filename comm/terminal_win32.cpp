#include <io.h>

#include "terminal.h"

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// Windows sends no signal for a closed pipe: the write fails by itself.
void IgnoreClosedOutput() {}
