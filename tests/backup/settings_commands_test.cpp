// GetInstInfo, SetInstInfo, DPSaveInfo and DPRestoreInfo against a scripted
// instrument shell on an in-memory line.
#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "settings_backup.h"
#include "instrument_setting_commands.h"
#include "morv_status.h"
#include "setting_items.h"
#include "settings_file.h"
#include "settings_shell.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

namespace {

class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_.path() / "instrument.settings.txt").string();
    logPath_ = (folder_.path() / "log.txt").string();
    log_ = ErrorLogOpen(logPath_.c_str(), LOG_VERBOSE, true);
  }
  void TearDown() override {
    protocol_.reset();
    shell_.reset();
    ErrorLogClose(log_);
  }

  // A new shell and a fresh protocol object connected to it, as after a
  // program start.
  void Connect(const std::string& version, Values values) {
    protocol_.reset();
    shell_.reset();  // far ends on one thread end before the next starts
    shell_ = std::make_unique<SettingsShell>(version, std::move(values));
    Reconnect();
  }
  // A fresh protocol object on the same shell.
  void Reconnect() {
    protocol_ = std::make_unique<Morv_protocol>(log_);
    InstrumentIdentity identity;
    shell_->Lend(&protocol_->comm);
    ASSERT_EQ(DPConnect(protocol_.get(), shell_->port().c_str(), 2, 3, &identity), 1);
    shell_->TakeLines();
  }
  std::string Log() const {
    std::ifstream in(logPath_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const std::string& body) {
    std::ofstream(path_, std::ios::binary)
        << "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n" << body;
  }

  TempFolder folder_;
  std::string path_;
  std::string logPath_;
  MorvLog* log_ = nullptr;
  std::unique_ptr<SettingsShell> shell_;
  std::unique_ptr<Morv_protocol> protocol_;
};

const Values kTk3{{"sn", "TQ-11"}, {"contr", "40"}, {"units", "2"}, {"adc", "0.4521"}, {"sample", "10"}};
const Values kStoma{{"sn", "SQ-5"}, {"contr", "45"}, {"fvals", "1 2 3"}, {"units", "1"}};

TEST_F(SettingsCommands, NoFlagsSendNothing) {
  Connect("TQ 1.00", kTk3);
  EXPECT_EQ(GetInstInfo(protocol_.get(), 0), 0);
  EXPECT_EQ(SetInstInfo(protocol_.get(), 0), 0);
  EXPECT_TRUE(shell_->TakeLines().empty());
  EXPECT_NE(Log().find("GetInstInfo should be called with non-zero flags"), std::string::npos);
  EXPECT_NE(Log().find("SetInstInfo should be called with non-zero flags"), std::string::npos);
}

TEST_F(SettingsCommands, GetReadsInPriorityOrder) {
  Connect("TQ 1.00", kTk3);
  ASSERT_EQ(GetInstInfo(protocol_.get(), 0x100192), 1);
  EXPECT_EQ(shell_->TakeLines(),
            (Lines{"get -sn", "get -contr", "get -units", "get -adc", "get -sample"}));
  EXPECT_EQ(protocol_->collectedFlags, 0x100192u);
  EXPECT_STREQ(protocol_->settings.serialNumber, "TQ-11");
  EXPECT_EQ(protocol_->settings.contrast, 40);
  EXPECT_EQ(protocol_->settings.units, 2);
  EXPECT_STREQ(protocol_->settings.adc, "0.4521");
  EXPECT_STREQ(protocol_->settings.sample, "10");
}

// Only the last item failing returns its own status; an earlier failure -35,
// as does the last one's when a flag without an item (the file's type flag)
// is asked for too. Read in reverse, the same.
TEST_F(SettingsCommands, GetFailureStatus) {
  struct Case {
    const char* missing;
    uint32_t flags;
    int32_t result;
    uint32_t collected;
  } cases[] = {
      {"units", 0xB2, kRejected, 0x32},  // last of sn, contr, fvals, units
      {"sn", 0xB2, kPartial, 0xB0},
      {"contr", 0xB2, kPartial, 0xA2},
      {"units", 0xB2 | kSetTypeNamed, kPartial, 0x32},
  };
  for (const Case& c : cases) {
    for (ReadOrder order : {ReadOrder::kForward, ReadOrder::kReverse}) {
      SCOPED_TRACE(std::string(c.missing) + (order == ReadOrder::kForward ? " forward" : " in reverse"));
      Values values = kStoma;
      values.erase(c.missing);
      Connect("SQ 1.00", values);
      EXPECT_EQ(GetInstInfo(protocol_.get(), c.flags, order), c.result);
      EXPECT_EQ(protocol_->collectedFlags, c.collected);
    }
  }
  EXPECT_NE(Log().find("GetInstInfo could not collect all settings"), std::string::npos);
}

