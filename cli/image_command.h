// "morvbsl image": shows or dumps the firmware image the updater would send.
//   morvbsl image info [FILE]                  the built-in image, or FILE
//   morvbsl image dump OUT [--firmware FILE]   writes the image in dump form
#pragma once

#include <cstdio>

// argv[0] is "image", the rest its arguments. Returns the process exit code:
// 0 done, 1 a file was refused or could not be written, 2 bad usage.
int RunImageCommand(int argc, char** argv);
// The same, writing to out and err.
int RunImageCommandTo(int argc, char** argv, std::FILE* out, std::FILE* err);
