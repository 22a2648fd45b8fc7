/*
 * Composes the --version text from the program name, the MORVBSL_VERSION macro and the built-in
 * image.
 */
#include "version_text.h"

std::string VersionText(const std::string& program, const char* builtInImage) {
  return program + " " + MORVBSL_VERSION + "\nBuilt-in firmware image: " + builtInImage +
         "\n\nCopyright Morvane Devices, Inc.\n";
}
