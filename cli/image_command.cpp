#include "image_command.h"

#include <cstring>
#include <string>
#include <vector>

#include "command_registry.h"
#include "identification.h"
#include "image_files.h"
#include "morv_status.h"

namespace {

constexpr char kUsage[] =
    "usage: morvbsl image info [FILE]\n"
    "       morvbsl image dump OUT [--firmware FILE]\n";

const char* FileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Loads path into the engine; on failure says why on err.
bool Load(MorvBSLHost* host, const char* path, std::FILE* err) {
  const int32_t status = BSLLoadTIFile(host, path);
  if (status >= 0) return true;
  const char* name = FileName(path);
  if (status == kBSLInvalidFile) {
    std::fprintf(err, "morvbsl: \"%s\" is not a valid firmware file.\n", name);
  } else if (status == kOutOfMemory) {
    std::fprintf(err, "morvbsl: ran out of memory opening \"%s\".\n", name);
  } else if (status == kBSLReadFailed) {
    std::fprintf(err, "morvbsl: \"%s\" could not be read.\n", name);
  } else {
    std::fprintf(err, "morvbsl: could not open \"%s\": %s.\n", name, std::strerror(SystemErrorNumber(status)));
  }
  return false;
}

bool BuiltInIntact(const MorvBSLHost& host, std::FILE* err) {
  if (host.image.status == 0) return true;
  std::fprintf(err, "morvbsl: the built-in firmware image is corrupt (error %d).\n",
               static_cast<int>(host.image.status));
  return false;
}

void PrintInfo(const FirmwareImage& image, const char* source, std::FILE* out) {
  const IdentificationRow& row = IdentificationRowFor(image.typeCode);
  std::fprintf(out, "Image:    %s (%s)\n", image.name, source);
  if (image.typeCode == 0) {
    std::fprintf(out, "Type:     0 (not known from the file name)\n");
  } else {
    std::fprintf(out, "Type:     %d %s\n", image.typeCode, row.displayName);
  }
  std::fprintf(out, "Version:  %d\n", static_cast<int>(image.version));
  std::fprintf(out, "Text:     %u characters\n", image.length);

  const std::string text(image.text.get(), image.length);
  size_t sections = 0;
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) ++sections;
  std::fprintf(out, "Sections: %zu\n", sections);
  for (size_t at = text.find('@'); at != std::string::npos;) {
    const size_t next = text.find('@', at + 1);
    const size_t digits = (next == std::string::npos ? text.size() : next) - at - kAddressRecordLength;
    std::fprintf(out, "  %.6s  %zu bytes\n", text.c_str() + at, digits / 2);
    at = next;
  }
  std::fprintf(out, "Vectors: ");
  for (uint32_t vector : image.vectors) std::fprintf(out, " %04X", vector);
  std::fprintf(out, "\n");
}

int Info(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc > 3) {
    std::fputs(kUsage, err);
    return 2;
  }
  MorvBSLHost host(nullptr);
  if (argc == 3) {
    if (!Load(&host, argv[2], err)) return 1;
    PrintInfo(host.image, FileName(argv[2]), out);
  } else {
    if (!BuiltInIntact(host, err)) return 1;
    PrintInfo(host.image, "built in", out);
  }
  return 0;
}

int Dump(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const bool withFile = argc == 5 && std::strcmp(argv[3], "--firmware") == 0;
  if (argc != 3 && !withFile) {
    std::fputs(kUsage, err);
    return 2;
  }
  MorvBSLHost host(nullptr);
  if (withFile ? !Load(&host, argv[4], err) : !BuiltInIntact(host, err)) return 1;
  const int32_t status = BSLWriteTIFile(&host, argv[2]);
  if (status < 0) {
    std::fprintf(err, "morvbsl: could not write \"%s\": %s.\n", argv[2], std::strerror(SystemErrorNumber(status)));
    return 1;
  }
  std::fprintf(out, "Wrote %s to %s\n", host.image.name, argv[2]);
  return 0;
}

}  // namespace

int RunImageCommandTo(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc >= 2 && std::strcmp(argv[1], "info") == 0) return Info(argc, argv, out, err);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argc, argv, out, err);
  std::fputs(kUsage, err);
  return 2;
}

int RunImageCommand(int argc, char** argv) { return RunImageCommandTo(argc, argv, stdout, stderr); }

namespace {

int RunImage(const std::vector<std::string>& args) {
  std::vector<std::string> words{"image"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return RunImageCommand(static_cast<int>(argv.size()), argv.data());
}

const CliCommandRegistration kImage{{
    "image",
    "info [FILE] | dump OUT [--firmware FILE]",
    "show a firmware image (the built-in one without FILE) or dump it",
    RunImage,
}};

}  // namespace