// A blank answer is a setting without a value: read, nothing to keep, not
// missing, and no failure wherever it stands in the reading order. A refused
// one is missing, and an instrument's backup is incomplete without it.
TEST_F(SettingsCommands, BlankSettingsAreReadRefusedOnesAreMissing) {
  struct Case {
    const char* name;
    Values values;
    uint32_t flags;
    int32_t result;
    uint32_t collected;
    uint32_t blank;
    std::vector<std::string> missing;
    bool incomplete;
  } cases[] = {
      {"BlankLast", {{"sn", "SQ-5"}, {"contr", "45"}, {"fvals", "1 2 3"}, {"units", ""}}, 0xB2, 1, 0x32, 0x80, {},
       false},
      {"BlankFirst", {{"sn", ""}, {"contr", "45"}, {"fvals", "1 2 3"}, {"units", "1"}}, 0xB2, 1, 0xB0, 0x2, {},
       false},
      {"RefusedFirst", {{"contr", "45"}, {"fvals", "1 2 3"}, {"units", "1"}}, 0xB2, kPartial, 0xB0, 0, {"sn"}, true},
      {"BlankList", {{"cal 0", ""}, {"cal 1", ""}}, kSetCalibrations, 1, 0, kSetCalibrations, {}, false},
      {"SampleRefused", {{"sn", "TQ-11"}}, kSetSerialNumber | kSetSample, 1, kSetSerialNumber, 0, {"sample"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Values values = c.values;
    // Every entry of a list the case names blank.
    if (c.flags == kSetCalibrations) {
      for (size_t i = 0; i < std::size(InstrumentSettings{}.calibrations); ++i) values["cal " + std::to_string(i)] = "";
    }
    Connect("SQ 1.00", values);
    protocol_->requestedFlags = c.flags;
    EXPECT_EQ(GetInstInfo(protocol_.get(), c.flags), c.result);
    EXPECT_EQ(protocol_->collectedFlags, c.collected);
    EXPECT_EQ(protocol_->blankFlags, c.blank);
    EXPECT_EQ(DPMissingSettings(protocol_.get()), c.missing);
    EXPECT_EQ(DPBackupIncomplete(protocol_.get()), c.incomplete);
  }
}

// Every setting blank is no backup: an instrument whose settings are gone
// answers so, and so does a shell that answers nothing.
TEST_F(SettingsCommands, EverySettingBlankIsNoBackup) {
  Connect("SQ 1.00", {{"sn", ""}, {"contr", ""}, {"fvals", ""}, {"units", ""}});
  EXPECT_EQ(DPCollectInfo(protocol_.get()), kEmptyAnswer);
  EXPECT_FALSE(protocol_->settingsSaved);
  EXPECT_TRUE(DPMissingSettings(protocol_.get()).empty());
}

// A line that echoes commands ends the whole run at once.
TEST_F(SettingsCommands, EchoingLineStopsAtTheFirstItem) {
  Connect("TQ 1.00", kTk3);
  shell_->Echo();
  EXPECT_EQ(GetInstInfo(protocol_.get(), 0x100192), kEchoing);
  for (const std::string& line : shell_->TakeLines()) EXPECT_EQ(line, "get -sn");
  EXPECT_EQ(protocol_->collectedFlags, 0u);

  StoreSettingText(protocol_->settings.serialNumber, "TQ-11");
  protocol_->settings.contrast = 4;
  EXPECT_EQ(SetInstInfo(protocol_.get(), kSetSerialNumber | kSetContrast), kEchoing);
  EXPECT_EQ(shell_->TakeLines(), Lines{"set -sn TQ-11"});
}

TEST_F(SettingsCommands, SampleNeverFailsTheCollection) {
  Values values = kTk3;
  values.erase("sample");
  Connect("TQ 1.00", values);
  EXPECT_EQ(GetInstInfo(protocol_.get(), 0x100192), 1);
  EXPECT_EQ(protocol_->collectedFlags, 0x192u);
}

// Entries left blank or refused are gaps, not the list's end: the entries
// after them are settings too.
TEST_F(SettingsCommands, ListsReadEveryEntryPastGaps) {
  Connect("HQ 1.00", {{"cal 1", "b"}, {"cal 2", ""}, {"cal 4", "after the gap"}});
  EXPECT_EQ(GetInstInfo(protocol_.get(), kSetCalibrations), 1);
  Lines lines = shell_->TakeLines();
  EXPECT_EQ(lines.front(), "get -cal 0");
  EXPECT_EQ(lines.back(), "get -cal " + std::to_string(std::size(protocol_->settings.calibrations) - 1));
  EXPECT_STREQ(protocol_->settings.calibrations[0], "");
  EXPECT_STREQ(protocol_->settings.calibrations[1], "b");
  EXPECT_STREQ(protocol_->settings.calibrations[2], "");
  EXPECT_STREQ(protocol_->settings.calibrations[4], "after the gap");
  EXPECT_EQ(protocol_->collectedFlags, kSetCalibrations);

  // A list with no entry at all is a failed item.
  Connect("HQ 1.00", {});
  EXPECT_EQ(GetInstInfo(protocol_.get(), kSetCalibrations), kRejected);
  EXPECT_EQ(protocol_->collectedFlags, 0u);
}

TEST_F(SettingsCommands, HadjFirstTauOnlyAfterIt) {
  Connect("HLITE 1.20", {{"tau", "12"}});
  EXPECT_EQ(GetInstInfo(protocol_.get(), kSetHadjAndTau), 1);
  for (const std::string& line : shell_->TakeLines()) EXPECT_EQ(line, "get -hadj");
  EXPECT_EQ(protocol_->collectedFlags, 0u);

  shell_->SetValue("hadj", "1.05");
  EXPECT_EQ(GetInstInfo(protocol_.get(), kSetHadjAndTau), 1);
  EXPECT_EQ(shell_->TakeLines(), (Lines{"get -hadj", "get -tau"}));
  EXPECT_EQ(protocol_->collectedFlags, kSetHadjAndTau);
  EXPECT_STREQ(protocol_->settings.hadj, "1.05");
  EXPECT_EQ(protocol_->settings.tau, 12);
}

TEST_F(SettingsCommands, ValueWithControlCharactersIsNotCollected) {
  Connect("SQ 1.00", {{"sn", "A\x1b" "B"}, {"contr", "45"}});
  EXPECT_EQ(GetInstInfo(protocol_.get(), kSetSerialNumber | kSetContrast), kPartial);
  EXPECT_EQ(protocol_->collectedFlags, kSetContrast);
  EXPECT_STREQ(protocol_->settings.serialNumber, "");
}

TEST_F(SettingsCommands, SetSendsInPriorityOrder) {
  Connect("HLITE 1.20", {});
  InstrumentSettings& s = protocol_->settings;
  StoreSettingText(s.serialNumber, "HL-9");
  s.language = 3;
  s.contrast = -2;
  StoreSettingText(s.fvals, "1.0 2.0");
  StoreSettingText(s.uvals, "0.5");
  StoreSettingText(s.hadj, "1.05");
  s.tau = 42;
  s.intValue = 7;
  EXPECT_EQ(SetInstInfo(protocol_.get(), 0x4000027A | kSetTypeNamed | kSetInt), 1);
  EXPECT_EQ(shell_->TakeLines(),
            (Lines{"set -sn HL-9", "set -lang 3", "set -contr -2", "set -fvals 1.0 2.0",
                   "set -uvals 0.5", "set -tau 42", "set -hadj 1.05"}));
  const std::string log = Log();
  EXPECT_NE(log.find("SetInstInfo set device serial number to \"HL-9\""), std::string::npos);
  EXPECT_NE(log.find("SetInstInfo set device contrast to \"-2\""), std::string::npos);
  EXPECT_NE(log.find("SetInstInfo set tau to \"42\""), std::string::npos);
}

TEST_F(SettingsCommands, AnswerWithoutOkIsNeitherLoggedNorAFailure) {
  Connect("SQ 1.00", {});
  StoreSettingText(protocol_->settings.serialNumber, "SQ-1");
  protocol_->settings.contrast = 5;
  shell_->AnswerSetsWith("stored");
  EXPECT_EQ(SetInstInfo(protocol_.get(), kSetSerialNumber | kSetContrast), 1);
  EXPECT_EQ(shell_->TakeSetLines().size(), 2u);
  EXPECT_EQ(Log().find("SetInstInfo set"), std::string::npos);
}

TEST_F(SettingsCommands, RefusedSerialNumberIsARefusedWrite) {
  Connect("SQ 1.00", {});
  StoreSettingText(protocol_->settings.serialNumber, "SQ-1");
  protocol_->settings.contrast = 5;
  shell_->Refuse("set -sn");
  EXPECT_EQ(SetInstInfo(protocol_.get(), kSetSerialNumber), kWriteRefused);
  EXPECT_EQ(SetInstInfo(protocol_.get(), kSetSerialNumber | kSetContrast), kPartial);
  EXPECT_EQ(shell_->Values().at("contr"), "5");
  EXPECT_NE(Log().find("SetInstInfo could not restore all settings"), std::string::npos);
}

// Entries after a gap are settings too: every entry that is not empty goes.
TEST_F(SettingsCommands, ListsSendEveryEntryThatIsNotEmpty) {
  Connect("HQ 1.00", {});
  StoreSettingText(protocol_->settings.calibrations[0], "a");
  StoreSettingText(protocol_->settings.calibrations[1], "b c");
  StoreSettingText(protocol_->settings.calibrations[2], "d");
  StoreSettingText(protocol_->settings.calibrations[4], "after the gap");
  EXPECT_EQ(SetInstInfo(protocol_.get(), kSetCalibrations), 1);
  EXPECT_EQ(shell_->TakeLines(),
            (Lines{"set -cal 0 a", "set -cal 1 b c", "set -cal 2 d", "set -cal 4 after the gap"}));
  EXPECT_NE(Log().find("SetInstInfo set cal 1 to \"b c\""), std::string::npos);
}

TEST_F(SettingsCommands, ControlCharactersAreNeverSent) {
  Connect("LB60 2.00", {});
  StoreSettingText(protocol_->settings.location, "Field\ryes");
  StoreSettingText(protocol_->settings.chai, "0.96");
  EXPECT_EQ(SetInstInfo(protocol_.get(), kSetLocation | kSetChai), kPartial);
  EXPECT_EQ(shell_->TakeLines(), Lines{"set -x 0.96"});
  EXPECT_NE(Log().find("SetInstInfo refused to send -loc"), std::string::npos);
}

// ---- save and restore -------------------------------------------------------

TEST_F(SettingsCommands, Hydrova4SelectsSensorZeroAndAdjustsConfigForANewSerialNumber) {
  Values hydrova{{"sn", "AB"},          {"config", "1000"},  {"user 0", "Site A"},
                 {"user 1", "Operator"}, {"eqn 0", "y=2*x"}, {"tadj", "0.25"}};
  Connect("HVS4 1.00", hydrova);
  ASSERT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1);
  Lines lines = shell_->TakeLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "set -sensor 0");
  EXPECT_TRUE(protocol_->settingsSaved);
  EXPECT_EQ(protocol_->savedFlags, 0x38000802u);

  // A fresh instrument and a fresh program: everything comes from the file.
  Connect("HVS4 1.01", {});
  ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), "AC"), 1);
  EXPECT_EQ(shell_->TakeSetLines(),
            (Lines{"set -sn AC", "set -config 1001", "set -user 0 Site A", "set -user 1 Operator",
                   "set -eqn 0 y=2*x", "set -tadj 0.25"}));
  EXPECT_NE(Log().find("DPRestoreInfo successfully restored device setting"), std::string::npos);
}

