// The command shell as a host sees it over the line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim_client.h"
#include "sim_harness.h"

namespace {
// Builds a config for one type and firmware version; every other field keeps its SimConfig
// default.
SimConfig Config(int type, const std::string& version = "1.50") {
  SimConfig config;
  config.type = type;
  config.version = version;
  return config;
}

// Types run from 1 to 16, and words[type - 1] is the model word each type must report, so type 8
// answers "\rLB60 3.51\r>". Each harness is built without a state file, so each instrument starts
// from its factory settings.
TEST(SimShell, EveryTypeIdentifiesWithItsModelWordAndVerifiesItsCode) {
  const char* words[] = {"RK2", "RK2B",     "RK20", "RQ",  "NQ",  "HLITE", "TQ",   "LB60",
                         "SQ",  "VELDA-TE", "MTIG", "HT3", "VCD", "HQ",    "HVS4", "MTIG2"};
  for (int type = 1; type <= 16; ++type) {
    SimHarness sim(Config(type, "3.51"), false);
    // ASSERT rather than EXPECT: if an instrument fails to start, its port cannot be opened, so
    // the test stops here and reports the simulator's last error.
    ASSERT_EQ(sim.started(), 1) << sim->LastError();
    SimClient client(sim->PortPath());
    EXPECT_EQ(client.Command("get -ver"), "\r" + std::string(words[type - 1]) + " 3.51\r>") << type;
    EXPECT_EQ(client.Value("post"), "Code Good!") << type;
    EXPECT_EQ(client.Value("post -init"), "Code Good!") << type;
    EXPECT_EQ(client.Value("get -batt"), "80%") << type;
  }
}

// Firmware flagged as old refuses "get -ver", so the host identifies it from the "show" listing.
// Each field in that listing ends in CR, and the factory wake value is 60.
TEST(SimShell, OldLoggerFirmwareRefusesGetVerAndShowsItself) {
  SimConfig config = Config(1, "1.20");
  config.oldFirmware = true;
  config.name = "FIELD1";
  SimHarness sim(config, false);
  SimClient client(sim->PortPath());
  EXPECT_NE(client.Command("get -ver").find("ERROR"), std::string::npos);
  std::string show = client.Command("show");
  EXPECT_NE(show.find("ID: FIELD1\r"), std::string::npos) << show;
  EXPECT_NE(show.find("Version: 1.20\r"), std::string::npos) << show;
  EXPECT_NE(show.find("Wake: 60\r"), std::string::npos) << show;
  EXPECT_NE(show.find("Resets: 1\r"), std::string::npos) << show;
  // The old shell confirms a change with its bare prompt.
  EXPECT_EQ(client.Command("set -w 90"), "\r>");
  EXPECT_EQ(client.Value("get -w"), "90");
  EXPECT_EQ(client.Command("set -p 2000"), "\r>");
  EXPECT_EQ(client.Value("hertz"), "2000");
}

struct SettingCase {
  int type;
  const char* version;
  const char* key;  // as in "get -KEY" (with an index where it has one)
  const char* value;
};

TEST(SimShell, ASetChangesWhatTheNextGetReturns) {
  // The last adc30 number is the sum of the ten before it: 1 + 2 + ... + 10 = 55. A refusal case
  // below changes it to 54.
  const SettingCase cases[] = {
      {8, "1.50", "loc", "Plot 9 north"},
      {8, "1.50", "adccal", "0.998 0.0021"},
      {8, "2.00", "sn", "LB-0042"},
      {8, "2.00", "config", "1700"},
      {7, "1.00", "units", "3"},
      {9, "1.00", "fvals", "2.5 0 1"},
      {11, "1.00", "sys", "MTIG-SYS 3"},
      {14, "1.00", "cal 3", "0.25 1.10"},
      {14, "1.00", "adc15", "10 20 30"},
      {14, "1.00", "units", "hPa"},
      {15, "1.00", "eqn 19", "y=2*x"},
      {15, "1.00", "user 5", "Operator Z"},
      {3, "1.20", "ports", "3 255 0 0 7"},
      {3, "1.20", "adc30", "1 2 3 4 5 6 7 8 9 10 55"},
      {3, "1.20", "w", "300"},
      {3, "1.20", "i", "NORTH7"},
      {2, "2.04", "build", "B77"},
      {4, "1.09", "data", "5"},
  };
  // A fresh instrument serves each case, so no case sees another's changes. Of the types listed
  // here, only 15 needs a login before its settings can be written.
  for (const SettingCase& c : cases) {
    SimHarness sim(Config(c.type, c.version), false);
    SimClient client(sim->PortPath());
    if (c.type == 15) {
      client.Command("login *7302");
    }
    // The key is held as a std::string so that "set -" + key builds a string; adding a string
    // literal to the raw const char* would not compile.
    std::string key = c.key;
    EXPECT_EQ(client.Command("set -" + key + " " + c.value), "\rOK\r>") << key;
    EXPECT_EQ(client.Value("get -" + key), c.value) << key;
    // This also checks the instrument's stored value, so a shell that only echoed the text back
    // would fail.
    EXPECT_EQ(sim->Setting(key), c.value) << key;
  }
}

TEST(SimShell, RefusedSettingsAnswerErrorAndKeepTheirValue) {
  struct Refusal {
    int type;
    const char* version;
    const char* line;
    const char* key;  // the setting that must stay as it was ("" when none)
  };
  // Every line here must be refused. Against the accepted cases: 2147483648 is one past the
  // largest signed 32-bit value and 4294967296 is 2^32. A 16-character serial number is refused
  // where "LB-0042" passes, and a nine-character name is refused where "NORTH7" passes.
  const Refusal cases[] = {
      {8, "1.50", "set -sn LB-1", ""},  // no serial number before 2.00
      {8, "1.50", "get -contr", ""},
      {8, "2.00", "set -contr bright", "contr"},      // not a number
      {8, "2.00", "set -sn 0123456789ABCDEF", "sn"},  // 16 characters
      {3, "1.20", "set -ports 1 2 3", "ports"},
      {3, "1.20", "set -ports 1 2 3 4 256", "ports"},
      {3, "1.20", "set -adc30 1 2 3 4 5 6 7 8 9 10 54", "adc30"},  // checksum off by one
      {3, "1.13", "get -adc30", ""},                               // calibrations came with 1.14
      {3, "1.20", "set -w -5", "w"},
      {3, "1.20", "set -i TOOLONGNM", "i"},
      {3, "1.20", "set -i A,B", "i"},
      {3, "1.20", "set -i query", "i"},  // a word of the command language
      {3, "1.20", "set -i OK", "i"},
      {3, "1.20", "set -w 99999999999", "w"},  // beyond 32 bits
      {3, "1.20", "set -w 2147483648", "w"},
      {3, "1.20", "set -padc 4294967296", "padc"},
      {8, "2.00", "set -contr 2147483648", "contr"},
      {8, "2.00", "set -contr -2147483649", "contr"},
      {14, "1.00", "set -cal 20 1 2", ""},
      {14, "1.00", "get -cal x", ""},
      {8, "1.50", "frobnicate", ""},
      {8, "1.50", "get -ver now", ""},
  };
  for (const Refusal& c : cases) {
    SimHarness sim(Config(c.type, c.version), false);
    SimClient client(sim->PortPath());
    // An empty key makes *c.key false, which skips both reading the setting here and the unchanged
    // check below.
    std::string before = *c.key ? sim->Setting(c.key) : "";
    std::string answer = client.Command(c.line);
    EXPECT_NE(answer.find("ERROR"), std::string::npos) << c.line << " -> " << answer;
    // Even a refused line must end with the prompt, so the host can send its next command.
    EXPECT_EQ(answer.back(), '>') << c.line;
    if (*c.key) {
      EXPECT_EQ(sim->Setting(c.key), before) << c.line;
    }
  }
}

// Type 6 guards everything except identification behind a login. A different code is refused,
// while the accepted one unlocks the settings until logout locks them again.
TEST(SimShell, AccessLoginGuardsTheSettingsUntilLogout) {
  SimHarness sim(Config(6, "1.20"), false);
  SimClient client(sim->PortPath());
  EXPECT_EQ(client.Value("get -ver"), "HLITE 1.20");  // identification needs no login
  EXPECT_NE(client.Command("get -sn").find("ERROR"), std::string::npos);
  EXPECT_NE(client.Command("set -lang 2").find("ERROR"), std::string::npos);
  EXPECT_NE(client.Command("boot ZFGV").find("ERROR"), std::string::npos);
  EXPECT_NE(client.Command("login *7301").find("ERROR"), std::string::npos);

  // The host types the code one character at a time, then LF CR.
  for (char c : std::string("login *7302")) {
    // Bytes go out one at a time with 5 ms gaps, so the shell must assemble the line from separate
    // reads.
    client.Write(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // This line ends in LF then CR, and the answer up to the first prompt must still be a plain OK.
  client.Write("\n\r");
  EXPECT_EQ(client.ReadUntil(">"), "\rOK\r>");
  EXPECT_TRUE(sim->LoggedIn());
  EXPECT_EQ(client.Command("set -lang 2"), "\rOK\r>");
  EXPECT_EQ(client.Value("get -lang"), "2");

  EXPECT_EQ(client.Value("logout"), "OK");
  EXPECT_NE(client.Command("get -lang").find("ERROR"), std::string::npos);
}

// Type 8 knows no login command at all, and its settings read without one: the factory location is
// "Field 7".
TEST(SimShell, TypesWithoutAccessLoginKnowNoLogin) {
  SimHarness sim(Config(8), false);
  SimClient client(sim->PortPath());
  EXPECT_NE(client.Command("login *7302").find("ERROR"), std::string::npos);
  EXPECT_EQ(client.Value("get -loc"), "Field 7");
}

// A type 3 logger with its radio fitted reports trait 254 and answers rch, rsch and rver. Channel
// 5 is accepted, while channel 7 is refused.
TEST(SimShell, LoggerRadioAnswersThroughTheFirmware) {
  SimHarness sim(Config(3, "1.20"), false);
  SimClient client(sim->PortPath());
  EXPECT_EQ(client.Value("get -trait"), "254");
  EXPECT_EQ(client.Value("get -rch"), "3");
  EXPECT_EQ(client.Command("set -rch 5"), "\rOK\r>");
  EXPECT_EQ(client.Value("get -rch"), "5");
  EXPECT_EQ(client.Command("set -rsch BEEF"), "\rOK\r>");
  EXPECT_EQ(client.Value("get -rsch"), "BEEF");
  EXPECT_EQ(client.Value("get -rver"), "1A2B");
  EXPECT_NE(client.Command("set -rch 7").find("ERROR"), std::string::npos);

  // Without the radio fitted, the same type reports trait 255 and "No Radio" as the channel value.
  SimConfig bare = Config(3, "1.20");
  bare.radioFitted = false;
  SimHarness without(bare, false);
  SimClient other(without->PortPath());
  EXPECT_EQ(other.Value("get -rch"), "No Radio");
  EXPECT_EQ(other.Value("get -trait"), "255");

  SimHarness rk2(Config(1, "1.50"), false);
  SimClient first(rk2->PortPath());
  EXPECT_EQ(first.Command("set -rch 2"), "\rOK\r\rOK\r>");  // the module's own OK follows
}

// In term mode the old logger passes bytes straight through. After "term", no prompt arrives
// within 50 ms, and "+++" without a CR gets an OK. Each AT line gets one CR-ended reply, and ATHP
// reads back the 4 written by ATHP4. After ATCN, a second "term" returns the bare prompt.
TEST(SimShell, OldLoggerPassesTheRadioModuleThroughTerm) {
  SimConfig config = Config(1, "1.20");
  config.oldFirmware = true;
  SimHarness sim(config, false);
  SimClient client(sim->PortPath());
  client.Write("term\r");
  EXPECT_EQ(client.ReadFor(50), "");
  client.Write("+++");
  EXPECT_EQ(client.ReadUntil("OK\r"), "OK\r");
  client.Write("ATHP4\r");
  EXPECT_EQ(client.ReadUntil("\r"), "OK\r");
  client.Write("ATWR\r");
  EXPECT_EQ(client.ReadUntil("\r"), "OK\r");
  client.Write("ATHP\r");
  EXPECT_EQ(client.ReadUntil("\r"), "4\r");
  client.Write("ATVR\r");
  EXPECT_EQ(client.ReadUntil("\r"), "1A2B\r");
  client.Write("ATCN\r");
  EXPECT_EQ(client.ReadUntil("\r"), "OK\r");
  EXPECT_EQ(client.Command("term"), "\r>");
  EXPECT_EQ(client.Value("get -w"), "60");  // back in the shell
}

// The clock keeps running, so the seconds read back may be up to two past the value set. For the
// same reason the time check compares only the first 17 characters, leaving the seconds free.
TEST(SimShell, ClockInBothForms) {
  SimHarness sim(Config(8), false);
  SimClient client(sim->PortPath());
  EXPECT_EQ(client.Command("set -sec 700000000"), "\rOK\r>");
  long seconds = std::stol(client.Value("get -sec"));
  EXPECT_GE(seconds, 700000000);
  EXPECT_LE(seconds, 700000002);
  EXPECT_EQ(client.Command("set -d 2024-02-29"), "\rOK\r>");
  EXPECT_EQ(client.Command("set -t 23:59:30"), "\rOK\r>");
  EXPECT_EQ(client.Value("get -t").substr(0, 17), "2024-02-29 23:59:");
  // 2024-02-29 is a leap day and is accepted, while the same date in 2023 and the hour 24 are
  // refused.
  EXPECT_NE(client.Command("set -d 2023-02-29").find("ERROR"), std::string::npos);
  EXPECT_NE(client.Command("set -t 24:00:00").find("ERROR"), std::string::npos);

  SimHarness relay(Config(4, "1.09"), false);  // the RelayCenter has no clock
  SimClient other(relay->PortPath());
  EXPECT_NE(other.Command("get -t").find("ERROR"), std::string::npos);
}

// The factory data store holds 120 records, and "yes" erases them and answers OK. With the flash
// fault set, the answer names the failure and all 120 records remain.
TEST(SimShell, DataEraseAndItsFailure) {
  SimHarness sim(Config(8), false);
  SimClient client(sim->PortPath());
  EXPECT_EQ(sim->DataRecords(), 120);
  EXPECT_EQ(client.Value("yes"), "OK");
  EXPECT_EQ(sim->DataRecords(), 0);

  SimConfig broken = Config(8);
  broken.faults.dataFlashFail = true;
  SimHarness failing(broken, false);
  SimClient other(failing->PortPath());
  EXPECT_EQ(other.Value("yes"), "DataFlash FAIL");
  EXPECT_EQ(failing->DataRecords(), 120);
}

// Each fault runs on its own instrument. With echo, the line comes back before the answer.
// errorCommand refuses only that exact command while others answer normally. Mute leaves a 200 ms
// read empty.
TEST(SimShell, AnswerFaults) {
  SimConfig echoing = Config(8);
  echoing.faults.echo = true;
  SimHarness echo(echoing, false);
  SimClient first(echo->PortPath());
  EXPECT_EQ(first.Command("get -ver"), "get -ver\r\rLB60 1.50\r>");

  SimConfig refusing = Config(8);
  refusing.faults.errorCommand = "get -batt";
  refusing.battery = 9;
  SimHarness refuse(refusing, false);
  SimClient second(refuse->PortPath());
  EXPECT_EQ(second.Value("get -batt"), "ERROR");
  EXPECT_EQ(second.Value("get -ver"), "LB60 1.50");

  SimConfig silent = Config(8);
  silent.faults.mute = true;
  SimHarness mute(silent, false);
  SimClient third(mute->PortPath());
  EXPECT_EQ(third.Command("get -ver", 200), "");

  // The config is built by a lambda called on the spot; with no fault set, battery 9 reads back as
  // "9%".
  SimHarness low(
      [] {
        SimConfig config = Config(8);
        config.battery = 9;
        return config;
      }(),
      false);
  SimClient fourth(low->PortPath());
  EXPECT_EQ(fourth.Value("get -batt"), "9%");
}

// An empty line gives just the prompt, while an unused calibration entry gives an empty value
// line, for which Value returns "".
TEST(SimShell, EmptyLineGivesThePromptAndEmptyValuesABlankLine) {
  SimHarness sim(Config(14, "1.00"), false);
  SimClient client(sim->PortPath());
  EXPECT_EQ(client.Command(""), "\r>");
  EXPECT_EQ(client.Command("get -cal 3"), "\r\r>");  // an unused entry
  EXPECT_EQ(client.Value("get -cal 2"), "1.000 0.980");
}
}  // namespace
