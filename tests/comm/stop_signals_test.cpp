// Which stop signals a terminal run counts: each case runs in a child of its
// own, since signal dispositions belong to the whole process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>

#include "stop_signals.h"

namespace {

bool Ignored(int signal) {
  struct sigaction now {};
  return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

struct Inheritance {
  const char* name;
  bool intIgnored;  // as the parent left them
  bool hupIgnored;
};

void PrintTo(const Inheritance& c, std::ostream* os) { *os << c.name; }

class StopSignals : public ::testing::TestWithParam<Inheritance> {};

// A signal the parent left ignored stays ignored; every other one is counted,
// SIGTERM always.
TEST_P(StopSignals, CountsWhatTheParentDidNotIgnore) {
  const Inheritance& c = GetParam();
  EXPECT_EXIT(
      {
        std::signal(SIGINT, c.intIgnored ? SIG_IGN : SIG_DFL);
        std::signal(SIGHUP, c.hupIgnored ? SIG_IGN : SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        InstallStopSignals();
        int expected = 0;
        for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
          const bool keptIgnored = (signal == SIGINT && c.intIgnored) || (signal == SIGHUP && c.hupIgnored);
          if (Ignored(signal) != keptIgnored) {
            std::fprintf(stderr, "signal %d: ignored %d\n", signal, Ignored(signal));
            std::exit(1);
          }
          std::raise(signal);  // counted, or ignored: neither ends the child
          if (!keptIgnored) ++expected;
          if (StopSignalCount() != expected || (!keptIgnored && LastStopSignal() != signal)) {
            std::fprintf(stderr, "after signal %d: count %d, last %d\n", signal, StopSignalCount(),
                         LastStopSignal());
            std::exit(2);
          }
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

const Inheritance kInheritances[] = {
    {"FromATerminal", false, false},
    {"BackgroundJobOfAScript", true, false},
    {"UnderNohup", false, true},
    {"BackgroundJobUnderNohup", true, true},
};

INSTANTIATE_TEST_SUITE_P(Parents, StopSignals, ::testing::ValuesIn(kInheritances),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