TEST_F(SettingsCommands, Hydrova4ConfigIsLeftAloneWithoutTheOldSerialNumber) {
  Connect("HVS4 1.00", {});
  DPSelectSerialNumberOnly(protocol_.get());
  ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), "AC"), 1);
  EXPECT_EQ(shell_->TakeSetLines(), Lines{"set -sn AC"});
}

TEST_F(SettingsCommands, SerialNumberOnlyRestoreForAnInstrument) {
  Connect("LB60 2.00", {});
  DPSelectSerialNumberOnly(protocol_.get());
  ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), "NEW-SERIAL-NUMBER-TOO-LONG"), 1);
  EXPECT_EQ(shell_->TakeSetLines(), Lines{"set -sn NEW-SERIAL-NUMB"});  // 15 characters
}

TEST_F(SettingsCommands, KeptSettingsAreRestoredWithoutTheFile) {
  Connect("TQ 1.00", kTk3);
  ASSERT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1);
  fs::remove(path_);
  for (const auto& [key, value] : kTk3) shell_->Erase(key);
  ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), 1);
  EXPECT_EQ(shell_->Values(), kTk3);

  // Cleared for the next update: nothing kept, so the file is needed again.
  DPClearSettings(protocol_.get());
  EXPECT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), kSettingsFileMissing);
}

