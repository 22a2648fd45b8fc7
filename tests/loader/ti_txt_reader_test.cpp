#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "by_label.h"
#include "firmware_builder.h"
#include "ti_txt_reader.h"

namespace {

constexpr char kResetOnly[] = "@FFFE\n00 F0\n";  // a vector section that sets the reset vector only

struct Case {
  const char* label;
  std::string input;
  TITextVerdict verdict;
  std::string text;                       // expected image text when converted
  std::map<int, uint32_t> vectors = {};   // entries other than 0xFFFF
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

std::string With(const std::string& code) { return code + kResetOnly + "q\n"; }

class TITextConvertTest : public ::testing::TestWithParam<Case> {};

TEST_P(TITextConvertTest, ConvertsOrRefuses) {
  const Case& c = GetParam();
  TITextImage image;
  ASSERT_EQ(TITextConvert(c.input.data(), c.input.size(), &image), c.verdict);
  if (c.verdict != TITextVerdict::kConverted) {
    EXPECT_EQ(image.text, nullptr);
    return;
  }
  EXPECT_EQ(std::string(image.text.get()), c.text);
  EXPECT_EQ(image.length, c.text.size());
  std::map<int, uint32_t> vectors = c.vectors;
  if (vectors.empty()) vectors[15] = 0xF000;
  for (int i = 0; i < kVectorCount; ++i) {
    const uint32_t expected = vectors.count(i) != 0 ? vectors[i] : 0xFFFF;
    EXPECT_EQ(image.vectors[i], expected) << "vector " << i;
  }
}

const std::string kFullTable =
    "@FFE0\n"
    "00 11 02 11 04 11 06 11 08 11 0A 11 0C 11 0E 11\n"
    "10 11 12 11 14 11 16 11 18 11 1A 11 1C 11 00 F0\n";

INSTANTIATE_TEST_SUITE_P(
    Files, TITextConvertTest,
    ::testing::Values(
        Case{"FiveLineExample", "@F000\n31 40 00 03\n@FFFE\n00 F0\nq\n", TITextVerdict::kConverted,
             "@0F00040310300"},
        Case{"LowerCaseIsUpperCasedAndJunkSkipped", With("@1100\r\n31 4a\t0,0 zz 03;\r\n"),
             TITextVerdict::kConverted, "@011004A310300"},
        Case{"LoaderAreaDroppedFromFA00ToFDFE",
             With("@FA00\n11 22\n@FC80\n33 44\n@FDFF\n55 66\n@FE00\n77 88\n"),
             TITextVerdict::kConverted, "@0FDFF6655@0FE008877"},
        Case{"OddByteBecomesWordWithHighFF", With("@1100\n31 40 00\n"), TITextVerdict::kConverted,
             "@011004031FF00"},
        Case{"OddDigitIsPaddedWithF", With("@1100\n31 4\n"), TITextVerdict::kConverted, "@011004F31"},
        Case{"FiveDigitAddress", With("@10000\n01 02 03 04\n"), TITextVerdict::kConverted,
             "@1000002010403"},
        Case{"LeadingZerosAndBlanksInAddress", With("@ 0001100\n01 02\n"), TITextVerdict::kConverted,
             "@011000201"},
        Case{"HexPrefixedAddress", With("@0x1100\n01 02\n@0X1200\n03 04\n"), TITextVerdict::kConverted,
             "@011000201@012000403"},
        Case{"ZeroBeforeXWithoutDigitsIsAddressZero", With("@0x\n01 02\n"), TITextVerdict::kConverted,
             "@000000201"},
        Case{"EmptySectionKeepsItsRecord", With("@1100\n@1200\n01 02\n"), TITextVerdict::kConverted,
             "@01100@012000201"},
        Case{"LineFeedBeyondTheNextRecordLeavesNoData", With("@1100 @1200\n01 02\n"),
             TITextVerdict::kConverted, "@01100@012000201"},
        Case{"TextAfterQIsIgnored", "@1100\n01 02\n@FFFE\n00 F0\nq\n@2000\n11 22\n",
             TITextVerdict::kConverted, "@011000201"},
        Case{"FullVectorTable", "@1100\n01 02\n" + kFullTable + "q\n", TITextVerdict::kConverted,
             "@011000201",
             {{0, 0x1100}, {1, 0x1102}, {2, 0x1104}, {3, 0x1106}, {4, 0x1108}, {5, 0x110A},
              {6, 0x110C}, {7, 0x110E}, {8, 0x1110}, {9, 0x1112}, {10, 0x1114}, {11, 0x1116},
              {12, 0x1118}, {13, 0x111A}, {14, 0x111C}, {15, 0xF000}}},
        Case{"NulBytesInDataAreSkipped", With(std::string("@1100\n01\0 02\n", 13)), TITextVerdict::kConverted,
             "@011000201"},
        Case{"NoQ", "@1100\n01 02\n@FFFE\n00 F0\n", TITextVerdict::kNotTIText, ""},
        Case{"DoesNotStartWithAt", "\n@1100\n01 02\n@FFFE\n00 F0\nq\n", TITextVerdict::kNotTIText, ""},
        Case{"Empty", "", TITextVerdict::kNotTIText, ""},
        Case{"NoVectorSection", "@1100\n31 40 00 03\nq\n", TITextVerdict::kInvalid, ""},
        Case{"VectorsOnly", "@FFFE\n00 F0\nq\n", TITextVerdict::kInvalid, ""},
        Case{"OnlyLoaderAreaCode", With("@FA00\n01 02\n"), TITextVerdict::kInvalid, ""},
        Case{"OnlyCodeSectionEmpty", With("@1100\n"), TITextVerdict::kInvalid, ""},
        Case{"CodeSectionsAllEmpty", With("@1100\n@1200\n \t\r\n"), TITextVerdict::kInvalid, ""},
        Case{"TrailingVectorByte", "@1100\n01 02\n@FFFE\n00 F0 11\nq\n", TITextVerdict::kInvalid, ""},
        Case{"VectorsPastEntry15", "@1100\n01 02\n@FFFC\n00 F0 00 F1 00 F2\nq\n", TITextVerdict::kInvalid, ""},
        Case{"AddressAboveFFFFF", With("@100000\n01 02\n"), TITextVerdict::kInvalid, ""},
        Case{"AddressWithoutDigits", With("@\n01 02\n"), TITextVerdict::kInvalid, ""},
        Case{"AddressNotHex", With("@x1100\n01 02\n"), TITextVerdict::kInvalid, ""},
        Case{"NoLineFeedAfterAddress", "@1100\n01 02\n@FFFE 00 F0 q", TITextVerdict::kInvalid, ""}),
    ByLabel());

TEST(TITextConvert, RefusesInputLargerThanAnyFlash) {
  std::string input = With("@1100\n");
  input.insert(6, kMaxTITextSize, ' ');
  TITextImage image;
  EXPECT_EQ(TITextConvert(input.data(), input.size(), &image), TITextVerdict::kInvalid);
}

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
  // Two input characters per section is the densest case: each grows to a
  // six-character record plus a padded word.
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "@1\n1";
  input += std::string("\n") + kResetOnly + "q";
  TITextImage image;
  ASSERT_EQ(TITextConvert(input.data(), input.size(), &image), TITextVerdict::kConverted);
  EXPECT_EQ(image.length, 2000u * 10);
  EXPECT_EQ(std::string(image.text.get(), 10), "@00001FF1F");
}

// Reading time follows the size alone. Each awkward shape of the largest
// accepted size is compared with plain data of that size in the same run, so
// the check holds on any machine; a reader that searches again from every
// record takes minutes here instead of milliseconds.
TEST(TITextConvert, AwkwardShapesReadAboutAsFastAsPlainData) {
  constexpr double kAllowedRatio = 20;
  const std::vector<ReaderStressShape> shapes = ReaderStressShapes(kMaxTITextSize);
  // Fastest of a few runs, so that a busy machine does not count; stops early
  // once a run is within budget.
  auto fastest = [](const std::string& input, double budget) {
    double best = 1e30;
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
  ASSERT_EQ(TITextConvert(plain.text.data(), plain.text.size(), &image), TITextVerdict::kConverted);
  const double baseline = fastest(plain.text, 0);
  for (const ReaderStressShape& shape : shapes) {
    ASSERT_EQ(shape.text.size(), kMaxTITextSize) << shape.label;
    const double budget = kAllowedRatio * baseline;
    EXPECT_LT(fastest(shape.text, budget), budget) << shape.label;
  }
}

}  // namespace
