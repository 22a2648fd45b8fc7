/*
 * Tests the operations that span several frames. These are erasing flash and INFO segments,
 * sending a TI-text image in blocks, sending vectors, invoking and attaching the loader, and
 * checking what answers on the port. Frame payloads recorded at the far end are compared together
 * with progress callbacks, retries, cancellation and log lines. OperationsTest adds Watch, which
 * routes progress reports to a ProgressRecorder. ImageFitTest uses no port: it calls BSLImageFits
 * on a hand-built FirmwareImage against a model's memory map.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bsl_operations.h"
#include "by_label.h"
#include "loader_fixture.h"
#include "morv_status.h"

namespace {

using Units = std::vector<std::string>;

// The payloads of the units that start with letter, in order.
std::vector<std::string> Payloads(const Units& units, char letter) {
  // The letter and everything from the last '.' on are stripped, so "X1100.0148\r" gives "1100".
  std::vector<std::string> payloads;
  for (const std::string& unit : units) {
    if (!unit.empty() && unit[0] == letter) payloads.push_back(unit.substr(1, unit.rfind('.') - 1));
  }
  return payloads;
}

// The range is inclusive at both ends: (0x1100, 0x1500, 0x200, false) gives "1100", "1300" and
// "1500".
std::vector<std::string> Addresses(uint32_t from, uint32_t to, uint32_t step, bool fiveDigits) {
  std::vector<std::string> out;
  for (uint32_t a = from; a <= to; a += step) {
    char text[8];
    std::snprintf(text, sizeof text, fiveDigits ? "%05X" : "%04X", a);
    out.push_back(text);
  }
  return out;
}

// The arguments of one progress callback; the defaulted == lets whole recorded sequences be
// compared.
struct ProgressCall {
  uint32_t total, done;
  int32_t phase;
  char kind;
  bool operator==(const ProgressCall&) const = default;
};

// Records every progress call and says stop at call number stopAt (1-based).
struct ProgressRecorder {
  std::vector<ProgressCall> calls;
  size_t stopAt = 0;
  // Returns false exactly on call number stopAt. With stopAt at 0 it never stops, since the count
  // is at least 1 after the push.
  static bool Report(void* context, uint32_t total, uint32_t done, int32_t phase, char kind) {
    auto* self = static_cast<ProgressRecorder*>(context);
    self->calls.push_back({total, done, phase, kind});
    return self->calls.size() != self->stopAt;
  }
};

class OperationsTest : public LoaderTest {
 protected:
  // Turns progress on and points the host's callback and context at the recorder.
  void Watch(ProgressRecorder* recorder) {
    host_->progress = true;
    host_->reportProgress = &ProgressRecorder::Report;
    host_->progressContext = recorder;
  }
};

// One erase case: the range and address width passed in, the expected status, and the segment
// addresses that must be sent in order.
struct Erase {
  const char* label;
  uint32_t start, end;
  bool fiveDigits;
  int32_t status;
  std::vector<std::string> addresses;
};
void PrintTo(const Erase& c, std::ostream* os) { *os << c.label; }

class EraseFlashTest : public OperationsTest, public ::testing::WithParamInterface<Erase> {};

// Only the erase frames ('X') are compared, by their address payloads.
TEST_P(EraseFlashTest, SendsTheSegmentAddresses) {
  const Erase& e = GetParam();
  Play(AgreeableLoader);
  Attach();
  EXPECT_EQ(BSLEraseFlash(host_.get(), e.start, e.end, e.fiveDigits), e.status);
  EXPECT_EQ(Payloads(far_->Units(), 'X'), e.addresses);
}

// Appends b to a copy of a, for building expected address lists.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The end is exclusive: 0x1100 to 0xFA00 erases up to 0xF900. A range that starts below 0xFA00
// skips 0xFA00 to 0xFFFF and resumes at 0x10000. A start inside that area is refused before
// anything is sent. An empty or reversed range returns 0 with nothing sent.
INSTANTIATE_TEST_SUITE_P(
    Ranges, EraseFlashTest,
    ::testing::Values(
        Erase{"UpToTheLoader", 0x1100, 0xFA00, false, 2, Addresses(0x1100, 0xF900, 0x200, false)},
        Erase{"JumpsOverTheLoader", 0xF800, 0x14000, true, 2,
              Joined({"0F800"}, Addresses(0x10000, 0x13E00, 0x200, true))},
        Erase{"StartInsideTheLoader", 0xFA00, 0x14000, true, kOutOfRange, {}},
        Erase{"StartAtTheTopOfTheLoader", 0xFFFF, 0x14000, true, kOutOfRange, {}},
        Erase{"EmptyRange", 0x1100, 0x1100, false, 0, {}},
        Erase{"EndBelowStart", 0x2000, 0x1100, false, 0, {}},
        // A four-digit loader cannot be told 0x10000; it is refused, not cut to 0000.
        Erase{"HighFlashWithoutFiveDigits", 0xF800, 0x10400, false, kOutOfRange, {"F800"}}),
    ByLabel());

// The log gives the range in hex and the elapsed whole seconds.
TEST_F(OperationsTest, EraseFlashLogsItsRange) {
  Play(AgreeableLoader);
  Attach();
  ASSERT_EQ(BSLEraseFlash(host_.get(), 0x1100, 0x1500, false), 2);
  EXPECT_TRUE(Logged("BSLEraseFlash successful: segment 1100 to 1500 (0 s)"));
}

// Progress is expected at 0 and after ten segments; that second call returns false. A closing
// phase-2 report still carries done equal to total. total is integer division: 0xE900 / 512 =
// 59648 / 512 = 116.
TEST_F(OperationsTest, EraseFlashReportsProgressAndStopsWhenCancelled) {
  Play(AgreeableLoader);
  Attach();
  ProgressRecorder progress;
  progress.stopAt = 2;
  Watch(&progress);
  EXPECT_EQ(BSLEraseFlash(host_.get(), 0x1100, 0xFA00, false), kCancelled);
  // Ten segments, then the second report says stop before the eleventh.
  EXPECT_EQ(Payloads(far_->Units(), 'X').size(), 10u);
  const uint32_t total = (0xFA00 - 0x1100) / 512;
  EXPECT_EQ(progress.calls, (std::vector<ProgressCall>{
                                {total, 0, 1, 'X'}, {total, 10, 1, 'X'}, {total, total, 2, 'X'}}));
  EXPECT_TRUE(Logged("BSLEraseFlash failed with error -40 (0 s)"));
}

// The far end refuses "X1300" twice and then accepts it. Three tries allow the segment to go out
// three times, and the range ends before 0x1500.
TEST_F(OperationsTest, EraseFlashRetriesARefusedSegment) {
  int refusals = 2;
  Play([&](const std::string& unit) -> std::string {
    if (unit.rfind("X1300", 0) == 0 && refusals-- > 0) return "-\r";
    return AgreeableLoader(unit);
  });
  Attach(3);
  EXPECT_EQ(BSLEraseFlash(host_.get(), 0x1100, 0x1500, false), 2);
  EXPECT_EQ(Payloads(far_->Units(), 'X'), (std::vector<std::string>{"1100", "1300", "1300", "1300"}));
}

// Each INFO segment follows the last by the segment size. Two of 128 from 0x1000 give 1000 and
// 1080; three of 64 give 01000, 01040 and 01080. The logged address is the one past the last
// segment: 0x1000 + 2 * 128 = 0x1100 and 0x1000 + 3 * 64 = 0x10C0.
TEST_F(OperationsTest, EraseInfoStepsThroughSegments) {
  Play(AgreeableLoader);
  Attach();
  EXPECT_EQ(BSLEraseINFO(host_.get(), 0x1000, 2, 128, false), 2);
  EXPECT_EQ(BSLEraseINFO(host_.get(), 0x1000, 3, 64, true), 2);
  EXPECT_EQ(Payloads(far_->Units(), 'X'),
            (std::vector<std::string>{"1000", "1080", "01000", "01040", "01080"}));
  EXPECT_TRUE(Logged("BSLEraseINFO successful: 2 segments @ 1100 ("));
  EXPECT_TRUE(Logged("BSLEraseINFO successful: 3 segments @ 10C0 ("));
}

// Every answer is refused, so with two tries the first segment goes out twice and the call fails
// without reaching the second.
TEST_F(OperationsTest, EraseInfoGivesUpAfterTries) {
  Play([](const std::string&) { return std::string("?\r"); });
  Attach(2);
  EXPECT_EQ(BSLEraseINFO(host_.get(), 0x1000, 2, 128, false), kRefused);
  EXPECT_EQ(Payloads(far_->Units(), 'X'), (std::vector<std::string>{"1000", "1000"}));
  EXPECT_TRUE(Logged("BSLEraseINFO failed with error -1 ("));
}

// Zero segments returns 0 without sending anything.
TEST_F(OperationsTest, EraseInfoOfNoSegmentsDoesNothing) {
  Play(AgreeableLoader);
  Attach();
  EXPECT_EQ(BSLEraseINFO(host_.get(), 0x1000, 0, 128, false), 0);
  EXPECT_TRUE(far_->Units().empty());
}

// Hex digit characters cycling from offset first; Words(8, 3) is "3456789A".
std::string Words(size_t characters, char first) {
  std::string data;
  for (size_t i = 0; i < characters; ++i) data += "0123456789ABCDEF"[(i + static_cast<size_t>(first)) % 16];
  return data;
}

// The 1300 data characters go out as blocks of 512, 512 and 276, preceded by one address frame.
// The 8 characters at 0xFF20 follow with their own address frame, six units in all. Progress
// counts data characters at 0, 512 and 1024. The final report uses the text length, 6 + 1300 + 6 +
// 8 = 1320, including both six-character records.
TEST_F(OperationsTest, FirmwareGoesOutInBlocksOf512Characters) {
  const std::string data = Words(1300, 0), more = Words(8, 3);
  SetImageText("@01100" + data + "@0FF20" + more);
  Play(AgreeableLoader);
  Attach();
  ProgressRecorder progress;
  Watch(&progress);
  EXPECT_EQ(BSLSendFirmware(host_.get(), false), 2);
  const Units units = far_->Units();
  ASSERT_EQ(units.size(), 6u);
  EXPECT_EQ(units[0], "@1100.0130\r");
  EXPECT_EQ(Payloads(units, 'W'),
            (std::vector<std::string>{data.substr(0, 512), data.substr(512, 512), data.substr(1024), more}));
  EXPECT_EQ(Payloads(units, '@'), (std::vector<std::string>{"1100", "FF20"}));
  const uint32_t length = 6 + 1300 + 6 + 8;
  EXPECT_EQ(progress.calls, (std::vector<ProgressCall>{{length, 0, 1, 'W'},
                                                      {length, 512, 1, 'W'},
                                                      {length, 1024, 1, 'W'},
                                                      {length, length, 2, 'W'}}));
  EXPECT_TRUE(Logged("BSLSendAddress (01100) successful"));
  EXPECT_TRUE(Logged("BSLSendFirmware successful (0 s)"));
}

// 512 hex characters are 256 bytes, so the second block starts at 0x1100 + 0x100 = 0x1200. Each
// resend of it is preceded by a fresh "@1200".
TEST_F(OperationsTest, RefusedBlockIsResentFromItsAddress) {
  // The second block (at 0x1200) is refused twice and taken the third time.
  int refusals = 2, blocks = 0;
  Play([&](const std::string& unit) -> std::string {
    if (unit[0] == 'W' && ++blocks >= 2 && refusals-- > 0) return "-\r";
    return AgreeableLoader(unit);
  });
  SetImageText("@01100" + Words(600, 0));
  Attach(3);
  EXPECT_EQ(BSLSendFirmware(host_.get(), false), 2);
  std::vector<std::string> letters;
  // Each unit is reduced to its letter and the first four characters of its payload.
  for (const std::string& unit : far_->Units()) letters.push_back(unit.substr(0, 1) + Payloads({unit}, unit[0])[0].substr(0, 4));
  const std::string second = Words(600, 0).substr(512, 4);
  EXPECT_EQ(letters, (std::vector<std::string>{"@1100", "W0123", "W" + second, "@1200", "W" + second, "@1200",
                                               "W" + second}));
}

// With two tries the address and the block each go out twice. After the last refusal no further
// address is sent.
TEST_F(OperationsTest, BlockRefusedEveryTimeFailsWithoutFinalResend) {
  Play([](const std::string& unit) -> std::string {
    return unit[0] == 'W' ? "-\r" : AgreeableLoader(unit);
  });
  SetImageText("@01100" + Words(40, 0));
  Attach(2);
  EXPECT_EQ(BSLSendFirmware(host_.get(), false), kRefused);
  EXPECT_EQ(Payloads(far_->Units(), '@'), (std::vector<std::string>{"1100", "1100"}));
  EXPECT_EQ(Payloads(far_->Units(), 'W').size(), 2u);
  EXPECT_TRUE(Logged("BSLSendFirmware failed with error -1 (0 s)"));
}

// The section at 0x10000 is found before any frame is sent, so the first image writes nothing.
// With five-digit addresses the same image goes out with "02100" and "10000".
TEST_F(OperationsTest, HighSectionNeedsFiveDigitAddresses) {
  SetImageText("@02100" + Words(8, 0) + "@10000" + Words(8, 1));
  Play(AgreeableLoader);
  Attach();
  EXPECT_EQ(BSLSendFirmware(host_.get(), false), kOutOfRange);
  EXPECT_TRUE(far_->Units().empty()) << "nothing may be written to a wrong address";
  EXPECT_TRUE(Logged("BSLSendFirmware cannot send the section at 10000 to a loader with four-digit addresses"));

  EXPECT_EQ(BSLSendFirmware(host_.get(), true), 2);
  EXPECT_EQ(Payloads(far_->Units(), '@'), (std::vector<std::string>{"02100", "10000"}));
}

// Cancelling on the third progress report leaves a single block sent, and the last report is still
// phase 2.
TEST_F(OperationsTest, FirmwareCancelledMidwaySendsNoMore) {
  SetImageText("@01100" + Words(1300, 0));
  Play(AgreeableLoader);
  Attach();
  ProgressRecorder progress;
  progress.stopAt = 3;
  Watch(&progress);
  EXPECT_EQ(BSLSendFirmware(host_.get(), false), kCancelled);
  EXPECT_EQ(Payloads(far_->Units(), 'W').size(), 1u);
  EXPECT_EQ(progress.calls.back().phase, 2);
}

// An empty text is kMissingArgument. Text that does not begin with an '@' record is kOutOfRange.
// Neither sends a frame.
TEST_F(OperationsTest, FirmwareNeedsAnImageStartingWithARecord) {
  Play(AgreeableLoader);
  Attach();
  SetImageText("");
  EXPECT_EQ(BSLSendFirmware(host_.get(), false), kMissingArgument);
  SetImageText("0102@01100");
  EXPECT_EQ(BSLSendFirmware(host_.get(), false), kOutOfRange);
  EXPECT_TRUE(far_->Units().empty());
}

// One fit case against the memory map of model type; misfit is the address the check must report.
struct Fit {
  const char* label;
  int type;          // whose loader and memory map
  std::string text;  // the image text
  int32_t status;
  uint32_t misfit = 0;  // first byte that does not fit
};
void PrintTo(const Fit& c, std::ostream* os) { *os << c.label; }

class ImageFitTest : public ::testing::TestWithParam<Fit> {};

// The text is copied together with its terminating null. misfit is compared only for statuses
// below kOutOfRange, so the format errors and successes leave it unchecked.
TEST_P(ImageFitTest, SaysWhetherTheLoaderCanWriteTheImageWhole) {
  const Fit& f = GetParam();
  FirmwareImage image;
  image.text = std::make_unique<char[]>(f.text.size() + 1);
  std::memcpy(image.text.get(), f.text.c_str(), f.text.size() + 1);
  image.length = static_cast<uint32_t>(f.text.size());
  uint32_t misfit = 0;
  EXPECT_EQ(BSLImageFits(image, LoaderMemoryMapOf(InstrumentModelOf(f.type)), &misfit), f.status);
  if (f.status < kOutOfRange) {
    EXPECT_EQ(misfit, f.misfit);
  }
}

// Types 8 (LB-60: four digits, INFO 0x1000-0x10FF, flash 0x1100-0xF9FF), 15
// (Hydrova 4: five digits, flash 0x2100-0x1FF00) and 16 (Moistrak B: INFO
// from 0x1800, flash from 0x5C00).
INSTANTIATE_TEST_SUITE_P(
    Images, ImageFitTest,
    ::testing::Values(
        Fit{"CodeAndTopOfLastSegment", 8, "@01100" + Words(59640 * 2, 0) + "@0FF20" + Words(44, 1), 1},
        Fit{"InfoMemory", 8, "@01000" + Words(512, 0), 1},
        Fit{"UpToTheLoaderArea", 8, "@0F9F0" + Words(32, 0), 1},
        Fit{"EmptySectionAnywhere", 8, "@01100" + Words(8, 0) + "@0FC00", 1},
        Fit{"BeyondFourDigits", 8, "@01100" + Words(8, 0) + "@10000" + Words(8, 0), kBSLImageNeedsFiveDigits,
            0x10000},
        Fit{"RunningPastFFFF", 8, "@0FFF0" + Words(64, 0), kBSLImageNeedsFiveDigits, 0x10000},
        Fit{"IntoTheLoaderArea", 8, "@0F9F0" + Words(36, 0), kBSLImageOutsideFlash, 0xFA00},
        Fit{"InsideTheLoaderArea", 8, "@0FC80" + Words(4, 0), kBSLImageOutsideFlash, 0xFC80},
        Fit{"IntoTheVectors", 8, "@0FFD0" + Words(64, 0), kBSLImageOutsideFlash, 0xFFE0},
        Fit{"BelowInfo", 8, "@00F00" + Words(8, 0), kBSLImageOutsideFlash, 0x0F00},
        Fit{"HighFlashOfAFiveDigitLoader", 15, "@02100" + Words(8, 0) + "@1FF00" + Words(512, 0), 1},
        Fit{"PastTheLastSegment", 15, "@1FF00" + Words(516, 0), kBSLImageOutsideFlash, 0x20000},
        Fit{"GapBetweenInfoAndFlash", 15, "@01100" + Words(8, 0), kBSLImageOutsideFlash, 0x1100},
        Fit{"AnotherMemoryMap", 16, "@01800" + Words(8, 0) + "@01100" + Words(8, 0), kBSLImageOutsideFlash,
            0x1100},
        Fit{"PartialWord", 8, "@01100" + Words(6, 0), kOutOfRange},
        Fit{"NoRecordFirst", 8, "0102@01100", kOutOfRange},
        Fit{"NoText", 8, "", kMissingArgument}),
    ByLabel());

// All kVectorCount vectors go out in one 'V' frame as four-digit hex words in index order. The far
// end answers only "+" without a carriage return, and the call returns 1.
TEST_F(OperationsTest, VectorsAreOneFrameAwaitingPlus) {
  Play([](const std::string& unit) -> std::string { return unit[0] == 'V' ? "+" : ""; });
  Attach();
  for (int i = 0; i < kVectorCount; ++i) host_->image.vectors[i] = 0x1100u + 2u * static_cast<uint32_t>(i);
  EXPECT_EQ(BSLSendVectors(host_.get()), 1);
  std::string expected;
  for (int i = 0; i < kVectorCount; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "%04X", 0x1100 + 2 * i);
    expected += word;
  }
  EXPECT_EQ(Payloads(far_->Units(), 'V'), (std::vector<std::string>{expected}));
  EXPECT_TRUE(Logged("BSLSendVectors successful"));
}

// One invocation case: the shell's answers, the status expected, and every unit that must reach
// the far end.
struct Invocation {
  const char* label;
  std::vector<std::string> bootReplies;  // answers to "boot ZFGV", one per attempt
  int32_t status;
  Units units;
};
void PrintTo(const Invocation& c, std::ostream* os) { *os << c.label; }

class InvocationTest : public OperationsTest, public ::testing::WithParamInterface<Invocation> {};

// Shell answers are used one per boot attempt; once the list is used up the far end stays silent.
TEST_P(InvocationTest, StartsAndAttaches) {
  const Invocation& c = GetParam();
  size_t boots = 0;
  Play([&](const std::string& unit) -> std::string {
    if (unit == "boot ZFGV\r") return boots < c.bootReplies.size() ? c.bootReplies[boots++] : "";
    return AgreeableLoader(unit);
  });
  Attach(3);
  EXPECT_EQ(BSLInvocation(host_.get(), 9600), c.status);
  EXPECT_EQ(far_->Units(), c.units);
}

// "OK" or "$$" leads on to the "\r" and "P" attach, after as many boot attempts as it took. An
// error on all three tries is kBSLUnexpectedAnswer, while silence on all three is kBSLNoLoader.
// The missing-loader answer ends at the first attempt, and "?" means the loader is already active,
// so nothing more is sent.
INSTANTIATE_TEST_SUITE_P(
    ShellAnswers, InvocationTest,
    ::testing::Values(
        Invocation{"Ok", {"OK\r\n"}, 1, {"boot ZFGV\r", "\r", "P"}},
        Invocation{"AfterErrors", {"ERROR\r\n", "ERROR\r\n", "$$"}, 1,
                   {"boot ZFGV\r", "boot ZFGV\r", "boot ZFGV\r", "\r", "P"}},
        Invocation{"ErrorEveryTime", {"ERROR", "ERROR", "ERROR"}, kBSLUnexpectedAnswer,
                   {"boot ZFGV\r", "boot ZFGV\r", "boot ZFGV\r"}},
        Invocation{"LoaderMissing", {"MorvBSL MISSING\r\n>"}, kBSLNoLoader, {"boot ZFGV\r"}},
        Invocation{"AlreadyActive", {"?"}, 1, {"boot ZFGV\r"}},
        Invocation{"Silence", {}, kBSLNoLoader, {"boot ZFGV\r", "boot ZFGV\r", "boot ZFGV\r"}}),
    ByLabel());

// With zero tries no boot line is sent and kNoAnswerThisTry is returned.
TEST_F(OperationsTest, InvocationWithoutTriesNeverRuns) {
  Play(AgreeableLoader);
  Attach(0);
  EXPECT_EQ(BSLInvocation(host_.get(), 9600), kNoAnswerThisTry);
  EXPECT_TRUE(far_->Units().empty());
}

// Each attach try sends "\r", and only a "$" answer is followed by "P". Here "junk" fails the
// first try and "x" the second, and "#" completes the third.
TEST_F(OperationsTest, AttachRetriesUntilTheLoaderAnswersHash) {
  int returns = 0, hashes = 0;
  Play([&](const std::string& unit) -> std::string {
    if (unit == "\r") return returns++ == 0 ? "junk" : "$";
    if (unit == "P") return ++hashes == 2 ? "#" : "x";
    return AgreeableLoader(unit);
  });
  Attach(3);
  EXPECT_EQ(BSLInvocation(host_.get(), 9600), 1);
  EXPECT_EQ(far_->Units(), (Units{"boot ZFGV\r", "\r", "\r", "P", "\r", "P"}));
  EXPECT_TRUE(Logged("BSLInvocation successful (3 tries)"));
}

// One check case: the far end's answer to "\r" and the status BSLCheck must map it to.
struct Check {
  const char* label;
  std::string answer;
  int32_t status;
};
void PrintTo(const Check& c, std::ostream* os) { *os << c.label; }

class CheckTest : public OperationsTest, public ::testing::WithParamInterface<Check> {};

// BSLCheck opens the port itself and sends a single "\r". "?" means the loader answers, "$" means
// it waits and silence means no answer. The port stays open in every case.
TEST_P(CheckTest, TellsWhatListens) {
  const Check& c = GetParam();
  Play([&](const std::string&) { return c.answer; });
  EXPECT_EQ(BSLCheck(host_.get(), far_->port().c_str(), 9600), c.status);
  EXPECT_TRUE(host_->connected) << "the port stays open";
  EXPECT_EQ(far_->Units(), Units{"\r"});
}

INSTANTIATE_TEST_SUITE_P(Answers, CheckTest,
                         ::testing::Values(Check{"Active", "?", kLoaderAnswers},
                                           Check{"Waiting", "$", kLoaderWaiting},
                                           Check{"Nobody", "", kNoAnswer}),
                         ByLabel());

}  // namespace