TEST_F(SettingsCommands, InvalidAdcCalibrationFromTheFileIsNotSent) {
  WriteFile("type=\"Rk20\"\r\nname=\"NORTH1\"\r\n"
            "ADC15 slopes=\"255 101 102 103 104\"\r\nADC15 offsets=\"10 11 12 13 14\"\r\n"
            "ADC30 slopes=\"100 101 102 103 104\"\r\nADC30 offsets=\"10 11 12 13 14\"\r\n");
  Connect("RK20 1.20", {});
  // A file by hand that lacks keys the writer always writes is damaged: what
  // it holds is sent, and it never counts as a whole restore.
  ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), kPartial);
  EXPECT_EQ(shell_->TakeSetLines(),
            (Lines{"set -i NORTH1", "set -adc30 100 10 101 11 102 12 103 13 104 14 58"}));
  EXPECT_NE(std::find(protocol_->damagedSettings.begin(), protocol_->damagedSettings.end(), "sn"),
            protocol_->damagedSettings.end());
}

TEST_F(SettingsCommands, KeyInsideAnotherValueNeverReachesTheInstrument) {
  WriteFile("type=\"VCD\"\r\nname=\"Tsnap\"\r\nsn=\"V-778\"\r\n");
  Connect("VCD 1.00", {});
  ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), kPartial);  // lang and the rest missing
  EXPECT_EQ(shell_->TakeSetLines(), (Lines{"set -sn V-778", "set -i Tsnap"}));
}

