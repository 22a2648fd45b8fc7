/*
 * Tests TITextConvert, which turns TI-TXT firmware text into an image text and a table of vectors,
 * or refuses it. One parameterised test runs each Case: it checks the verdict, then the exact
 * reason for kInvalid, or the image text, its length and every vector for kConverted. The image
 * text is "@" with a five-digit address, then each word high byte first: "@F000" and "31 40 00 03"
 * become "@0F00040310300". Separate tests cover the size limit, an earlier image surviving a
 * failed call, the densest output, and reading time measured against plain data of the same size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "by_label.h"
#include "firmware_builder.h"
#include "ti_txt_reader.h"

namespace {

// The reset vector at FFFE reads low byte first as F000, which the parameterised test expects at
// entry 15 when a case names no vectors.
constexpr char kResetOnly[] = "@FFFE\n00 F0\n";  // a vector section that sets the reset vector only

// One row of the table: its input, the verdict it must get, and what that verdict must come with.
struct Case {
  const char* label;
  std::string input;
  TITextVerdict verdict;
  std::string expected;                   // the image text when converted, the reason when invalid
  std::map<int, uint32_t> vectors = {};   // entries other than 0xFFFF
};
// Lets gtest print only the label of a failing case instead of dumping its whole input.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

std::string With(const std::string& code) { return code + kResetOnly + "q\n"; }

// A data line of n bytes counting up from first.
std::string Bytes(int n, int first = 0) {
  std::string line;
  char byte[4];
  for (int i = 0; i < n; ++i) {
    // The mask keeps each value to two hex digits, so byte[4] always holds it with its terminator;
    // Bytes(2, 16) gives "10 11\n".
    std::snprintf(byte, sizeof byte, "%02X", (first + i) & 0xFF);
    line += (i == 0 ? "" : " ") + std::string(byte);
  }
  return line + "\n";
}

class TITextConvertTest : public ::testing::TestWithParam<Case> {};

TEST_P(TITextConvertTest, ConvertsOrRefuses) {
  const Case& c = GetParam();
  TITextImage image;
  // A preset text makes a reason that was never written show up in the failure message.
  std::string why = "(not set)";
  ASSERT_EQ(TITextConvert(c.input.data(), c.input.size(), &image, &why), c.verdict) << why;
  // Any refusal must leave the image text null; only kInvalid carries a reason to compare, so
  // kNotTIText cases expect none.
  if (c.verdict != TITextVerdict::kConverted) {
    EXPECT_EQ(image.text, nullptr);
    if (c.verdict == TITextVerdict::kInvalid) {
      EXPECT_EQ(why, c.expected);
    }
    return;
  }
  EXPECT_EQ(std::string(image.text.get()), c.expected);
  EXPECT_EQ(image.length, c.expected.size());
  std::map<int, uint32_t> vectors = c.vectors;
  // An empty map stands for the reset vector alone, F000 at entry 15.
  if (vectors.empty()) vectors[15] = 0xF000;
  for (int i = 0; i < kVectorCount; ++i) {
    // Each entry a case does not name must hold 0xFFFF.
    const uint32_t expected = vectors.count(i) != 0 ? vectors[i] : 0xFFFF;
    EXPECT_EQ(image.vectors[i], expected) << "vector " << i;
  }
}

// Sixteen words from FFE0 read low byte first: entries 0 to 14 are 1100, 1102, ..., 111C, and the
// word at FFFE is the reset vector F000.
const std::string kFullTable =
    "@FFE0\n"
    "00 11 02 11 04 11 06 11 08 11 0A 11 0C 11 0E 11\n"
    "10 11 12 11 14 11 16 11 18 11 1A 11 1C 11 00 F0\n";

// Data may start at odd addresses, and an odd last byte is padded to a word with FF as its high
// byte: "31 40 00" gives 4031 FF00. Sections from FA00 to FDFE are dropped, so FDFF and FE01
// survive as FF55 and 8877.
INSTANTIATE_TEST_SUITE_P(
    Converted, TITextConvertTest,
    ::testing::Values(
        Case{"FiveLineExample", "@F000\n31 40 00 03\n@FFFE\n00 F0\nq\n", TITextVerdict::kConverted,
             "@0F00040310300"},
        Case{"LowerCaseIsUpperCasedBetweenAnyBlanks", With("@1100\r\n31 4a\t00  03 \r\n"),
             TITextVerdict::kConverted, "@011004A310300"},
        Case{"WholeLinesThenAShortLast", With("@1100\n" + Bytes(16) + Bytes(2, 16)), TITextVerdict::kConverted,
             "@01100010003020504070609080B0A0D0C0F0E1110"},
        Case{"LoaderAreaDroppedFromFA00ToFDFE",
             With("@FA00\n11 22\n@FC80\n33 44\n@FDFF\n55\n@FE01\n77 88\n"),
             TITextVerdict::kConverted, "@0FDFFFF55@0FE018877"},
        Case{"OddByteBecomesWordWithHighFF", With("@1100\n31 40 00\n"), TITextVerdict::kConverted,
             "@011004031FF00"},
        Case{"FiveDigitAddress", With("@10000\n01 02 03 04\n"), TITextVerdict::kConverted,
             "@1000002010403"},
        Case{"LeadingZerosAndBlanksInAddress", With("@ 0001100 \n01 02\n"), TITextVerdict::kConverted,
             "@011000201"},
        Case{"HexPrefixedAddress", With("@0x1100\n01 02\n@0X1200\n03 04\n"), TITextVerdict::kConverted,
             "@011000201@012000403"},
        Case{"EmptySectionKeepsItsRecord", With("@1100\n@1200\n01 02\n"), TITextVerdict::kConverted,
             "@01100@012000201"},
        Case{"BlankLinesEndASection", "@1100\n01 02\n\n \n@FFFE\n00 F0\n\n  q\n", TITextVerdict::kConverted,
             "@011000201"},
        Case{"TextAfterQIsIgnored", "@1100\n01 02\n@FFFE\n00 F0\nq\n@2000\n11 22\n",
             TITextVerdict::kConverted, "@011000201"},
        Case{"FullVectorTable", "@1100\n01 02\n" + kFullTable + "q\n", TITextVerdict::kConverted,
             "@011000201",
             {{0, 0x1100}, {1, 0x1102}, {2, 0x1104}, {3, 0x1106}, {4, 0x1108}, {5, 0x110A},
              {6, 0x110C}, {7, 0x110E}, {8, 0x1110}, {9, 0x1112}, {10, 0x1114}, {11, 0x1116},
              {12, 0x1118}, {13, 0x111A}, {14, 0x111C}, {15, 0xF000}}}),
    ByLabel());

// Input that is not TI-TXT at all (no closing "q", a first line not starting with "@", or nothing)
// gets kNotTIText with no reason.
INSTANTIATE_TEST_SUITE_P(
    NotTIText, TITextConvertTest,
    ::testing::Values(Case{"NoQ", "@1100\n01 02\n@FFFE\n00 F0\n", TITextVerdict::kNotTIText, ""},
                      Case{"DoesNotStartWithAt", "\n@1100\n01 02\n@FFFE\n00 F0\nq\n", TITextVerdict::kNotTIText, ""},
                      Case{"Empty", "", TITextVerdict::kNotTIText, ""}),
    ByLabel());

// A byte garbled, lost or doubled in transit moves or changes the code after
// it: every such line is refused with its number.
INSTANTIATE_TEST_SUITE_P(
    MalformedLines, TITextConvertTest,
    ::testing::Values(
        Case{"GarbledByte", With("@1100\n31 G0 00 03\n"), TITextVerdict::kInvalid,
             "line 2: \"G0\" is not a byte (two hex digits)"},
        Case{"SingleDigit", With("@1100\n31 4\n"), TITextVerdict::kInvalid,
             "line 2: \"4\" is not a byte (two hex digits)"},
        Case{"BytesRunTogether", With("@1100\n3140 0003\n"), TITextVerdict::kInvalid,
             "line 2: \"3140\" is not a byte (two hex digits)"},
        Case{"JunkBetweenBytes", With("@1100\n31 40,00\n"), TITextVerdict::kInvalid,
             "line 2: \"40,00\" is not a byte (two hex digits)"},
        Case{"NulInData", With(std::string("@1100\n01\0 02\n", 13)), TITextVerdict::kInvalid,
             "line 2: \"01?\" is not a byte (two hex digits)"},
        Case{"QInsideADataLine", "@1100\n01 q2\n@FFFE\n00 F0\nq\n", TITextVerdict::kInvalid,
             "line 2: \"q2\" is not a byte (two hex digits)"},
        Case{"LongJunkIsShortened", With("@1100\n0123456789abcdefgh\n"), TITextVerdict::kInvalid,
             "line 2: \"0123456789ab...\" is not a byte (two hex digits)"},
        Case{"ShortLineInsideASection", With("@1100\n" + Bytes(16) + Bytes(15, 16) + Bytes(16, 31)),
             TITextVerdict::kInvalid,
             "line 3 holds 15 bytes, but line 4 goes on with its section: only the last line of a section may hold "
             "fewer than 16"},
        Case{"BlankLineInsideASection", With("@1100\n" + Bytes(16) + "\n" + Bytes(2)), TITextVerdict::kInvalid,
             "line 3 is blank, but line 4 goes on with its section: only the last line of a section may hold "
             "fewer than 16"},
        Case{"LineOf17Bytes", With("@1100\n" + Bytes(17)), TITextVerdict::kInvalid, "line 2 holds more than 16 bytes"},
        Case{"JunkAfterAddress", With("@1100 @1200\n01 02\n"), TITextVerdict::kInvalid,
             "line 1: \"@1100 @1200\" is not an address (\"@\" and hex digits)"},
        Case{"ZeroXWithoutDigits", With("@0x\n01 02\n"), TITextVerdict::kInvalid,
             "line 1: \"@0x\" is not an address (\"@\" and hex digits)"},
        Case{"AddressWithoutDigits", With("@\n01 02\n"), TITextVerdict::kInvalid,
             "line 1: \"@\" is not an address (\"@\" and hex digits)"},
        Case{"AddressNotHex", With("@x1100\n01 02\n"), TITextVerdict::kInvalid,
             "line 1: \"@x1100\" is not an address (\"@\" and hex digits)"},
        Case{"AddressAboveFFFFF", With("@100000\n01 02\n"), TITextVerdict::kInvalid,
             "line 1: the address \"@100000\" lies above FFFFF"},
        Case{"NoLineFeedAfterAddress", "@1100\n01 02\n@FFFE 00 F0 q", TITextVerdict::kInvalid,
             "line 3: \"@FFFE 00 F0 ...\" is not an address (\"@\" and hex digits)"}),
    ByLabel());

// An overlap names the lines of both section starts and the first shared address. The FF padding
// counts as written: "@1100" with three bytes covers 1100 to 1103, so a section at 1103 collides.
INSTANTIATE_TEST_SUITE_P(
    Sections, TITextConvertTest,
    ::testing::Values(
        Case{"OverlappingSections", With("@1100\n01 02 03 04\n@1200\n05 06\n@1102\n07 08\n"), TITextVerdict::kInvalid,
             "the sections of line 1 (@01100) and line 5 (@01102) overlap at 01102"},
        Case{"SameAddressTwice", With("@1100\n01 02\n@1100\n01 02\n"), TITextVerdict::kInvalid,
             "the sections of line 1 (@01100) and line 3 (@01100) overlap at 01100"},
        Case{"VectorSectionsOverlap", "@1100\n01 02\n" + kFullTable + "@FFFE\n00 F0\nq\n", TITextVerdict::kInvalid,
             "the sections of line 3 (@0FFE0) and line 6 (@0FFFE) overlap at 0FFFE"},
        // An odd last byte is padded with "FF", which is written like any other.
        Case{"PaddingOverlapsTheNextSection", With("@1100\n01 02 03\n@1103\n04 05\n"), TITextVerdict::kInvalid,
             "the sections of line 1 (@01100) and line 3 (@01103) overlap at 01103, where an odd last byte is filled out to "
             "a word with FF"},
        Case{"PaddingLandsOnAnEarlierSection", With("@1101\n01\n@1100\n02\n"), TITextVerdict::kInvalid,
             "the sections of line 1 (@01101) and line 3 (@01100) overlap at 01101, where an odd last byte is filled out to "
             "a word with FF"},
        Case{"HalfAWordAtFFFFF", With("@FFFFF\n01\n"), TITextVerdict::kInvalid,
             "the section of line 1 ends in half a word at FFFFF"},
        Case{"SectionPastFFFFF", With("@FFFFF\n01 02\n"), TITextVerdict::kInvalid,
             "line 2: the section of line 1 runs past FFFFF"},
        Case{"NoVectorSection", "@1100\n31 40 00 03\nq\n", TITextVerdict::kInvalid,
             "it has no vector section (@FFE0 to @FFFE)"},
        Case{"NoResetVector", "@1100\n01 02\n@FFE0\n00 11\nq\n", TITextVerdict::kInvalid,
             "it sets no reset vector (at FFFE)"},
        Case{"VectorsOnly", "@FFFE\n00 F0\nq\n", TITextVerdict::kInvalid, "it has no code outside the loader's area"},
        Case{"OnlyLoaderAreaCode", With("@FA00\n01 02\n"), TITextVerdict::kInvalid,
             "it has no code outside the loader's area"},
        Case{"OnlyCodeSectionEmpty", With("@1100\n"), TITextVerdict::kInvalid, "it has no code outside the loader's area"},
        Case{"CodeSectionsAllEmpty", With("@1100\n@1200\n \t\r\n"), TITextVerdict::kInvalid,
             "it has no code outside the loader's area"},
        Case{"TrailingVectorByte", "@1100\n01 02\n@FFFE\n00 F0 11\nq\n", TITextVerdict::kInvalid,
             "the vector section of line 3 ends in half a word"},
        Case{"VectorsPastEntry15", "@1100\n01 02\n@FFFC\n00 F0 00 F1 00 F2\nq\n", TITextVerdict::kInvalid,
             "line 4: the vectors run past FFFE"}),
    ByLabel());

// The blanks go after the first line, so the text still starts with "@" and ends with "q"; it is
// expected as kInvalid rather than kNotTIText.
TEST(TITextConvert, RefusesInputLargerThanAnyFlash) {
  std::string input = With("@1100\n");
  input.insert(6, kMaxTITextSize, ' ');
  TITextImage image;
  EXPECT_EQ(TITextConvert(input.data(), input.size(), &image), TITextVerdict::kInvalid);
}

// The second input fails on its vector section of half a word, so the image must keep the first
// call's text, with entry 0 still FFFF and entry 15 still F000.
TEST(TITextConvert, LeavesTheImageAsItWasOnFailure) {
  TITextImage image;
  const std::string good = With("@1100\n01 02\n");
  ASSERT_EQ(TITextConvert(good.data(), good.size(), &image), TITextVerdict::kConverted);
  const std::string bad = "@1100\n03 04\n@FFE0\n01\nq\n";
  EXPECT_EQ(TITextConvert(bad.data(), bad.size(), &image), TITextVerdict::kInvalid);
  EXPECT_STREQ(image.text.get(), "@011000201");
  EXPECT_EQ(image.vectors[0], 0xFFFFu);
  EXPECT_EQ(image.vectors[15], 0xF000u);
}

TEST(TITextConvert, ManyTinySectionsFitTheOutput) {
  // Few input characters per section is the densest case: each grows to a
  // six-character record plus a padded word. A byte of its own at every other
  // address: "@2\n01\n".
  std::string input;
  char section[16];
  // Sections sit at 0, 2, ..., 3FFE; each "01" becomes the word FF01, giving a record of 1 + 5 + 4
  // = 10 characters, 20000 in all.
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(section, sizeof section, "@%X\n01\n", 2 * i);
    input += section;
  }
  input += std::string(kResetOnly) + "q";
  TITextImage image;
  ASSERT_EQ(TITextConvert(input.data(), input.size(), &image), TITextVerdict::kConverted);
  EXPECT_EQ(image.length, 2000u * 10);
  EXPECT_EQ(std::string(image.text.get(), 20), "@00000FF01@00002FF01");
}

// Reading time follows the size alone. Each awkward shape of the largest
// accepted size is compared with plain data of that size in the same run, so
// the check holds on any machine; a reader that searches again from every
// record takes minutes here instead of milliseconds.
TEST(TITextConvert, AwkwardShapesReadAboutAsFastAsPlainData) {
  constexpr double kAllowedRatio = 20;
  // Each shape is exactly kMaxTITextSize long; the last must be the plain data that serves as the
  // baseline.
  const std::vector<ReaderStressShape> shapes = ReaderStressShapes(kMaxTITextSize);
  // Fastest of a few runs, so that a busy machine does not count; stops early
  // once a run is within budget.
  auto fastest = [](const std::string& input, double budget) {
    double best = 1e30;
    // Starting best at 1e30 makes the first run always happen; later runs happen only while best
    // is still above the budget.
    for (int run = 0; run < 3 && best > budget; ++run) {
      TITextImage image;
      const auto start = std::chrono::steady_clock::now();
      TITextConvert(input.data(), input.size(), &image);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const ReaderStressShape& plain = shapes.back();
  ASSERT_STREQ(plain.label, "one section of data");
  TITextImage image;
  // The baseline must be a successful conversion, else the shapes would be timed against an early
  // refusal.
  ASSERT_EQ(TITextConvert(plain.text.data(), plain.text.size(), &image), TITextVerdict::kConverted);
  // With a budget of 0 all three runs happen, so the baseline is the fastest of three.
  const double baseline = fastest(plain.text, 0);
  for (const ReaderStressShape& shape : shapes) {
    ASSERT_EQ(shape.text.size(), kMaxTITextSize) << shape.label;
    // Each shape may take up to twenty times the baseline.
    const double budget = kAllowedRatio * baseline;
    EXPECT_LT(fastest(shape.text, budget), budget) << shape.label;
  }
}

}  // namespace
