/*
 * Checks DeriveImageName, which takes an image's display name, type code and version from a file
 * path alone. Each Case gives a path and the three expected results. The cases cover folder
 * separators of both systems, case and extension handling, which hyphen becomes the point, how
 * later digits extend the version, the 64-character limit and the clamping of an over-long version
 * to INT32_MAX.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "by_label.h"
#include "image_name.h"

namespace {

struct Case {
  const char* label;
  std::string path;
  std::string name;
  int typeCode;
  int32_t version;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class DeriveImageNameTest : public ::testing::TestWithParam<Case> {};

TEST_P(DeriveImageNameTest, NameTypeAndVersion) {
  const Case& c = GetParam();
  const ImageNameInfo info = DeriveImageName(c.path.c_str());
  EXPECT_EQ(std::string(info.name), c.name);
  EXPECT_EQ(info.typeCode, c.typeCode);
  EXPECT_EQ(info.version, c.version);
}

// 56 letters after "RK20 1-1" make exactly 64 characters; what follows them
// must change nothing.
const std::string kLongName = "RK20 1-1" + std::string(56, 'a') + "9-9.txt";

// In EveryLaterDigitCounts the digits 2, 1, 0 and 3 make version 2103. In
// HyphenatedModelNeverMatches the hyphenated model gets type 0, while 1-20 still yields version
// 120.
INSTANTIATE_TEST_SUITE_P(
    FileNames, DeriveImageNameTest,
    ::testing::Values(
        Case{"Standard", "LB60 2-00.txt", "LB60 2.00", 8, 200},
        Case{"LowerCaseModelKeepsItsCase", "lb60 2-00.txt", "lb60 2.00", 8, 200},
        Case{"UpperCaseExtensionIsKept", "LB60 2-00.TXT", "LB60 2.00.TXT", 8, 200},
        Case{"UnderscoreEndsModelButStartsNoVersion", "RK20_2-03.txt", "RK20_2.03", 3, 3},
        Case{"OnlyLastHyphenBecomesPoint", "RK20-2-03.txt", "RK20-2.03", 3, 203},
        Case{"EveryLaterDigitCounts", "LB60 2-10 build3.txt", "LB60 2.10 build3", 8, 2103},
        Case{"HyphenatedModelNeverMatches", "VELDA-TE 1-20.txt", "VELDA-TE 1.20", 0, 120},
        Case{"NoModelNoVersion", "firmware.txt", "firmware", 0, 0},
        Case{"NoDigitsAfterSeparator", "LB60 beta.txt", "LB60 beta", 8, 0},
        Case{"LongerModelWordIsItsOwnType", "MTIG2 1-00.txt", "MTIG2 1.00", 16, 100},
        Case{"UnixFolders", "/home/lab/fw/HVS4 1-05.txt", "HVS4 1.05", 15, 105},
        Case{"WindowsFolders", "C:\\fw\\RK20 3-02.txt", "RK20 3.02", 3, 302},
        Case{"JudgedOnFirst64Characters", kLongName, "RK20 1.1" + std::string(56, 'a'), 3, 11},
        Case{"ElevenDigitsHeldAtTheLargestVersion", "LB60 1-2345678901234.txt", "LB60 1.2345678901234",
             8, INT32_MAX}),
    ByLabel());

}  // namespace