TEST_F(SettingsCommands, CraftedFileCannotInjectCommands) {
  WriteFile("type=\"VCD\"\r\nname=\"Tsnap\ryes\r\"\r\nsn=\"V1\nyes\npost\"\r\n");
  Connect("VCD 1.00", {});
  // Values with line ends in them are damaged: neither is sent at all.
  ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), kPartial);
  EXPECT_EQ(shell_->TakeLines(), Lines{});
  const std::vector<std::string>& damaged = protocol_->damagedSettings;
  ASSERT_GE(damaged.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(damaged.begin(), damaged.begin() + 2), (std::vector<std::string>{"name", "sn"}));
}

TEST_F(SettingsCommands, NewSerialNumberWithControlCharactersIsNotSent) {
  Connect("TQ 1.00", kTk3);
  ASSERT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1);
  shell_->TakeLines();
  EXPECT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), "X1\ryes"), kPartial);
  Lines sets = shell_->TakeSetLines();
  EXPECT_EQ(sets.front(), "set -sn TQ-11");
  for (const std::string& line : sets) EXPECT_EQ(line.find("yes"), std::string::npos);
}

// What a restore says in the log: a partial restore that sent something is
// restored, a restore that sent nothing failed, and a file of nothing but its
// type line is told at level 1 rather than passed over as a success (and, as
// no file this program writes, is a damaged one).
TEST_F(SettingsCommands, RestoreLogsWhatHappened) {
  struct Case {
    const char* name;
    const char* version;
    const char* file;     // after the header
    const char* refused;  // lines the shell answers with "ERROR", or null
    int32_t result;
    uint32_t level;       // the log's threshold during the restore
    const char* said;
    const char* unsaid;
  };
  const Case cases[] = {
      {"LoggerPartly", "RK20 1.20",
       "type=\"Rk20\"\r\nname=\"NORTH1\"\r\n"
       "ADC30 slopes=\"100 101 102 103 104\"\r\nADC30 offsets=\"10 11 12 13 14\"\r\n",
       "set -adc30", kPartial, LOG_INFO, "DPRestoreInfo successfully restored device setting",
       "trying to upload device settings"},
      {"LoggerNothingSent", "RK20 1.20", "type=\"Rk20\"\r\nname=\"NORTH1\"\r\n", "set -i", kPartial,
       LOG_ERROR, "DPRestoreInfo received error -35 trying to upload device settings", "successfully restored"},
      {"LoggerTypeLineOnly", "RK20 1.20", "type=\"Rk20\"\r\n", nullptr, kPartial, LOG_ERROR,
       "DPRestoreInfo found no device settings to restore", "received error 1"},
      {"InstrumentPartly", "VCD 1.00", "type=\"VCD\"\r\nname=\"Tsnap\"\r\nsn=\"V-778\"\r\n", "set -sn",
       kPartial, LOG_INFO, "DPRestoreInfo successfully restored device setting", "trying to upload device settings"},
      {"InstrumentTypeLineOnly", "VCD 1.00", "type=\"VCD\"\r\n", nullptr, kPartial, LOG_ERROR,
       "DPRestoreInfo found no device settings to restore", "successfully restored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file);
    Connect(c.version, {});
    if (c.refused != nullptr) shell_->Refuse(c.refused);
    const size_t before = Log().size();
    ErrorLogSetLevel(log_, c.level);
    EXPECT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), c.result);
    ErrorLogSetLevel(log_, LOG_VERBOSE);
    const std::string said = Log().substr(before);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find(c.unsaid), std::string::npos) << said;
  }
}

