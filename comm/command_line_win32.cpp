/*
 * Rebuilds the arguments as UTF-8 from the wide command line, falling back to main's own argv when
 * Windows cannot split it.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "command_line.h"
#include "wide_text.h"

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Text(wide[i]));
  LocalFree(wide);
  return arguments;
}
