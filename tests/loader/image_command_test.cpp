/*
 * Runs the image subcommand in process and checks its exit code, standard output and standard
 * error. RunWords passes the words to RunImageCommandTo as an argv array, with two temporary files
 * standing in for the streams, and Drain reads each file back after the command returns. The cases
 * cover the info report for the built-in image and for files, including what the firmware claims
 * to be in text and JSON, refused files (code 1), dumps compared with what the engine writes
 * itself, and usage errors (code 2).
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "image_command.h"
#include "image_files.h"
#include "temp_folder.h"

namespace {

// Folder of the sample firmware files, fixed at build time by the MORV_FIRMWARE_DIR macro.
const std::string kFirmware = MORV_FIRMWARE_DIR;

// Exit code and the full text one run wrote to its output and error streams.
struct Outcome {
  int code;
  std::string out, err;
};

// Rewinds first, because the command leaves the position at the end of what it wrote; the file is
// closed afterwards, so each one can be drained only once.
std::string Drain(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

Outcome RunWords(std::vector<std::string> words) {
  std::vector<char*> argv;
  // The pointers point into the strings of words, which is taken by value and lives until RunWords
  // returns, so they stay valid through the call.
  for (std::string& word : words) argv.push_back(word.data());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = RunImageCommandTo(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, Drain(out), Drain(err)};
}

TEST(ImageCommand, InfoShowsTheBuiltInImage) {
  const Outcome o = RunWords({"image", "info"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The whole report must match, down to both sections of the built-in image and all sixteen
  // vectors.
  EXPECT_EQ(o.out,
            "Image:    LB60 2.00 (built in)\n"
            "Type:     8 LumiBar LB-60\n"
            "Version:  200\n"
            "Claims:   LB60 2.00 (its firmware's own identification)\n"
            "Text:     119336 characters\n"
            "Sections: 2\n"
            "  @01100  59640 bytes\n"
            "  @0FF20  22 bytes\n"
            "Vectors:  1208 11F8 11E8 11D8 11C8 11B8 11A8 1198 1188 1178 1168 1158 1148 1138 1128 1118\n");
}

TEST(ImageCommand, InfoShowsAFiveDigitImageFile) {
  const Outcome o = RunWords({"image", "info", kFirmware + "/HVS4 1-05.txt"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Image:    HVS4 1.05 (HVS4 1-05.txt)\nType:     15 Hydrova 4\nVersion:  105\n"),
            std::string::npos) << o.out;
  // Section addresses print with five digits, so data at 10000 keeps its leading digit.
  EXPECT_NE(o.out.find("  @02100  2048 bytes\n  @10000  1024 bytes\n"), std::string::npos) << o.out;
}

// What the firmware in an image says it is, beside what its file name says.
TEST(ImageCommand, InfoShowsWhatTheImageClaims) {
  TempFolder folder;
  // The TQ file's contents under an LB60 name, so the firmware's own claim and the name taken from
  // the file disagree.
  const std::string mislabelled =
      folder.Write("LB60 2-00.txt", TempFolder::ReadFile(kFirmware + "/TQ 2-00.txt"));
  const Outcome o = RunWords({"image", "info", mislabelled});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Version:  200\n"
                       "Claims:   TQ 2.00 (its firmware's own identification)\n"
                       "Mismatch: its firmware identifies itself as \"TQ 2.00\", not as \"LB60 2.00\"\n"),
            std::string::npos)
      << o.out;

  const Outcome json = RunWords({"image", "info", "--json", mislabelled});
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"claims\": {\n    \"model\": \"TQ\",\n    \"version\": 200,\n    \"text\": \"TQ 2.00\"\n  }"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"claimMismatch\": \"its firmware identifies itself as \\\"TQ 2.00\\\", not as \\\"LB60 2.00\\\"\""),
            std::string::npos)
      << json.out;

  // An image holding only one word at 1100 and the reset vector has no identification, so it
  // claims nothing and reports no mismatch.
  const Outcome plain = RunWords({"image", "info", folder.Write("LB60 3-00.txt", "@1100\n31 40\n@FFFE\n00 F0\nq\n")});
  EXPECT_NE(plain.out.find("Claims:   nothing (the image carries no identification)\nText:"), std::string::npos)
      << plain.out;
  const Outcome plainJson = RunWords({"image", "info", "--json", folder.Path("LB60 3-00.txt")});
  EXPECT_NE(plainJson.out.find("\"claims\": null"), std::string::npos) << plainJson.out;
  EXPECT_NE(plainJson.out.find("\"claimMismatch\": null"), std::string::npos) << plainJson.out;
}

TEST(ImageCommand, RefusedFilesFailWithAReason) {
  TempFolder folder;
  const Outcome invalid = RunWords({"image", "info", folder.Write("LB60 3-00.txt", "@1100\n01 02\nq\n")});
  EXPECT_EQ(invalid.code, 1);
  // The error names the file by its base name, not by its folder path.
  EXPECT_EQ(invalid.err,
            "morvbsl: \"LB60 3-00.txt\" is not a valid firmware file: it has no vector section (@FFE0 to @FFFE).\n");
  const Outcome garbled = RunWords({"image", "info", folder.Write("LB60 3-01.txt", "@1100\n31 G0\n@FFFE\n00 F0\nq\n")});
  EXPECT_EQ(garbled.code, 1);
  EXPECT_EQ(garbled.err, "morvbsl: \"LB60 3-01.txt\" is not a valid firmware file: line 2: \"G0\" is not a byte (two hex "
                         "digits).\n");
  EXPECT_EQ(invalid.out, "");
  // The firmware to dump does not exist, so the command must fail before it creates OUT.
  const Outcome missing = RunWords({"image", "dump", folder.Path("out.txt"), "--firmware", folder.Path("none.txt")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "morvbsl: could not open \"none.txt\": " + FileErrorText(FileError::kMissing) + ".\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out.txt")));
}

TEST(ImageCommand, DumpWritesTheHeldImage) {
  TempFolder folder;
  MorvBSLHost host(nullptr);
  // The expected files come straight from the engine, with no log, so the command's dumps must
  // match them byte for byte.
  ASSERT_EQ(BSLWriteTIFile(&host, folder.Path("expected-builtin.txt").c_str()), 1);
  ASSERT_EQ(BSLLoadTIFile(&host, (kFirmware + "/RK20 1-10.txt").c_str()), 1);
  ASSERT_EQ(BSLWriteTIFile(&host, folder.Path("expected-rk20.txt").c_str()), 1);

  const Outcome builtIn = RunWords({"image", "dump", folder.Path("builtin.txt")});
  EXPECT_EQ(builtIn.code, 0) << builtIn.err;
  EXPECT_EQ(builtIn.out, "Wrote LB60 2.00 to " + folder.Path("builtin.txt") + "\n");
  EXPECT_EQ(TempFolder::ReadFile(folder.Path("builtin.txt")), TempFolder::ReadFile(folder.Path("expected-builtin.txt")));

  const Outcome file = RunWords({"image", "dump", folder.Path("rk20.txt"), "--firmware", kFirmware + "/RK20 1-10.txt"});
  EXPECT_EQ(file.code, 0) << file.err;
  EXPECT_EQ(TempFolder::ReadFile(folder.Path("rk20.txt")), TempFolder::ReadFile(folder.Path("expected-rk20.txt")));

  // The folder does not exist, so opening OUT fails.
  const Outcome unwritable = RunWords({"image", "dump", folder.Path("no folder/out.txt")});
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err.find("could not write"), std::string::npos);
}

TEST(ImageCommand, BadUsageSaysWhatIsWrongAndHowToCallIt) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {{"image"}, "morvbsl image: info or dump is needed\n"},
      {{"image", "show"}, "morvbsl image: unknown command \"show\"\n"},
      {{"image", "dump"}, "morvbsl image dump: OUT is required\n"},
      {{"image", "info", "a", "b"}, "morvbsl image info: unexpected argument \"b\"\n"},
      {{"image", "dump", "out.txt", "--file", "x"}, "morvbsl image dump: unknown option --file\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunWords(c.words);
    EXPECT_EQ(o.code, 2);
    // rfind at position 0 only checks that the error starts with the message; usage text may
    // follow it.
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