TEST_F(SettingsCommands, RestoreFileFailures) {
  Connect("LB60 2.00", {});
  EXPECT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), kSettingsFileMissing);
  EXPECT_NE(Log().find("DPRestoreInfo received error -102 trying to read device settings from " + path_),
            std::string::npos);
  WriteFile("type=\"TQ\"\r\nsn=\"x\"\r\n");
  EXPECT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), kNotUnderstood);
  EXPECT_FALSE(protocol_->settingsSaved);
  EXPECT_TRUE(shell_->TakeLines().empty());
}

// The shell has no checksum: a value garbled on the line must never reach
// the backup. Answers with the prompt or stray bytes are asked for again;
// readings are taken only when two in a row agree.
TEST_F(SettingsCommands, NoisyReadingsNeverReachTheBackup) {
  const Values lumibar{{"loc", "48.85 2.35 Field 7"}, {"x", "0.93"}, {"ext", "1.07"}, {"adccal", "1.0 2.0"}};
  struct Case {
    const char* name;
    std::vector<std::string> locAnswers;  // what the line delivers for "get -loc", in turn
    int32_t status;
  };
  const Case cases[] = {
      {"prompt inside the value", {"\r48.85 2.35 Field 7>", "\r48.85\n>"}, 1},
      {"a changed byte, once", {"\r48.85 .35 Field 7\r"}, 1},
      {"the same byte lost twice running", {"\r48.85 2.35 Field 7\r", "\r48.85 .35 Field 7\r", "\r48.85 .35 Field 7\r"},
       1},
      {"a different value every time",
       {"\rA\r", "\rB\r", "\rC\r", "\rD\r", "\rE\r", "\rF\r", "\rG\r", "\rH\r"}, kSettingsUnstable},
  };
  for (const Case& c : cases) {
    Connect("LB60 1.50", lumibar);
    shell_->Garble("get -loc", c.locAnswers);
    fs::remove(path_);
    EXPECT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), c.status) << c.name;
    if (c.status == 1) {
      EXPECT_STREQ(protocol_->settings.location, "48.85 2.35 Field 7") << c.name;
    } else {
      EXPECT_FALSE(protocol_->settingsSaved) << c.name;
      EXPECT_FALSE(fs::exists(path_)) << c.name;
      EXPECT_NE(Log().find("never got the same answers in a row"), std::string::npos);
    }
  }
}

// A set changed on the line is stored as it arrived and answered "OK": the
// restore reads back and sends again what differs.
TEST_F(SettingsCommands, RestoreIsReadBackAndSentAgainWhereItDiffers) {
  const Values lumibar{{"loc", "48.85 2.35 Field 7"}, {"x", "0.93"}, {"ext", "1.07"}, {"adccal", "1.0 2.0"}};
  struct Case {
    const char* name;
    int changedSets;    // sets of -loc that arrive changed
    const char* refused;  // a get the shell refuses on read-back, or nullptr
    int32_t status;
  };
  const Case cases[] = {
      {"arrives as sent", 0, nullptr, 1},
      {"changed once, sent again", 1, nullptr, 1},
      {"changed every time", 100, nullptr, kPartial},
      {"refused on read-back: its OK stands", 0, "get -ext", 1},
  };
  for (const Case& c : cases) {
    Connect("LB60 2.00", lumibar);
    fs::remove(path_);
    ASSERT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1) << c.name;
    for (const auto& [key, value] : lumibar) shell_->Erase(key);
    shell_->ChangeSets("loc", "48.85 .35 Field 7", c.changedSets);
    if (c.refused != nullptr) shell_->Refuse(c.refused);
    ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), 1) << c.name;
    std::vector<std::string> differing;
    EXPECT_EQ(DPVerifyRestore(protocol_.get(), &differing), c.status) << c.name;
    if (c.status == 1) {
      EXPECT_EQ(shell_->Values(), lumibar) << c.name;
    } else {
      EXPECT_EQ(differing, std::vector<std::string>{"location"}) << c.name;  // its file key
      EXPECT_NE(Log().find("could not make the device hold every setting restored"), std::string::npos);
    }
    EXPECT_STREQ(protocol_->settings.location, "48.85 2.35 Field 7") << c.name << ": the kept settings stay kept";
  }
}

