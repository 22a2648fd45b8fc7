/*
 * Checks how the engine reads, validates and writes TI-text firmware images held in a host's
 * FirmwareImage. The built-in image is checked against its recorded length and checksum. Files
 * loaded with BSLLoadTIFile, or with BSLLoadFirmwareFile for a file chosen for an update, replace
 * the held image only on success; a refusal is reported as a status, a reason string and lines in
 * the diagnostic log. Parameterised suites write a refused or damaged file, load it and confirm
 * that the image held before is still in place, and the dump tests rebuild the expected layout
 * line by line from the held text.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "by_label.h"
#include "embedded_image.h"
#include "image_files.h"
#include "loader_fixture.h"
#include "morv_log.h"
#include "morv_status.h"
#include "temp_folder.h"

namespace {

// Two data words at 1100 and a reset vector at FFFE, closed by the q line.
constexpr char kSmallImage[] = "@1100\n31 40 00 03\n@FFFE\n00 F0\nq\n";

// Loading and writing files needs the engine and its log, not a far end.
using ImageFilesTest = LoaderTest;

TEST_F(ImageFilesTest, BuiltInImageIsIntact) {
  const FirmwareImage& image = host_->image;
  EXPECT_EQ(image.status, 0);
  EXPECT_STREQ(image.name, "LB60 2.00");
  EXPECT_EQ(image.typeCode, 8);
  EXPECT_EQ(image.version, 200);
  EXPECT_FALSE(image.ownedByLoad);
  // The recorded length must equal strlen, so no NUL byte hides inside the text.
  ASSERT_EQ(image.length, kEmbeddedTextLength);
  EXPECT_EQ(std::strlen(image.text.get()), kEmbeddedTextLength);
  EXPECT_EQ(ImageTextChecksum(image.text.get(), image.length), kEmbeddedTextChecksum);
  EXPECT_EQ(std::string(image.text.get(), 6), "@01100");
  // The text starts with a six-character address record followed by two hex characters per byte,
  // so the second section's record begins at 6 + 59640 × 2 = 119286.
  EXPECT_EQ(std::string(image.text.get()).find("@0FF20"), 6u + 59640u * 2);
  // Every vector must land inside the first section, from 1100 up to 1100 + 59640.
  for (int i = 0; i < kVectorCount; ++i) {
    EXPECT_GE(image.vectors[i], 0x1100u) << "vector " << i << " points into the code";
    EXPECT_LT(image.vectors[i], 0x1100u + 59640u) << "vector " << i << " points into the code";
  }
}

TEST(BuiltInImageCheck, DamagedRecordIsReported) {
  const std::string good = kEmbeddedImage.text;
  std::string changed = good;  // one digit altered
  // The copies differ by one digit, by one word (four characters) fewer or by one word more;
  // BSLInitImage must flag each as corrupt, both in its result and in the image's status.
  changed[1000] = changed[1000] == '0' ? '1' : '0';
  std::string shorter = good.substr(0, good.size() - 4);
  std::string longer = good + "0000";
  for (const std::string* text : {&changed, &shorter, &longer}) {
    EmbeddedImage record = kEmbeddedImage;
    record.text = text->c_str();
    FirmwareImage image;
    EXPECT_EQ(BSLInitImage(&image, record), kBSLImageCorrupt);
    EXPECT_EQ(image.status, kBSLImageCorrupt);
  }
  FirmwareImage image;
  // The untouched record initialises cleanly, so the failures above come from the changes alone.
  EXPECT_EQ(BSLInitImage(&image, kEmbeddedImage), 0);
}

TEST_F(ImageFilesTest, LoadReplacesImageAndDerivesNameFromFile) {
  const std::string path = folder_.Write("RK20 3-02.txt", kSmallImage);
  ASSERT_EQ(BSLLoadTIFile(host_.get(), path.c_str()), 1);
  const FirmwareImage& image = host_->image;
  // Address 1100 is widened to five digits and each byte pair is held as a little-endian word: 31
  // 40 becomes 4031 and 00 03 becomes 0300, 14 characters in all; the vector section stays out of
  // the text.
  EXPECT_STREQ(image.text.get(), "@0110040310300");
  EXPECT_EQ(image.length, 14u);
  EXPECT_TRUE(image.ownedByLoad);
  EXPECT_STREQ(image.name, "RK20 3.02");
  // Type 3 and version 302 come from the file name RK20 3-02, not from the contents.
  EXPECT_EQ(image.typeCode, 3);
  EXPECT_EQ(image.version, 302);
  // The bytes 00 F0 at FFFE give F000 in the last slot; slot 0, which the file never sets, reads
  // FFFF.
  EXPECT_EQ(image.vectors[15], 0xF000u);
  EXPECT_EQ(image.vectors[0], 0xFFFFu);
  EXPECT_NE(Log().find("MorvBSL: BSLLoadTIFile loaded file " + path + " ("), std::string::npos);
}

// One way a file can be refused, with the status, first log line and reason expected for it.
struct Refusal {
  const char* label;
  std::string contents;  // written to the file unless it is a folder or missing
  int32_t status;
  const char* logged;    // the start of the first line logged, or "" for none
  std::string why;       // the reason given, or "" for none
  bool chosen = false;   // loaded as a firmware file the user chose for an update
};
// Lets gtest print a case by its label rather than by its bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }

class RefusedFileTest : public ImageFilesTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedFileTest, LeavesThePreviousImageAlone) {
  const Refusal& r = GetParam();
  // A small image is loaded first, so the checks after the refusal can show that it is still held
  // unchanged.
  ASSERT_EQ(BSLLoadTIFile(host_.get(), folder_.Write("RK20 3-02.txt", kSmallImage).c_str()), 1);
  std::string path = folder_.Path("LB60 9-99.txt");
  // Contents in angle brackets stand for a folder, a FIFO or no file at all, not text to write.
  if (r.contents == "<folder>") {
    std::filesystem::create_directory(path);
  } else if (r.contents == "<fifo>") {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
  } else if (r.contents != "<missing>") {
    folder_.Write("LB60 9-99.txt", r.contents);
  }
  // Only the lines this load adds are checked; taking them as the tail past the earlier length
  // relies on the log only being appended to.
  const std::string before = Log();

  std::string why;
  // Cases marked chosen go through BSLLoadFirmwareFile, which also checks the data against the
  // loader of the type named by the file.
  const int32_t status = r.chosen ? BSLLoadFirmwareFile(host_.get(), path.c_str(), &why)
                                 : BSLLoadTIFile(host_.get(), path.c_str(), &why);
  EXPECT_EQ(status, r.status);
  EXPECT_EQ(why, r.why);

  const FirmwareImage& image = host_->image;
  EXPECT_STREQ(image.text.get(), "@0110040310300");
  EXPECT_STREQ(image.name, "RK20 3.02");
  EXPECT_EQ(image.typeCode, 3);
  EXPECT_EQ(image.version, 302);
  EXPECT_EQ(image.vectors[15], 0xF000u);
  const std::string added = Log().substr(before.size());
  if (r.logged[0] == '\0') {
    EXPECT_EQ(added, "");
    return;
  }
  EXPECT_NE(added.find(std::string("MorvBSL: ") + r.logged), std::string::npos) << added;
  // An invalid file's reason follows on a line of its own.
  const bool reasonLine = r.status == kBSLInvalidFile && std::string(r.logged) == "BSLLoadTIFile: file ";
  // One log line per refusal, or two when an invalid file's reason follows on its own line.
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), reasonLine ? 2 : 1) << added;
  if (reasonLine) {
    EXPECT_NE(added.find("MorvBSL: BSLLoadTIFile: " + r.why + "\r\n"), std::string::npos) << added;
  }
}

// NotTIText and NoQ log nothing. The 4 MiB run of digits, with the lines around it, puts
// LargerThan4MiB over the limit. In ChosenWithDataIntoTheLoaderArea the six bytes from F9FC run to
// FA01, so FA00 is the first byte outside the flash the loader can write.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        Refusal{"NotTIText", "LB60 firmware\n", kBSLInvalidFile, "", "it does not start with \"@\" or has no \"q\" line"},
        Refusal{"NoQ", "@1100\n01 02\n@FFFE\n00 F0\n", kBSLInvalidFile, "",
                "it does not start with \"@\" or has no \"q\" line"},
        Refusal{"NoVectors", "@1100\n01 02\nq\n", kBSLInvalidFile, "BSLLoadTIFile: file ",
                "it has no vector section (@FFE0 to @FFFE)"},
        Refusal{"PartialVector", "@1100\n01 02\n@FFFE\n00\nq\n", kBSLInvalidFile, "BSLLoadTIFile: file ",
                "the vector section of line 3 ends in half a word"},
        Refusal{"GarbledByte", "@1100\n31 40 G0 03\n@FFFE\n00 F0\nq\n", kBSLInvalidFile, "BSLLoadTIFile: file ",
                "line 2: \"G0\" is not a byte (two hex digits)"},
        Refusal{"LargerThan4MiB", "@1100\n" + std::string(4u << 20, '0') + "\n@FFFE\n00 F0\nq\n",
                kBSLInvalidFile, "BSLLoadTIFile: file ", "it is larger than 4 MiB"},
        Refusal{"Missing", "<missing>", SystemErrorStatus(ENOENT), "BSLLoadTIFile got error 2 trying to open datafile ",
                ""},
        // Only a regular file is read: a FIFO would wait for a writer forever.
        Refusal{"Folder", "<folder>", kBSLInvalidFile, "BSLLoadTIFile: not a regular file: ", "it is not a regular file"},
        Refusal{"Fifo", "<fifo>", kBSLInvalidFile, "BSLLoadTIFile: not a regular file: ", "it is not a regular file"},
        // An LB-60's loader takes four-digit addresses, and its flash ends
        // where the loader's own area begins.
        Refusal{"ChosenWithDataBeyondFourDigits", "@10000\n01 02\n@FFFE\n00 F0\nq\n", kBSLImageNeedsFiveDigits,
                "BSLLoadTIFile: file ", "its data at 10000 lies beyond the four-digit addresses of the loader", true},
        Refusal{"ChosenWithDataIntoTheLoaderArea", "@F9FC\n01 02 03 04 05 06\n@FFFE\n00 F0\nq\n",
                kBSLImageOutsideFlash, "BSLLoadTIFile: file ", "its data at 0FA00 lies outside the flash the loader can write",
                true},
        Refusal{"ChosenAndInvalid", "@1100\n@FFFE\n00 F0\nq\n", kBSLInvalidFile, "BSLLoadTIFile: file ",
                "it has no code outside the loader's area", true}),
    ByLabel());

// The LB60 name selects a loader that takes only four-digit addresses, and the data sits at 10000.
TEST_F(ImageFilesTest, ChosenFileIsCheckedAgainstTheLoaderOfItsType) {
  const std::string high = "@10000\n01 02\n@FFFE\n00 F0\nq\n";
  std::string why;
  EXPECT_EQ(BSLLoadFirmwareFile(host_.get(), folder_.Write("LB60 9-99.txt", high).c_str(), &why),
            kBSLImageNeedsFiveDigits);
  // The refused file leaves the built-in image in place.
  EXPECT_STREQ(host_->image.name, "LB60 2.00");
  EXPECT_EQ(FirmwareFileRefusalText("LB60 9-99.txt", kBSLImageNeedsFiveDigits, why),
            "The file \"LB60 9-99.txt\" cannot be written whole to a LumiBar LB-60:\n"
            "its data at 10000 lies beyond the four-digit addresses of the loader.\n"
            "Please choose a new firmware file to open.");
  EXPECT_NE(Log().find("cannot be written whole to a LumiBar LB-60: its data at 10000 lies beyond"),
            std::string::npos);
  // FirmwareFileRefusalText puts the reason between a heading chosen by the status and a request
  // to choose another file; it returns an empty string for an invalid file with no reason and for
  // a system error.
  EXPECT_EQ(FirmwareFileRefusalText("LB60 9-99.txt", kBSLInvalidFile, "line 2: \"G0\" is not a byte (two hex digits)"),
            "The file \"LB60 9-99.txt\" is not a valid firmware file:\n"
            "line 2: \"G0\" is not a byte (two hex digits).\n"
            "Please choose a new firmware file to open.");
  EXPECT_EQ(FirmwareFileRefusalText("LB60 9-99.txt", kBSLInvalidFile, ""), "");
  EXPECT_EQ(FirmwareFileRefusalText("LB60 9-99.txt", SystemErrorStatus(ENOENT), "no"), "");

  // A five-digit loader takes it; a name of no known type leaves the check to the update.
  EXPECT_EQ(BSLLoadFirmwareFile(host_.get(), folder_.Write("HVS4 9-99.txt", high).c_str(), nullptr), 1);
  EXPECT_EQ(host_->image.typeCode, 15);
  EXPECT_EQ(BSLLoadFirmwareFile(host_.get(), folder_.Write("firmware.txt", high).c_str(), nullptr), 1);
  EXPECT_EQ(host_->image.typeCode, 0);
}

// The built-in firmware's file with one line taken out or changed: each line
// reads well, but the code no longer matches the checksum its own
// identification carries, which the instrument checks only after the erase.
struct Damage {
  const char* label;
  // Edits the lines of the built-in firmware file in place before they are joined and loaded.
  std::function<void(std::vector<std::string>& lines)> change;
  std::string why;
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

class DamagedFirmwareTest : public ImageFilesTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFirmwareTest, IsRefusedWhenRead) {
  const Damage& d = GetParam();
  std::vector<std::string> lines;
  // getline drops the line feeds, so they are put back when the lines are joined.
  std::istringstream in(TempFolder::ReadFile(std::string(MORV_FIRMWARE_DIR) + "/LB60 2-00.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines[3729], "@FF20") << "the layout the cases count on";
  d.change(lines);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";

  std::string why;
  EXPECT_EQ(BSLLoadFirmwareFile(host_.get(), folder_.Write("LB60 2-00.txt", text).c_str(), &why), kBSLInvalidFile);
  EXPECT_EQ(why, d.why);
  // ownedByLoad stays false, so the built-in image is still the one held.
  EXPECT_FALSE(host_->image.ownedByLoad);
}

const std::string kChecksumMismatch =
    "its code does not match the checksum of its identification \"LB60 2.00\" (a line of the file is missing or "
    "changed)";

INSTANTIATE_TEST_SUITE_P(
    Lines, DamagedFirmwareTest,
    ::testing::Values(
        Damage{"LineMissingInTheMiddle", [](auto& l) { l.erase(l.begin() + 100); }, kChecksumMismatch},
        Damage{"LastLineOfTheCodeMissing", [](auto& l) { l.erase(l.begin() + 3728); }, kChecksumMismatch},
        Damage{"ByteChanged", [](auto& l) { l[50][0] = l[50][0] == '0' ? '1' : '0'; }, kChecksumMismatch},
        Damage{"DescriptorCutShort", [](auto& l) { l[1].resize(10 * 3 - 1); l.erase(l.begin() + 2, l.begin() + 3729); },
               "its identification at 01100 is cut short"},
        Damage{"VectorLineMissing", [](auto& l) { l.erase(l.end() - 2); }, "it sets no reset vector (at FFFE)"},
        Damage{"GarbledByte", [](auto& l) { l[5].replace(0, 2, "G0"); }, "line 6: \"G0\" is not a byte (two hex digits)"},
        Damage{"ByteLost", [](auto& l) { l[5].erase(0, 3); },
               "line 6 holds 15 bytes, but line 7 goes on with its section: only the last line of a section may hold "
               "fewer than 16"}),
    ByLabel());

// /dev/zero never ends, so reading must stop at the size limit and refuse the file; the built-in
// image remains.
TEST_F(ImageFilesTest, EndlessDeviceIsRefusedAfterTheLimit) {
  EXPECT_EQ(BSLLoadTIFile(host_.get(), "/dev/zero"), kBSLInvalidFile);
  EXPECT_STREQ(host_->image.name, "LB60 2.00");
}

TEST_F(ImageFilesTest, DumpOfBuiltInImage) {
  const std::string path = folder_.Path("dump.txt");
  ASSERT_EQ(BSLWriteTIFile(host_.get(), path.c_str()), 1);
  const std::string dump = TempFolder::ReadFile(path);
  std::vector<std::string> lines;
  // Splits the dump at line feeds and fails if the last line lacks one.
  for (size_t p = 0, e; p < dump.size(); p = e + 1) {
    e = dump.find('\n', p);
    ASSERT_NE(e, std::string::npos) << "every line ends in a line feed";
    lines.push_back(dump.substr(p, e - p));
  }
  const std::string text = host_->image.text.get();
  // 59640 bytes give 119280 characters, and 119280 / 32 = 3727 full lines with 16 characters left.
  const size_t codeLines = 59640 * 2 / 32;  // full lines of the first section; 16 characters remain
  // The address line, the code lines, the short line carrying the next record, the 22-byte section
  // as 32 + 12 characters, the vector record and two vector lines: 3734 lines in all.
  ASSERT_EQ(lines.size(), 1 + codeLines + 1 + 2 + 1 + 2);
  EXPECT_EQ(lines[0], "@01100");
  for (size_t i = 1; i <= codeLines; ++i) ASSERT_EQ(lines[i], text.substr(6 + (i - 1) * 32, 32));
  // A record follows a short data line on the same line, then its own line break.
  EXPECT_EQ(lines[codeLines + 1], text.substr(6 + codeLines * 32, 16) + "@0FF20");
  // The second section's 22 bytes are the last 44 characters of the text, written as 32 and then
  // 12.
  EXPECT_EQ(lines[codeLines + 2], text.substr(text.size() - 44, 32));
  EXPECT_EQ(lines[codeLines + 3], text.substr(text.size() - 12));
  EXPECT_EQ(lines[codeLines + 4], "@FFE0");
  char vectors[2][40];
  // Vectors are written as four hex digits each, eight to a line under @FFE0.
  const uint32_t* v = kEmbeddedImage.vectors;
  std::snprintf(vectors[0], sizeof vectors[0], "%04X%04X%04X%04X%04X%04X%04X%04X", v[0], v[1], v[2], v[3],
                v[4], v[5], v[6], v[7]);
  std::snprintf(vectors[1], sizeof vectors[1], "%04X%04X%04X%04X%04X%04X%04X%04X", v[8], v[9], v[10],
                v[11], v[12], v[13], v[14], v[15]);
  EXPECT_EQ(lines[codeLines + 5], vectors[0]);
  EXPECT_EQ(lines[codeLines + 6], vectors[1]);
  EXPECT_NE(Log().find("MorvBSL: BSLWriteTIFile wrote file " + path + " ("), std::string::npos);
}

TEST_F(ImageFilesTest, DumpFailuresAreReported) {
  const std::string missing = folder_.Path("no such folder/dump.txt");
  // The folder does not exist, so opening fails with ENOENT, returned as its system status.
  EXPECT_EQ(BSLWriteTIFile(host_.get(), missing.c_str()), SystemErrorStatus(ENOENT));
  EXPECT_NE(Log().find("BSLWriteTIFile got error 2 trying to open datafile " + missing), std::string::npos);
  // A full disk: the dump cannot be written although the file opened.
  EXPECT_EQ(BSLWriteTIFile(host_.get(), "/dev/full"), SystemErrorStatus(ENOSPC));
  EXPECT_NE(Log().find("BSLWriteTIFile failed with error 28 writing datafile /dev/full"), std::string::npos);
}

}  // namespace
