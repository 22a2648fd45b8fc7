/*
 * Implements the image command with two subcommands, info and dump, which work on the built-in
 * firmware image or on a TI-TXT file loaded in its place. DefineImageCommand binds both
 * subcommands' arguments into one shared ImageOptions. It returns a closure that runs Info or
 * Dump, depending on which subcommand was parsed. Both start from a new MorvBSLHost and call Take,
 * which loads the file or checks the built-in image; any refusal becomes a sentence and exit
 * status 1. Info prints name, type, version, claimed identification, sections and vectors as text
 * or JSON, and Dump writes the image out with BSLWriteTIFile.
 */
#include "image_command.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli_options.h"
#include "cli_parse.h"
#include "files.h"
#include "image_claim.h"
#include "image_files.h"
#include "image_sections.h"
#include "instrument_models.h"
#include "json_output.h"
#include "morv_status.h"

namespace {

constexpr int kExitFailed = 1;

struct ImageOptions {
  std::string file;     // info: the file to show; dump: the file to dump instead of the built-in image
  std::string dumpOut;  // dump: where to write
  bool json = false;
};

// The file's name without its folders, as the platform separates them.
std::string FileName(const char* path) { return Utf8FromPath(PathFromUtf8(path).filename()); }

// Loads path into the engine; empty, or why it was refused.
std::string Load(MorvBSLHost* host, const char* path) {
  std::string why;
  const int32_t status = BSLLoadTIFile(host, path, &why);
  // A non-negative status is success; refusals are negative.
  if (status >= 0) return {};
  const std::string name = FileName(path);
  if (status == kBSLInvalidFile) {
    // The reason BSLLoadTIFile gave, when it gave one, follows a colon.
    return "\"" + name + "\" is not a valid firmware file" + (why.empty() ? "" : ": " + why) + ".";
  }
  if (status == kOutOfMemory) return "ran out of memory opening \"" + name + "\".";
  if (status == kBSLReadFailed) return "\"" + name + "\" could not be read.";
  // Any other status carries a system error number, which is turned into text.
  return "could not open \"" + name + "\": " + FileErrorText(SystemErrorNumber(status)) + ".";
}

// The image to show or dump: the file, or the built-in one; empty or why not.
std::string Take(MorvBSLHost* host, const std::string& file) {
  // With a file, the file replaces the built-in image. Without one, the built-in image is used,
  // and a nonzero image.status refuses it.
  if (!file.empty()) return Load(host, file.c_str());
  if (host->image.status == 0) return {};
  return "the built-in firmware image is corrupt (error " + std::to_string(host->image.status) + ").";
}

// What the image's own identification claims, and how that differs from
// what its name says (empty when it agrees or claims nothing).
struct ClaimInfo {
  ImageClaim claim;
  std::string mismatch;
};

ClaimInfo ClaimOf(const FirmwareImage& image) {
  ClaimInfo info;
  // A loaded file passed the claim's checksum when it was read; the built-in
  // image has a check of its own.
  if (BSLReadImageClaim(image, &info.claim, nullptr) <= 0) return {};
  // Fills mismatch only when the claim disagrees with the type and version taken from the name;
  // the mismatch text alone carries the result.
  BSLImageClaimAgrees(info.claim, image.typeCode, image.version, &info.mismatch);
  return info;
}

void PrintInfo(const FirmwareImage& image, const char* source, std::FILE* out) {
  const InstrumentModel& row = InstrumentModelOf(image.typeCode);
  std::fprintf(out, "Image:    %s (%s)\n", image.name, source);
  // Type 0 means the name gave no type, so there is no model to name.
  if (image.typeCode == 0) {
    std::fprintf(out, "Type:     0 (not known from the file name)\n");
  } else {
    std::fprintf(out, "Type:     %d %s\n", image.typeCode, row.displayName);
  }
  std::fprintf(out, "Version:  %d\n", static_cast<int>(image.version));
  const ClaimInfo claim = ClaimOf(image);
  if (claim.claim.present) {
    std::fprintf(out, "Claims:   %s (its firmware's own identification)\n", ImageClaimText(claim.claim).c_str());
  } else {
    std::fprintf(out, "Claims:   nothing (the image carries no identification)\n");
  }
  if (!claim.mismatch.empty()) std::fprintf(out, "Mismatch: %s\n", claim.mismatch.c_str());
  std::fprintf(out, "Text:     %u characters\n", image.length);
  const std::vector<ImageSection> sections = ImageSections(image);
  std::fprintf(out, "Sections: %zu\n", sections.size());
  // Each section is shown by its address record and its byte count.
  for (const ImageSection& section : sections) std::fprintf(out, "  %s  %zu bytes\n", section.record.c_str(), section.bytes);
  std::fprintf(out, "Vectors: ");
  // Each vector is printed as at least four hex digits.
  for (uint32_t vector : image.vectors) std::fprintf(out, " %04X", vector);
  std::fprintf(out, "\n");
}

Json InfoJson(const FirmwareImage& image, const char* source) {
  Json sections = Json::array();
  for (const ImageSection& section : ImageSections(image)) {
    // In JSON a section's address is a number instead of its "@" record.
    sections.push_back({{"address", section.address}, {"bytes", section.bytes}});
  }
  const ClaimInfo claim = ClaimOf(image);
  Json claims;
  if (claim.claim.present) {
    claims = {{"model", claim.claim.model}, {"version", claim.claim.version}, {"text", ImageClaimText(claim.claim)}};
  }
  return {
      {"image", image.name},
      {"source", source},
      {"type", image.typeCode},
      {"instrument", image.typeCode == 0 ? Json() : Json(InstrumentModelOf(image.typeCode).displayName)},
      {"version", image.version},
      {"claims", claims},
      {"claimMismatch", claim.mismatch.empty() ? Json() : Json(claim.mismatch)},
      {"characters", image.length},
      {"sections", sections},
      {"vectors", Json(std::vector<uint32_t>(std::begin(image.vectors), std::end(image.vectors)))},
      {"error", nullptr},
      {"exitStatus", 0},
  };
}

int Info(const ImageOptions& options, std::FILE* out, std::FILE* err) {
  MorvBSLHost host(nullptr);
  // The label shown as the image's source: "built in", or the file's name without folders.
  const std::string source = options.file.empty() ? "built in" : FileName(options.file.c_str());
  if (const std::string refused = Take(&host, options.file); !refused.empty()) {
    if (options.json) {
      // In JSON mode the refusal is written to out as a document, so a script reading out still
      // gets an answer.
      PrintJsonDocument({{"source", source}, {"error", refused}, {"exitStatus", kExitFailed}}, out);
    } else {
      std::fprintf(err, "morvbsl: %s\n", refused.c_str());
    }
    return kExitFailed;
  }
  if (options.json) {
    PrintJsonDocument(InfoJson(host.image, source.c_str()), out);
  } else {
    PrintInfo(host.image, source.c_str(), out);
  }
  return 0;
}

int Dump(const ImageOptions& options, std::FILE* out, std::FILE* err) {
  MorvBSLHost host(nullptr);
  if (const std::string refused = Take(&host, options.file); !refused.empty()) {
    std::fprintf(err, "morvbsl: %s\n", refused.c_str());
    return kExitFailed;
  }
  // Writes the image the host holds, built in or loaded, to OUT.
  const int32_t status = BSLWriteTIFile(&host, options.dumpOut.c_str());
  if (status < 0) {
    std::fprintf(err, "morvbsl: could not write \"%s\": %s.\n", options.dumpOut.c_str(), std::strerror(SystemErrorNumber(status)));
    return kExitFailed;
  }
  std::fprintf(out, "Wrote %s to %s\n", host.image.name, options.dumpOut.c_str());
  return 0;
}

}  // namespace