// The shell has no sequence numbers. An answer still on its way when the
// host asks (a killed program's, here "get -ext"'s) makes every answer after
// it one command late, the same in every reading: the backup must still hold
// each value under its own key.
TEST_F(SettingsCommands, AnswersOneCommandLateNeverReachTheBackup) {
  const Values lumibar{{"adccal", "1.0187 -0.0042"}, {"loc", "Plot 17 North"}, {"x", "0.93"}, {"ext", "0.987"}};
  Connect("LB60 1.50", lumibar);
  shell_->AnswerAfter(5);
  shell_->LeaveAnswerOf("get -ext");
  fs::remove(path_);
  ASSERT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1);
  const InstrumentSettings& kept = protocol_->settings;
  EXPECT_STREQ(kept.adccal, "1.0187 -0.0042");
  EXPECT_STREQ(kept.location, "Plot 17 North");
  EXPECT_STREQ(kept.chai, "0.93");
  EXPECT_STREQ(kept.externalCalibration, "0.987");
  EXPECT_NE(Log().find("DPSaveInfo found an answer still on its way"), std::string::npos) << Log();
  EXPECT_NE(Log().find("DPSaveInfo resynchronised the line"), std::string::npos);
}

// Readings take turns forward and in reverse, the entries of a list and hadj
// and tau included: a lag that no fence saw still makes two readings differ.
TEST_F(SettingsCommands, ReadingsTakeTurnsForwardAndInReverse) {
  struct Case {
    const char* version;
    Values values;
  };
  const Case cases[] = {
      {"TQ 1.00", kTk3},
      {"HLITE 1.20", {{"sn", "H-1"}, {"lang", "1"}, {"contr", "30"}, {"fvals", "1 2"}, {"uvals", "3 4"},
                      {"hadj", "1.05"}, {"tau", "12"}}},
      {"HQ 1.00", {{"sn", "Q-2"}, {"i", "HAND9"}, {"contr", "35"}, {"adc15", "1"}, {"adc30", "2"}, {"units", "mV"},
                   {"cal 0", "a"}, {"cal 1", "b"}}},
  };
  for (const Case& c : cases) {
    Connect(c.version, c.values);
    ASSERT_EQ(DPCollectInfo(protocol_.get()), 1) << c.version;
    // Each reading ends in its fence, the bare line.
    const Lines lines = shell_->TakeLines();
    const auto fence = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(fence, lines.end()) << c.version;
    const Lines forward(lines.begin(), fence);
    const Lines reverse(fence + 1, std::find(fence + 1, lines.end(), ""));
    EXPECT_EQ(Lines(forward.rbegin(), forward.rend()), reverse) << c.version;
  }
}

// The read-back after a restore gets the same proof. An instrument left with
// every value one key along (as a restore from a shifted backup leaves it)
// reads back as right through a line one answer late; it must be found and
// put right instead.
TEST_F(SettingsCommands, ReadBackCatchesAShiftALagWouldHide) {
  const Values lumibar{{"adccal", "1.0187 -0.0042"}, {"loc", "Plot 17 North"}, {"x", "0.93"}, {"ext", "0.987"}};
  Connect("LB60 1.50", lumibar);
  fs::remove(path_);
  ASSERT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1);
  // Read forward (adccal, loc, x, ext) one answer late, starting with a late
  // answer of adccal's value, this reads back exactly as kept.
  shell_->SetValue("adccal", "Plot 17 North");
  shell_->SetValue("loc", "0.93");
  shell_->SetValue("x", "0.987");
  shell_->SetValue("ext", "1.0187 -0.0042");
  shell_->AnswerAfter(5);
  shell_->LeaveAnswerOf("get -ext");
  std::vector<std::string> differing;
  EXPECT_EQ(DPVerifyRestore(protocol_.get(), &differing), 1);
  EXPECT_EQ(shell_->Values(), lumibar);
  EXPECT_NE(Log().find("DPRestoreInfo found settings that did not arrive as sent"), std::string::npos);
}

