// Build step: reads the built-in firmware image's TI-TXT source with the
// engine's own reader, checks it against the record's length and character-sum
// constants and the build's default type, and writes the record as C++.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "embedded_image.h"
#include "image_name.h"
#include "ti_txt_reader.h"

namespace {

// Each generated string literal holds at most this many characters of image text; the compiler
// joins adjacent literals into one array, so 119336 characters become 1194 literal lines.
constexpr size_t kCharactersPerLine = 100;

// Prints the path first and the problem after it, and returns the exit status 1 that every check
// below uses.
int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "morv_embed_image: %s: %s\n", path, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: morv_embed_image IMAGE.txt OUTPUT.cpp\n");
    return 2;
  }
  const char* source = argv[1];
  std::ifstream in(source, std::ios::binary);
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Reading to the end sets eof, so only a stream that stopped before eof, such as one that could
  // not be opened, counts as unreadable.
  if (!in.good() && !in.eof()) return Fail("cannot be read", source);

  TITextImage image;
  if (TITextConvert(input.data(), input.size(), &image) != TITextVerdict::kConverted) {
    return Fail("is not a valid TI-TXT image", source);
  }
  // The record's length and character-sum constants are checked here at build time, so the same
  // checks in BSLInitImage pass at run time for the record this step writes.
  if (image.length != kEmbeddedTextLength) return Fail("image text has the wrong length", source);
  if (ImageTextChecksum(image.text.get(), image.length) != kEmbeddedTextChecksum) {
    return Fail("image text has the wrong character sum", source);
  }
  const ImageNameInfo derived = DeriveImageName(source);
  if (derived.typeCode != kDefaultTypeCode) return Fail("is not an image of the default type", source);
  // The record's name array needs room for the NUL, so an 11-character name fits and a
  // 12-character one does not.
  if (std::strlen(derived.name) >= kEmbeddedNameSize) return Fail("name is too long for the record", source);

  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return Fail("cannot be created", argv[2]);
  std::fprintf(out, "// Generated at build time from the firmware image's TI-TXT source.\n");
  std::fprintf(out, "#include \"embedded_image.h\"\n\nnamespace {\nconst char kText[] =\n");
  for (uint32_t p = 0; p < image.length; p += kCharactersPerLine) {
    std::fprintf(out, "    \"%.*s\"\n", static_cast<int>(kCharactersPerLine), image.text.get() + p);
  }
  std::fprintf(out, "    ;\n}  // namespace\n\nconst EmbeddedImage kEmbeddedImage = {\n    \"%s\",\n    {",
               derived.name);
  // Each vector goes out as four hex digits, separated by commas inside the braces.
  for (int i = 0; i < kVectorCount; ++i) {
    std::fprintf(out, "%s0x%04X", i == 0 ? "" : ", ", image.vectors[i]);
  }
  std::fprintf(out, "},\n    kText,\n};\n");
  // A write error that buffering held back shows up when the file is closed, so that result is
  // checked too.
  if (std::fclose(out) != 0) return Fail("cannot be written", argv[2]);
  return 0;
}
