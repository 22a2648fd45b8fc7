// What the terminal view makes of the stop signals counted between its looks.
// SIGTERM stands for them all: it is counted whatever the parent ignored.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "stop_signals.h"
#include "terminal_view.h"

namespace {

// Keeps only what the stop-signal cases check: the count of Box calls titled Don't Quit Now! and
// the text of the last Box. Every other report call is ignored.
class CountingReport : public UpdateReport {
 public:
  void Status(const std::string&) override {}
  void Progress(int32_t, const std::optional<UploadMeter>&) override {}
  void Connect(const std::string&) override {}
  void Box(int32_t, const std::string& title, const std::string& text) override {
    if (title == "Don't Quit Now!") ++warnings;
    lastText = text;
  }
  void Note(const std::string&) override {}
  void Question(const std::string&, const std::string&) override {}
  void Prompt() override {}
  void Answer(bool, AnswerSource) override {}

  int warnings = 0;
  std::string lastText;
};

// One scenario: the SIGTERMs raised before the view exists, whether the loader is marked running,
// and the SIGTERMs raised before each TakeStopSignals call. It also holds the expected stop,
// keep-going and warning results.
struct SignalCase {
  const char* name;
  int beforeTheView;            // signals counted before the view was made
  bool loaderRunning;
  std::vector<int> perLook;     // signals counted before each look
  bool stopped;
  bool keepGoing;
  int warnings;
};

// Lets gtest name a failing case by its name field instead of dumping the struct.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminalViewSignals : public ::testing::TestWithParam<SignalCase> {
 protected:
  // Installs the stop-signal handling once for the suite, before any case raises SIGTERM in the
  // test process.
  static void SetUpTestSuite() { InstallStopSignals(); }
};

TEST_P(TerminalViewSignals, StopsOnlyWhenItShould) {
  const SignalCase& c = GetParam();
  // These signals come before the view exists; SignalsBeforeTheViewAreNotItsBusiness expects them
  // to cause neither a stop nor a warning.
  for (int i = 0; i < c.beforeTheView; ++i) std::raise(SIGTERM);
  CountingReport report;
  TerminalView view(&report, nullptr, kAnswerOk, "", 1000, "LumiBar LB-60");
  view.SetLoaderRunning(c.loaderRunning);
  for (int signals : c.perLook) {
    for (int i = 0; i < signals; ++i) std::raise(SIGTERM);
    view.TakeStopSignals();
  }
  // StoppedBy gives the signal that stopped the view, or 0 when nothing stopped it.
  EXPECT_EQ(view.StoppedBy(), c.stopped ? SIGTERM : 0);
  EXPECT_EQ(view.StopRequested(), c.stopped);
  EXPECT_EQ(view.KeepGoing(), c.keepGoing);
  EXPECT_EQ(report.warnings, c.warnings);
}

// Traced case: in InTheLoaderASecondLookStops, the first look sees one SIGTERM, warns once and
// keeps going. The second look's SIGTERM stops the view and KeepGoing turns false. Before the
// loader, a single signal stops the view while KeepGoing stays true.
const SignalCase kSignalCases[] = {
    {"BeforeTheLoaderOneStops", 0, false, {1}, true, true, 0},
    {"InTheLoaderTheFirstOnlyWarns", 0, true, {1, 0}, false, true, 1},
    {"InTheLoaderASecondLookStops", 0, true, {1, 1}, true, false, 1},
    {"InTheLoaderTwoBetweenLooksStop", 0, true, {2}, true, false, 1},
    {"SignalsBeforeTheViewAreNotItsBusiness", 2, true, {0}, false, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Signals, TerminalViewSignals, ::testing::ValuesIn(kSignalCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The warning names the updater by its own caption, the model by the image's.
TEST_F(TerminalViewSignals, WarningNamesTheUpdaterByItsCaption) {
  CountingReport report;
  TerminalView view(&report, nullptr, kAnswerOk, "", 1000, "Rk20");
  view.SetLoaderRunning(true);
  std::raise(SIGTERM);
  view.TakeStopSignals();
  // rfind at position 0 checks that the text begins with this sentence. The updater's caption
  // stays LumiBar LB-60, while the view's Rk20 names only the instrument.
  EXPECT_EQ(report.lastText.rfind("The LumiBar LB-60 Firmware Updater is updating your Rk20!", 0), 0u)
      << report.lastText;
}

}  // namespace