TEST_F(SettingsCommands, SaveFailures) {
  // Nothing readable is no partial backup: the save fails, no file is written.
  Connect("SQ 1.00", {});
  EXPECT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), kPartial);
  EXPECT_FALSE(protocol_->settingsSaved);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_NE(Log().find("DPSaveInfo received error -35 trying to collect device settings"),
            std::string::npos);

  // Partly readable: kept and written.
  Connect("SQ 1.00", {{"sn", "SQ-5"}});
  EXPECT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1);
  EXPECT_TRUE(protocol_->settingsSaved);
  EXPECT_EQ(protocol_->savedFlags, kSetSerialNumber);

  // The file can't be written: the settings stay kept, the status is the file's.
  std::string folderless = (folder_.path() / "missing" / "x.settings.txt").string();
  Connect("SQ 1.00", kStoma);
  EXPECT_EQ(DPSaveInfo(protocol_.get(), folderless.c_str()), kSettingsFileMissing);
  EXPECT_TRUE(protocol_->settingsSaved);
  EXPECT_NE(Log().find("DPSaveInfo received error -102 trying to save device settings to a temp file"),
            std::string::npos);

  // A type without settings.
  Connect("VELDA-TE 1.00", {});
  EXPECT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), kTypeNotSupported);
  EXPECT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), kTypeNotSupported);
}

TEST_F(SettingsCommands, UninitialisedLoggerIsNotSaved) {
  Connect("RK20 1.20", {{"i", ""}});
  protocol_->settingsSaved = true;
  EXPECT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), kUninitialised);
  EXPECT_FALSE(protocol_->settingsSaved);
  EXPECT_EQ(protocol_->savedFlags, 0u);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_NE(Log().find("DPSaveInfo does not save data for an uninitialized device"), std::string::npos);
}

// Save from one instrument, restore into a blank one with a fresh program:
// every saved setting is back.
TEST_F(SettingsCommands, SaveThenRestoreIntoABlankInstrument) {
  struct Case {
    const char* version;
    Values values;
  } cases[] = {
      {"RK20 1.20",
       {{"i", "NORTH1"}, {"sn", "RK20-77"}, {"w", "60"}, {"padc", "1000"}, {"ports", "1 2 3 0 0"},
        {"trait", "254"}, {"r", "1"}, {"rver", "1A2B"}, {"rch", "3"}, {"rsch", "1234"},
        {"data", "3"}, {"build", "B1234"},
        {"adc30", "100 50 101 51 102 52 103 53 104 54 2"},
        {"adc15", "110 60 111 61 112 62 113 63 114 64 102"}}},
      {"LB60 2.00",
       {{"adccal", "1.0021 -0.0013"}, {"loc", "Field 7"}, {"x", "0.96"}, {"ext", "1.000"},
        {"sn", "LB-4411"}, {"contr", "50"}, {"config", "1000"}}},
      {"HQ 1.00",
       {{"i", "HAND2"}, {"sn", "HQ-8"}, {"contr", "30"}, {"adc15", "128 64 192"},
        {"adc30", "120 60 180"}, {"cal 0", "0.000 1.000"}, {"cal 1", "0.500 1.020"},
        {"units", "kPa"}}},
      {"MTIG 1.00",
       {{"sn", "MT-1"}, {"adccal", "1.0 0.0"}, {"wtoffset", "0.120"}, {"p1offset", "-0.050"},
        {"auto", "300"}, {"wtfactory", "1.000"}, {"sys", "MTIG-SYS 2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    fs::remove(path_);
    Connect(c.version, c.values);
    ASSERT_EQ(DPSaveInfo(protocol_.get(), path_.c_str()), 1);
    Connect(c.version, {});
    ASSERT_EQ(DPRestoreInfo(protocol_.get(), path_.c_str(), nullptr), 1);
    Values restored = shell_->Values();
    for (const auto& [key, value] : c.values) {
      if (key == "trait" || key == "rver") continue;  // read only
      EXPECT_EQ(restored[key], value) << key;
    }
  }
}

}  // namespace