CliRun DefineImageCommand(CLI::App* image, std::FILE* out, std::FILE* err) {
  auto options = std::make_shared<ImageOptions>();
  CLI::App* info = image->add_subcommand("info", "show the built-in firmware image, or FILE");
  info->add_option("FILE", options->file, "a firmware file (TI-TXT) to show instead of the built-in image")
      ->type_name("");
  AddJsonOption(info, &options->json, "what the image holds");
  CLI::App* dump = image->add_subcommand("dump", "write the built-in firmware image (or FILE) to OUT");
  // A missing OUT is a parse error with status 2.
  dump->add_option("OUT", options->dumpOut, "the file to write, in TI-TXT form")->type_name("")->required();
  dump->add_option("-f,--firmware", options->file, "dump this firmware file instead of the built-in image")
      ->type_name("FILE")
      ->check(kNotEmpty);
  // The image command and both subcommands share one footer.
  for (CLI::App* command : {image, info, dump}) {
    command->footer(
        "Exit status:\n"
        "  0  done\n"
        "  1  a firmware file was refused, or OUT could not be written\n"
        "  2  usage error");
  }
  // info and dump are pointers into the CLI11 tree, which must outlive the closure. parsed() is
  // read only when the closure runs after parsing.
  return [image, info, dump, options, out, err] {
    if (info->parsed()) return Info(*options, out, err);
    if (dump->parsed()) return Dump(*options, out, err);
    // Reached when neither subcommand was given, as a usage error with status 2.
    return UsageError(*image, "info or dump is needed", err);
  };
}

int RunImageCommandTo(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // The name "morvbsl image" makes FullName show the same command name in messages when the
  // command runs alone.
  CLI::App image{"Shows or dumps a firmware image.", "morvbsl image"};
  image.formatter(HelpFormatter());
  const CliRun run = DefineImageCommand(&image, out, err);
  // A status here means help, version or a mistake was already printed.
  if (std::optional<int> status = ParseCommandLine(image, argc, argv, out, err)) return *status;
  return run();
}

namespace {

const CliCommandRegistration kImage{{
    "image",
    "show a firmware image (the built-in one without FILE) or dump it",
    [](CLI::App* image) { return DefineImageCommand(image, stdout, stderr); },
}};

}  // namespace
