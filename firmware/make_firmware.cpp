// Writes the firmware images a recipe file describes, as TI-TXT files:
//   morv_make_firmware RECIPES OUTPUT_FOLDER [FILE NAME ...]
// With file names, only those images are written.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware_builder.h"

// Reads the whole recipe file and parses every recipe before building any. It then builds and
// writes the selected images in recipe order, stopping at the first failure with status 1 (2 for
// wrong usage).
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: morv_make_firmware RECIPES OUTPUT_FOLDER [FILE NAME ...]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "morv_make_firmware: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<FirmwareRecipe> recipes;
  std::string error;
  if (!ParseRecipes(text, &recipes, &error)) {
    std::fprintf(stderr, "morv_make_firmware: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Names after the output folder select images by exact file name; with none given, every recipe
  // is written.
  const std::vector<std::string> wanted(argv + 3, argv + argc);
  int written = 0;
  for (const FirmwareRecipe& recipe : recipes) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), recipe.fileName) == wanted.end()) continue;
    FirmwareBuild build;
    if (!BuildFirmware(recipe, &build, &error)) {
      std::fprintf(stderr, "morv_make_firmware: %s: %s\n", recipe.fileName.c_str(), error.c_str());
      return 1;
    }
    // The recipe's file name is joined to the folder unchanged, so "LB60 2-00.txt" keeps its
    // space.
    const std::string path = std::string(argv[2]) + "/" + recipe.fileName;
    std::ofstream out(path, std::ios::binary);
    out << FormatTIText(build);
    // The flush reports whether the whole text reached the file; an output that failed to open
    // also fails here.
    if (!out.flush()) {
      std::fprintf(stderr, "morv_make_firmware: cannot write %s\n", path.c_str());
      return 1;
    }
    ++written;
  }
  // Each recipe whose name was asked for counts once, so a name matching no recipe leaves the
  // count short. Repeated names on the command line, or two recipes sharing a file name, also make
  // the counts differ. Images written before this check stay on disk.
  if (written != static_cast<int>(wanted.empty() ? recipes.size() : wanted.size())) {
    std::fprintf(stderr, "morv_make_firmware: some named images are not in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
