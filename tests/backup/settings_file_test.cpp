/*
 * Exercises the settings file code: it formats instrument and logger settings as a header followed
 * by CRLF-ended key="value" lines, parses that text back together with a mask of the items found,
 * refills lost settings from an earlier file, and writes and reads the file on disk. Helpers build
 * content with distinct values in the saved items, so a format, parse and format again can be
 * compared byte for byte. Parse wraps ParseSettingsFile so that each case gets a status, the
 * content and its found flags, starting from a fresh default state. The disk fixture gives each
 * test a temporary folder and a verbose log, and tests search that log for expected messages.
 * SetUp opens the log before a test and TearDown closes it afterwards.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include "fake_clock.h"
#include "filled_settings.h"
#include "morv_serial.h"
#include "morv_status.h"
#include "setting_items.h"
#include "settings_file.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// What the platform says when a new file can't be made where something stands.
#ifdef _WIN32
constexpr int kExistsError = ERROR_FILE_EXISTS;
#else
// This value is built into the log text expected when a folder stands at the temporary file's
// path, so the check holds on both platforms.
constexpr int kExistsError = EEXIST;
#endif

// Expected files start with the header constant and then an empty line, so two CRLF pairs come
// before the first key.
std::string Header() { return std::string(kSettingsFileHeader) + "\r\n\r\n"; }

// Distinct values for every setting a type saves.
SettingsFileContent InstrumentContent(int typeCode) {
  SettingsFileContent c;
  // The save flags decide which items are filled, so the content holds values only for what this
  // type writes; other fields keep their defaults.
  uint32_t flags = InstrumentSaveFlags(typeCode, 999);
  InstrumentSettings& s = c.settings;
  // Writes through the item table's text field at index 0, and skips any flag the type does not
  // save.
  auto text = [&](uint32_t flag, const char* value) {
    if (flags & flag) StoreSettingText(SettingItemFor(flag)->text(s, 0), value);
  };
  text(kSetName, "FIELD7");
  text(kSetSerialNumber, "SN-00417");
  if (flags & kSetLanguage) s.language = 3;
  if (flags & kSetContrast) s.contrast = -7;
  // The inner quotes check that a value runs to the last quote on its line, not to the first one.
  text(kSetFvals, "1.5 2.5 \"inner\" 3.5");
  text(kSetUvals, "0.1 0.2");
  if (flags & kSetUnitsNumber) s.units = 2;
  text(kSetAdc, "50.98");
  text(kSetAdccal, "812 790 13");
  text(kSetConfig, "1000");
  text(kSetWtoffset, "12.5");
  text(kSetP1offset, "-0.25");
  text(kSetAuto, "600");
  text(kSetWtfactory, "4 8 15 16");
  text(kSetAdc15, "31 7");
  text(kSetAdc30, "62 14");
  text(kSetSample, "leaf, upper side");
  text(kSetUnitsText, "umol/m2/s");
  // An equals sign inside a value must not split it into a second key.
  text(kSetLocation, "North plot = row 4");
  text(kSetChai, "1.37");
  text(kSetExternalCalibration, "0.998");
  text(kSetTadj, "0.4");
  text(kSetSys, "sys 2");
  // Both halves are set together because the parser counts hadj and tau as one item that needs
  // both.
  if (flags & kSetHadjAndTau) {
    StoreSettingText(s.hadj, "1.05");
    s.tau = 42;
  }
  // Entry 3 is left empty, which gives the gap that ListsKeepEntriesAfterAGap relies on to check
  // that entry 4 survives.
  if (flags & kSetCalibrations) {
    StoreSettingText(s.calibrations[0], "cal zero");
    StoreSettingText(s.calibrations[1], "cal one");
    StoreSettingText(s.calibrations[2], "cal two");
    StoreSettingText(s.calibrations[4], "after the gap");
  }
  if (flags & kSetUserEntries) {
    // Each entry carries its own index, so an entry read back into the wrong slot shows up as a
    // wrong string.
    for (size_t i = 0; i < kUserEntryCount; ++i) {
      StoreSettingText(s.userEntries[i], ("user entry " + std::to_string(i)).c_str());
    }
  }
  if (flags & kSetEquations) {
    StoreSettingText(s.equations[0], "y = 2x + 1");
    StoreSettingText(s.equations[1], "y = x^2");
  }
  // Marking exactly the saved flags as collected lets the formatter and SameFileSettings treat
  // each filled item as present.
  c.collectedFlags = flags;
  return c;
}

// Every item an Rk20 file carries.
SettingsFileContent Rk20Content() { return FilledLogger(0xE001F7F); }

// Holds the result of one parse: the status code, the content it filled and the bit mask of the
// items it found.
struct Parsed {
  int32_t status;
  SettingsFileContent content;
  uint32_t found = 0;
};

// Starts from default content and a zero mask, so anything missing from the text stays at its
// default; several tests below compare against that default.
Parsed Parse(const std::string& text, int typeCode) {
  Parsed p;
  p.status = ParseSettingsFile(text, typeCode, &p.content, &p.found);
  return p;
}

TEST(SettingsFileFormat, InstrumentFileHasHeaderEveryKeyInOrderAndCrLf) {
  SettingsFileContent c = InstrumentContent(8);  // LumiBar LB-60 from 2.00
  std::string text;
  ASSERT_EQ(FormatSettingsFile(8, c, &text), 1);
  // The LB60 keys come in a fixed order. Keys of items this type does not save carry empty values,
  // so name="" appears even though InstrumentContent fills name when its flag is set.
  EXPECT_EQ(text, Header() +
                      "type=\"LB60\"\r\nname=\"\"\r\nsn=\"SN-00417\"\r\nlang=\"\"\r\nMorvBuild=\"\"\r\n"
                      "contr=\"-7\"\r\nconfig=\"1000\"\r\nfvals=\"\"\r\nuvals=\"\"\r\nunits=\"\"\r\n"
                      "adc=\"\"\r\nadccal=\"812 790 13\"\r\ncalprefs=\"\"\r\nPCUnits=\"\"\r\n"
                      "sample=\"\"\r\nadc15=\"\"\r\nadc30=\"\"\r\nlocation=\"North plot = row 4\"\r\n"
                      "chai=\"1.37\"\r\nextCal=\"0.998\"\r\ntadj=\"\"\r\ntau=\"\"\r\nhadj=\"\"\r\n");
}

TEST(SettingsFileFormat, LoggerFileWritesValidBlocksOnly) {
  SettingsFileContent c = Rk20Content();
  // With these flags cleared, the padc key is still written but left empty, while the ADC30 lines
  // are left out entirely.
  c.logger.validFlags &= ~(kItemAdc30 | kItemPadc);
  std::string text;
  ASSERT_EQ(FormatSettingsFile(3, c, &text), 1);
  EXPECT_EQ(text, Header() +
                      "type=\"Rk20\"\r\nname=\"NORTH1\"\r\nsn=\"RK20-1234\"\r\nwake=\"60\"\r\n"
                      "padc=\"\"\r\nports=\"3 255 255 0 7\"\r\n"
                      "ADC15 slopes=\"100 101 102 103 104\"\r\nADC15 offsets=\"10 11 12 13 14\"\r\n"
                      "rmode=\"1\"\r\nrch=\"3\"\r\nrsch=\"498\"\r\ndata=\"4\"\r\nMorvBuild=\"B5021\"\r\n");
}

// file -> settings -> file gives the same settings and the same text.
TEST(SettingsFileFormat, EveryKindRoundTrips) {
  // Type 10 is not in this list; it is refused with kTypeNotSupported in
  // TypeLineMustBeTheWritersOwn.
  for (int type : {2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}) {
    SCOPED_TRACE(type);
    SettingsFileContent c;
    // Types 2, 3 and 4 are read as loggers and start from the full Rk20 content; the other types
    // are instruments.
    if (type == 3) {
      c = Rk20Content();
    } else if (type == 2 || type == 4) {
      c = Rk20Content();
      // Narrows the valid items for Rk2b and RelayCenter, so each of them round-trips with a
      // subset of the logger items.
      c.logger.validFlags = type == 2 ? 0x8000077u : 0x0000D07u;
    } else {
      c = InstrumentContent(type);
    }
    std::string text;
    ASSERT_EQ(FormatSettingsFile(type, c, &text), 1);
    Parsed back = Parse(text, type);
    ASSERT_EQ(back.status, 1);
    EXPECT_TRUE(SameFileSettings(type, c, back.content));
    std::string again;
    ASSERT_EQ(FormatSettingsFile(type, back.content, &again), 1);
    // The second formatting must match the first byte for byte, which shows that parsing kept
    // everything that formatting wrote.
    EXPECT_EQ(again, text);
  }
}

// A list keeps its entries after a gap: each non-empty entry under its own
// number, read back to the same places.
TEST(SettingsFileFormat, ListsKeepEntriesAfterAGap) {
  SettingsFileContent hand = InstrumentContent(14);
  std::string text;
  ASSERT_EQ(FormatSettingsFile(14, hand, &text), 1);
  // The empty entry 3 gets no cal03 line, yet entry 4 is still written under its own number.
  EXPECT_NE(text.find("cal02=\"cal two\"\r\n"), std::string::npos);
  EXPECT_EQ(text.find("cal03"), std::string::npos);
  EXPECT_NE(text.find("after the gap"), std::string::npos);
  Parsed back = Parse(text, 14);
  EXPECT_STREQ(back.content.settings.calibrations[2], "cal two");
  // The gap reads back as an empty entry, not as the entry that followed it.
  EXPECT_STREQ(back.content.settings.calibrations[3], "");
  EXPECT_TRUE(SameFileSettings(14, back.content, hand));
  EXPECT_TRUE(back.found & kSetCalibrations);

  SettingsFileContent hydrova = InstrumentContent(15);
  ASSERT_EQ(FormatSettingsFile(15, hydrova, &text), 1);
  // The equations follow the last user entry directly, and only the two filled equations get
  // lines.
  EXPECT_NE(text.find("user05=\"user entry 5\"\r\neqn00=\"y = 2x + 1\"\r\neqn01=\"y = x^2\"\r\n"),
            std::string::npos);
  back = Parse(text, 15);
  EXPECT_STREQ(back.content.settings.userEntries[5], "user entry 5");
  EXPECT_STREQ(back.content.settings.equations[1], "y = x^2");
  EXPECT_STREQ(back.content.settings.equations[2], "");
}

// found holds only what this parse read. collectedFlags keeps the kSetSample bit it already had
// and gains the new bits by OR.
TEST(SettingsFileFormat, InstrumentReaderMarksTheTypeAndOrsIntoCollected) {
  Parsed p;
  p.content.collectedFlags = kSetSample;
  std::string text = Header() + "type=\"HVS4\"\r\nconfig=\"77\"\r\nMorvBuild=\"b9\"\r\n";
  ASSERT_EQ(ParseSettingsFile(text, 15, &p.content, &p.found), 1);
  EXPECT_EQ(p.found, kSetTypeNamed | kSetConfig | kSetBuildNumber);
  EXPECT_EQ(p.content.collectedFlags, kSetSample | kSetTypeNamed | kSetConfig | kSetBuildNumber);
  EXPECT_STREQ(p.content.settings.buildNumber, "b9");
}

TEST(SettingsFileFormat, TypeLineMustBeTheWritersOwn) {
  // Each case pairs a type code with a type line and the status that line must give. The match is
  // exact in key, letter case and trailing spaces.
  struct Case {
    int type;
    std::string typeLine;
    int32_t status;
  } cases[] = {
      {3, "type=\"Rk20\"", 1},         {3, "type=\"Rk2b\"", kNotUnderstood},
      {3, "type=\"RK20\"", kNotUnderstood}, {2, "type=\"Rk2b\"", 1},
      {4, "type=\"RelayCenter\"", 1},  {8, "type=\"LB60\"", 1},
      {8, "type=\"LB60 \"", kNotUnderstood}, {8, "xtype=\"LB60\"", kNotUnderstood},
      {16, "type=\"MTIG2\"", 1},       {11, "type=\"MTIG2\"", kNotUnderstood},
      {10, "type=\"VELDA-TE\"", kTypeNotSupported}, {0, "type=\"UNKNOWN\"", kTypeNotSupported},
  };
  // Type 2 takes "Rk2b" while type 3 refuses it, and "MTIG2" passes for 16 but not for 11.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeLine);
    EXPECT_EQ(Parse(Header() + c.typeLine + "\r\n", c.type).status, c.status);
  }
  std::string ignored;
  // Formatting refuses the unsupported type as well, with default content.
  EXPECT_EQ(FormatSettingsFile(10, SettingsFileContent{}, &ignored), kTypeNotSupported);
}

// A key counts only where it starts a line, so a key's text inside another
// value (the device "Tsnap" holds "sn") is never taken for the key.
TEST(SettingsFileFormat, KeyInsideAnotherValueIsNotTheKey) {
  std::string text = Header() + "type=\"VCD\"\r\nname=\"Tsnap\"\r\nsn=\"V-778\"\r\n";
  Parsed p = Parse(text, 13);
  ASSERT_EQ(p.status, 1);
  EXPECT_STREQ(p.content.settings.name, "Tsnap");
  EXPECT_STREQ(p.content.settings.serialNumber, "V-778");

  // And a file without an sn line has no serial number at all.
  p = Parse(Header() + "type=\"VCD\"\r\nname=\"Tsnap\"\r\n", 13);
  EXPECT_FALSE(p.found & kSetSerialNumber);
  EXPECT_STREQ(p.content.settings.serialNumber, "");

  std::string_view value;
  // The key must begin the line and be followed at once by the equals sign, so text before it or a
  // space after it makes the lookup fail.
  EXPECT_FALSE(FindSettingValue("xsn=\"1\"\r\n", "sn", &value));
  EXPECT_FALSE(FindSettingValue("sn =\"1\"\r\n", "sn", &value));
  // A line whose key only starts with "sn" is skipped, and the search goes on to the real key on
  // the next line.
  EXPECT_TRUE(FindSettingValue("snx=\"2\"\r\nsn=\"1\"\r\n", "sn", &value));
  EXPECT_EQ(value, "1");
}

TEST(SettingsFileFormat, ValueRunsToTheLastQuoteOfItsLineAndEndsWithIt) {
  // Each case gives a whole line and the value that FindSettingValue must cut from it.
  struct Case {
    std::string line;
    std::string value;
  } cases[] = {
      {"fvals=\"1 \"2\" 3\"", "1 \"2\" 3"},
      {"fvals=\"\"\"\"", "\"\""},
      {"fvals=\"open to the end", "open to the end"},
      {"fvals=\"ab\" trailing", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The sn line that follows gives the lookup a next key, so a value that ran past its line end
    // would show up here.
    const std::string text = c.line + "\r\nsn=\"x\"\r\n";
    std::string_view value;
    ASSERT_TRUE(FindSettingValue(text, "fvals", &value));
    EXPECT_EQ(value, c.value);
  }
  // A value never runs past its line: a crafted line break is the end.
  std::string crafted = Header() + "type=\"VCD\"\r\nsn=\"V1\ryes\rpost\"\r\n";
  Parsed p = Parse(crafted, 13);
  EXPECT_STREQ(p.content.settings.serialNumber, "V1");
  crafted = Header() + "type=\"VCD\"\r\nsn=\"V1\nyes\"\r\n";
  p = Parse(crafted, 13);
  EXPECT_STREQ(p.content.settings.serialNumber, "V1");
  // Other control characters make the value unusable: it is not taken.
  p = Parse(Header() + "type=\"VCD\"\r\nname=\"A\tB\"\r\nsn=\"V\x1b[2J\"\r\n", 13);
  EXPECT_EQ(p.found & (kSetName | kSetSerialNumber), 0u);
}

TEST(SettingsFileFormat, TextIsCutToItsFieldAndEmptyIsNotFound) {
  // The name field holds eight characters here, so "ABCDEFGHIJ" is stored as "ABCDEFGH" and still
  // counts as found, while the empty sn does not.
  Parsed p = Parse(Header() + "type=\"VCD\"\r\nname=\"ABCDEFGHIJ\"\r\nsn=\"\"\r\n", 13);
  EXPECT_STREQ(p.content.settings.name, "ABCDEFGH");
  EXPECT_EQ(p.found, kSetTypeNamed | kSetName);
}

// A number is found only when its value holds one; files of earlier versions
// always wrote one, this version writes a number it never read as empty.
TEST(SettingsFileFormat, NumbersNeedDigits) {
  // Each case gives a contr value, whether it counts as found, and the contrast left afterwards.
  struct Case {
    std::string value;
    bool found;
    int32_t contrast;
  } cases[] = {
      {"12", true, 12}, {"-3", true, -3}, {"+4", true, 4}, {"0", true, 0}, {"7 cm", true, 7},
      {"", false, 0},   {"x", false, 0},  {"99999999999", false, 0},
  };
  // A sign may lead the number, text after the digits is ignored ("7 cm" gives 7), and a value too
  // big to fit is not found. A value that is not found leaves contrast at its default of 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Parsed p = Parse(Header() + "type=\"SQ\"\r\ncontr=\"" + c.value + "\"\r\n", 9);
    EXPECT_EQ((p.found & kSetContrast) != 0, c.found);
    EXPECT_EQ(p.content.settings.contrast, c.contrast);
  }
}

TEST(SettingsFileFormat, HadjAndTauAreOneItemNeedingBoth) {
  // An empty tau makes the whole item unfound even though hadj has a value.
  Parsed p = Parse(Header() + "type=\"HLITE\"\r\ntau=\"\"\r\nhadj=\"1.2\"\r\n", 6);
  EXPECT_FALSE(p.found & kSetHadjAndTau);
  p = Parse(Header() + "type=\"HLITE\"\r\ntau=\"5\"\r\nhadj=\"1.2\"\r\n", 6);
  EXPECT_TRUE(p.found & kSetHadjAndTau);
  EXPECT_EQ(p.content.settings.tau, 5);
  EXPECT_STREQ(p.content.settings.hadj, "1.2");
}

TEST(SettingsFileFormat, AdcBlockValidity) {
  // Each case gives the ADC15 slopes and offsets lines and whether the block must count as valid.
  struct Case {
    std::string slopes, offsets;
    bool valid;
  } cases[] = {
      {"100 101 102 103 104", "10 11 12 13 14", true},
      {"255 101 102 103 104", "10 11 12 13 14", false},  // erased calibration
      {"0 101 102 103 104", "10 11 12 13 14", false},
      {"100 101 102 103 104", "255 11 12 13 14", false},
      {"100 101 102 103", "10 11 12 13 14", false},      // four numbers
      {"100 101 102 103 300", "10 11 12 13 14", false},  // not a byte
      {"100 0 255 1 2", "10 11 12 13 14", true},          // only the first pair is checked
  };
  // Each line needs exactly five numbers, each fitting in a byte. A first slope of 0 or 255, or a
  // first offset of 255, makes the block invalid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slopes + " / " + c.offsets);
    Parsed p = Parse(Header() + "type=\"Rk20\"\r\nADC15 slopes=\"" + c.slopes +
                         "\"\r\nADC15 offsets=\"" + c.offsets + "\"\r\n",
                     3);
    EXPECT_EQ((p.found & kItemAdc15) != 0, c.valid);
    // The found mask and the logger's own validFlags must agree on the block.
    EXPECT_EQ((p.content.logger.validFlags & kItemAdc15) != 0, c.valid);
  }
}

TEST(SettingsFileFormat, LoggerReadersKeysAndCapabilities) {
  // Rk20: every key, the radio sub-channel also marks a radio trait.
  Parsed p = Parse(Header() + "type=\"Rk20\"\r\nname=\"N1\"\r\nsn=\"S1\"\r\nwake=\"30\"\r\n"
                              "padc=\"5\"\r\nports=\"1 2 300 -1 4\"\r\nrmode=\"2\"\r\nrch=\"6\"\r\n"
                              "rsch=\"17\"\r\ndata=\"9\"\r\nMorvBuild=\"b1\"\r\n",
                   3);
  ASSERT_EQ(p.status, 1);
  // The values 300 and -1 do not fit in a byte and are stored as 255, yet the ports item still
  // counts as found.
  const uint8_t ports[] = {1, 2, 255, 255, 4};
  EXPECT_EQ(std::memcmp(p.content.logger.ports, ports, sizeof ports), 0);
  EXPECT_EQ(p.found, 0x8000F7Bu);
  // For a logger, the valid flags set by a parse equal the found mask.
  EXPECT_EQ(p.content.logger.validFlags, p.found);
  EXPECT_EQ(p.content.logger.trait, 16385);
  EXPECT_EQ(p.content.logger.capabilityMask, 0x7FFF7u);
  EXPECT_EQ(p.content.logger.rsch, 17);

  // Four port numbers are no ports.
  p = Parse(Header() + "type=\"Rk20\"\r\nports=\"1 2 3 4\"\r\n", 3);
  EXPECT_FALSE(p.found & kItemPorts);

  // RelayCenter reads name, sn, rch, rsch and data only.
  p = Parse(Header() + "type=\"RelayCenter\"\r\nname=\"R\"\r\nwake=\"30\"\r\nrch=\"1\"\r\n"
                       "rsch=\"2\"\r\ndata=\"3\"\r\nMorvBuild=\"b\"\r\n",
            4);
  // The wake and MorvBuild lines are present in the text, yet neither shows up among RelayCenter's
  // found items.
  EXPECT_EQ(p.found, kItemName | kItemRadioChannel | kItemRadioSubChannel | kItemTrait |
                         kItemDataParameter);
  EXPECT_EQ(p.content.logger.capabilityMask, 0x24583u);
}

TEST(SettingsFileFormat, Rk2bPortsFromItsOwnKeysOrThePortsLine) {
  // Files of earlier versions: one key per port; the bit needs a positive fifth value.
  std::string legacy = Header() + "type=\"Rk2b\"\r\nname=\"B\"\r\n";
  // Builds five legacy port lines, with port i holding the value 2i, so the expected ports are 2,
  // 4, 6, 8 and 10.
  for (int i = 1; i <= 5; ++i) {
    legacy += "Port number=\"" + std::to_string(i) + "\" value=\"" + std::to_string(i * 2) + "\"\r\n";
  }
  Parsed p = Parse(legacy, 2);
  const uint8_t ports[] = {2, 4, 6, 8, 10};
  EXPECT_EQ(std::memcmp(p.content.logger.ports, ports, sizeof ports), 0);
  EXPECT_TRUE(p.found & kItemPorts);
  EXPECT_EQ(p.content.logger.capabilityMask, 0x474BEu);

  std::string zeroFifth = legacy;
  // Replaces the ten characters of value="10" with value="0", which makes only the fifth port
  // zero.
  zeroFifth.replace(zeroFifth.find("value=\"10\""), 10, "value=\"0\"");
  EXPECT_FALSE(Parse(zeroFifth, 2).found & kItemPorts);

  // Files written since: the ports line every logger has.
  p = Parse(Header() + "type=\"Rk2b\"\r\nports=\"9 8 7 6 5\"\r\n", 2);
  EXPECT_TRUE(p.found & kItemPorts);
  // The ports line fills the array for Rk2b too, so the fifth value is 5.
  EXPECT_EQ(p.content.logger.ports[4], 5);
}

// ---- the file on disk -------------------------------------------------------

// What an unfinished update's file gives back: only what the instrument lost
// since (nothing, or a value erased memory leaves); what it holds otherwise
// (a value the user set since) stays.
TEST(SettingsFileFormat, TakeLostSettingsFillsOnlyWhatWasLost) {
  // A full type-15 file that each case restores from.
  std::string earlier;
  ASSERT_EQ(FormatSettingsFile(15, InstrumentContent(15), &earlier), 1);
  struct Case {
    const char* name;
    std::function<void(SettingsFileContent&)> now;  // the instrument's state now
    // The keys expected back, naming only the first key of each list.
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {"erased: every setting comes back",
       [](SettingsFileContent& c) { c = SettingsFileContent{}; c.collectedFlags = kSetConfig; StoreSettingText(c.settings.config, "0"); },
       {"sn", "config", "tadj", "user00", "eqn00"}},
      {"nothing lost", [](SettingsFileContent&) {}, {}},
      // A restore stopped inside a list: its later entries come back, the
      // entries the instrument holds stay.
      {"a list cut short", [](SettingsFileContent& c) { StoreSettingText(c.settings.equations[1], ""); }, {}},
      {"changed since: kept",
       [](SettingsFileContent& c) { StoreSettingText(c.settings.tadj, "0.9"); StoreSettingText(c.settings.serialNumber, ""); },
       {"sn"}},
      {"a number at all ones, a text of erased bytes",
       [](SettingsFileContent& c) { StoreSettingText(c.settings.config, "65535"); StoreSettingText(c.settings.tadj, "\xFF\xFF"); },
       {"config", "tadj"}},
  };
  for (const Case& c : cases) {
    // Each case starts from the full type-15 content with hadj and tau also marked as collected,
    // then applies its own change.
    SettingsFileContent now = InstrumentContent(15);
    now.collectedFlags = InstrumentSaveFlags(15, 999) | kSetHadjAndTau;
    c.now(now);
    std::vector<std::string> taken;
    // TakeLostSettings copies lost items from the earlier file into now and records each key it
    // took in taken.
    ASSERT_EQ(TakeLostSettings(15, earlier, &now, &taken), 1) << c.name;
    std::vector<std::string> expected = c.taken;
    std::sort(expected.begin(), expected.end());
    std::sort(taken.begin(), taken.end());
    // A list's later entries come along with its first: name only that one.
    std::erase_if(taken, [](const std::string& key) {
      // Drops every list key except the first: "eqn01" and "user05" go, while "eqn00" stays. In "a
      // list cut short" this is why the refilled eqn01 leaves the expected list empty.
      return (key.rfind("eqn", 0) == 0 || key.rfind("user", 0) == 0) && key.substr(key.size() - 2) != "00";
    });
    EXPECT_EQ(taken, expected) << c.name;
    SettingsFileContent original = InstrumentContent(15);
    original.collectedFlags = now.collectedFlags;
    // Here the emptied serial number comes back from the file while the newer tadj stays, so the
    // result differs from the original content.
    if (std::string(c.name) == "changed since: kept") {
      EXPECT_STREQ(now.settings.tadj, "0.9");
      EXPECT_STREQ(now.settings.serialNumber, "SN-00417");
    } else {
      // The other cases must end at the content the file was made from, compared under the
      // collected flags that now holds. In the all-ones case, both 65535 and the erased bytes are
      // replaced.
      EXPECT_TRUE(SameFileSettings(15, now, original)) << c.name;
    }
  }
  SettingsFileContent now;
  std::vector<std::string> taken;
  // The type-15 file does not carry type 8's type line, so nothing is taken.
  EXPECT_EQ(TakeLostSettings(8, earlier, &now, &taken), kNotUnderstood) << "a file of another type";

  // hadj and tau are read only together: a lost hadj takes its tau along.
  std::string lite;
  SettingsFileContent before = InstrumentContent(6);
  before.collectedFlags = InstrumentSaveFlags(6, 999);
  // The type-6 file carries hadj 1.05 and tau 42.
  ASSERT_EQ(FormatSettingsFile(6, before, &lite), 1);
  now = before;
  now.settings.tau = 7;
  StoreSettingText(now.settings.hadj, "");
  // hadj was emptied while tau was changed to 7. Because the two form one item, both come back
  // from the file, and tau returns to 42.
  ASSERT_EQ(TakeLostSettings(6, lite, &now, &taken), 1);
  EXPECT_EQ(taken, (std::vector<std::string>{"tau", "hadj"}));
  EXPECT_STREQ(now.settings.hadj, "1.05");
  EXPECT_EQ(now.settings.tau, 42);
}

TEST(SettingsFileFormat, TakeLostSettingsKeepsALoggersOwnFlags) {
  std::string earlier;
  // Formats only the logger part of the full Rk20 content, with default instrument settings and no
  // collected flags.
  ASSERT_EQ(FormatSettingsFile(3, {Rk20Content().logger, {}, 0}, &earlier), 1);
  SettingsFileContent now;
  // Only identity, trait and wake are valid now, so those stay and the file can supply the rest.
  now.logger.validFlags = kItemIdentity | kItemTrait | kItemWake;
  now.logger.wakeInterval = 300;  // set by the user since
  now.logger.capabilityMask = 0x1234;
  std::vector<std::string> taken;
  ASSERT_EQ(TakeLostSettings(3, earlier, &now, &taken), 1);
  EXPECT_EQ(now.logger.wakeInterval, 300u);
  EXPECT_STREQ(now.logger.serialNumber, "RK20-1234");
  // The capability mask stays as the instrument holds it and is not taken from the file.
  EXPECT_EQ(now.logger.capabilityMask, 0x1234u);
  // The flags that were already valid remain, and serial number and ADC15 become valid from the
  // file.
  EXPECT_EQ(now.logger.validFlags & (kItemIdentity | kItemTrait | kItemWake | kItemSerialNumber | kItemAdc15),
            kItemIdentity | kItemTrait | kItemWake | kItemSerialNumber | kItemAdc15);
}

// Fixture that gives each test a temporary folder, a settings file path inside it and an open
// verbose log in the same folder.
class SettingsFileDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_.path() / "LumiBar LB-60.settings.txt").string();
    // The log lives beside the settings file so tests can read back what WriteInfoFile logged;
    // Files leaves it out.
    log_ = ErrorLogOpen((folder_.path() / "log.txt").string().c_str(), LOG_VERBOSE, true);
  }
  void TearDown() override {
    ErrorLogClose(log_);
  }
  // Reads the file's bytes in binary mode so CRLF line ends are compared unchanged.
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns the sorted names of everything in the folder except the log, so a test can check for
  // backups and leftover temporary files.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      if (entry.path().filename() != "log.txt") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder_;
  std::string path_;
  MorvLog* log_ = nullptr;
};

TEST_F(SettingsFileDisk, WritesAndReadsBack) {
  SettingsFileContent c = InstrumentContent(8);
  ASSERT_EQ(WriteInfoFile(log_, path_.c_str(), 8, c), 1);
  std::string expected;
  FormatSettingsFile(8, c, &expected);
  // The file on disk must be exactly the formatted text.
  EXPECT_EQ(Contents(path_), expected);
  // No temporary file or backup may be left beside it.
  EXPECT_EQ(Files(), std::vector<std::string>{"LumiBar LB-60.settings.txt"});

  SettingsFileContent back;
  uint32_t found = 0;
  ASSERT_EQ(ReadInfoFile(path_.c_str(), 8, &back, &found), 1);
  EXPECT_TRUE(SameFileSettings(8, c, back));
}

// Named after the local time of the clock: the day has turned there already.
TEST_F(SettingsFileDisk, AnEarlierFileIsKeptAsADatedBackup) {
  FakeClock clock;
  clock.SetDate(1796738587);  // 8 December 2026 14:03:07 UTC
  // The offset is 10*3600+1800 = 37800 seconds, ten and a half hours ahead of the clock's date.
  clock.SetZoneOffset(10 * 3600 + 1800);
  // ClockScope makes the fake clock the one the code under test reads until the scope ends.
  ClockScope lent(clock);
  const std::string earlier = Header() + "type=\"LB60\"\r\nlocation=\"the only copy\"\r\n";
  // A hand-written file stands at the path before the first write, so that write must move it
  // aside.
  std::ofstream(path_, std::ios::binary) << earlier;
  ASSERT_EQ(WriteInfoFile(log_, path_.c_str(), 8, InstrumentContent(8)), 1);
  const std::string first = Contents(path_);
  // The second write happens in the same fake second, so its backup of the first write's file
  // needs the numbered name.
  ASSERT_EQ(WriteInfoFile(log_, path_.c_str(), 8, InstrumentContent(8)), 1);

  // Two backups, the second of the same second numbered; the new file; no temporary left.
  EXPECT_EQ(Files(), (std::vector<std::string>{"LumiBar LB-60.settings.20261209-003307-2.txt",
                                               "LumiBar LB-60.settings.20261209-003307.txt",
                                               "LumiBar LB-60.settings.txt"}));
  // The unnumbered backup holds the hand-written file and the numbered one holds the first write's
  // output. The "-2" name sorts first because '-' comes before '.'.
  EXPECT_EQ(Contents(folder_.path() / "LumiBar LB-60.settings.20261209-003307.txt"), earlier);
  EXPECT_EQ(Contents(folder_.path() / "LumiBar LB-60.settings.20261209-003307-2.txt"), first);
  EXPECT_NE(Contents(folder_.path() / "log.txt").find("WriteInfoFile kept the earlier settings file"),
            std::string::npos);
}

#ifndef _WIN32
// A file written over another keeps its permissions: a private file stays
// private, whatever the umask.
TEST_F(SettingsFileDisk, ReplacementKeepsThePermissionsOfTheFileItReplaces) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
    SCOPED_TRACE(mode);
    std::ofstream(path_, std::ios::binary) << Header() << "type=\"LB60\"\r\n";
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    // Each umask would give a different mode if the new file took its bits from it: 077 strips
    // 0664's group and other bits, and 022 yields 0644, unlike 0600 or 0640.
    const mode_t umask = ::umask(mode == 0664 ? 077 : 022);
    const int32_t written = WriteInfoFile(log_, path_.c_str(), 8, InstrumentContent(8));
    ::umask(umask);
    // The umask is put back before this assertion, so a failure cannot leave it changed for later
    // tests.
    ASSERT_EQ(written, 1);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // Compares only the permission bits, masking off the file type bits.
    EXPECT_EQ(info.st_mode & 0777, mode);
  }
}
#endif

TEST_F(SettingsFileDisk, FailuresLeaveTheEarlierFileUntouched) {
  const std::string earlier = Header() + "type=\"LB60\"\r\nlocation=\"keep me\"\r\n";
  std::ofstream(path_, std::ios::binary) << earlier;

  // A value the file can't carry does not read back: the file is refused.
  SettingsFileContent broken = InstrumentContent(8);
  // The CRLF would split location across two lines. The check below shows that no temporary or
  // backup file is left behind either.
  StoreSettingText(broken.settings.location, "two\r\nlines");
  EXPECT_EQ(WriteInfoFile(log_, path_.c_str(), 8, broken), kNotUnderstood);
  EXPECT_EQ(Contents(path_), earlier);
  EXPECT_EQ(Files(), std::vector<std::string>{"LumiBar LB-60.settings.txt"});

  // The temporary file can't be created where a folder is in the way (the
  // folder stays).
  fs::create_directory(path_ + ".tmp");
  // The temporary path is the settings path plus ".tmp". With a folder there, opening it fails
  // with the platform's exists error, which is reported as kSettingsFileBadHandle.
  EXPECT_EQ(WriteInfoFile(log_, path_.c_str(), 8, InstrumentContent(8)), kSettingsFileBadHandle);
  EXPECT_EQ(Contents(path_), earlier);
  EXPECT_NE(Contents(folder_.path() / "log.txt").find("WriteInfoFile got error " + std::to_string(kExistsError) +
                                                      " trying to open settings file"),
            std::string::npos)
      << Contents(folder_.path() / "log.txt");
  EXPECT_TRUE(fs::is_directory(path_ + ".tmp"));

  // A folder that does not exist.
  std::string missing = (folder_.path() / "gone" / "x.settings.txt").string();
  // A missing folder, a null path and an unsupported type each give their own status, and none of
  // them changes the earlier file.
  EXPECT_EQ(WriteInfoFile(log_, missing.c_str(), 8, InstrumentContent(8)), kSettingsFileMissing);
  EXPECT_EQ(WriteInfoFile(log_, nullptr, 8, InstrumentContent(8)), kMissingArgument);
  EXPECT_EQ(WriteInfoFile(log_, path_.c_str(), 10, InstrumentContent(8)), kTypeNotSupported);
  EXPECT_EQ(Contents(path_), earlier);
}

#ifndef _WIN32
// A write that runs out of room (here: the file size limit, which only POSIX
// has) leaves neither a truncated settings file nor its temporary, and the
// earlier file stays.
TEST_F(SettingsFileDisk, FailedWriteLeavesNothingTruncated) {
  const std::string earlier = Header() + "type=\"LB60\"\r\nlocation=\"keep me\"\r\n";
  std::ofstream(path_, std::ios::binary) << earlier;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  std::string text;
  ASSERT_EQ(FormatSettingsFile(8, InstrumentContent(8), &text), 1);
  rlimit small = saved;
  // The limit falls ten bytes short of the whole formatted file.
  small.rlim_cur = text.size() - 10;  // room for a log line, not for the file
  // Ignoring SIGXFSZ makes an over-limit write fail with EFBIG instead of ending the process.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int32_t status = WriteInfoFile(log_, path_.c_str(), 8, InstrumentContent(8));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the signal handler are both put back before any assertion, so a failure cannot
  // leave them set for later tests.
  std::signal(SIGXFSZ, previous);
  // The expected status is whatever SettingsFileErrorStatus maps EFBIG to, so this line holds on
  // any POSIX platform.
  EXPECT_EQ(status, SettingsFileErrorStatus(EFBIG));
  EXPECT_EQ(Contents(path_), earlier);
  // Neither a truncated settings file nor its temporary remains.
  EXPECT_EQ(Files(), std::vector<std::string>{"LumiBar LB-60.settings.txt"});
  EXPECT_NE(Contents(folder_.path() / "log.txt").find("WriteInfoFile got error 27 writing settings file"),
            std::string::npos);
}
#endif

TEST_F(SettingsFileDisk, ReadFailures) {
  SettingsFileContent c;
  uint32_t found = 0;
  // No file has been written yet, so the path does not exist.
  EXPECT_EQ(ReadInfoFile(path_.c_str(), 8, &c, &found), kSettingsFileMissing);
  EXPECT_EQ(ReadInfoFile(nullptr, 8, &c, &found), kMissingArgument);
  // An empty path is treated like a null one.
  EXPECT_EQ(ReadInfoFile("", 8, &c, &found), kMissingArgument);
  // A folder opens but can't be read.
  EXPECT_EQ(ReadInfoFile(folder_.path().string().c_str(), 8, &c, &found), kSettingsFileBadHandle);
#ifndef _WIN32  // a file its owner may not read is a POSIX idea
  // Root can read files whatever their permission bits, so the denied case is checked only for
  // other users.
  if (::geteuid() != 0) {
    std::ofstream(path_) << Header() << "type=\"LB60\"\r\n";
    // Removes every permission bit, the owner's included.
    fs::permissions(path_, fs::perms::none);
    EXPECT_EQ(ReadInfoFile(path_.c_str(), 8, &c, &found), kSettingsFileDenied);
  }
#endif
}

TEST(SettingsFileStatus, SystemErrorsMapToTheCodesCallersTest) {
  // Each pair gives a platform error number and the status it must map to.
  struct Mapped {
    int error;  // the platform's own number
    int32_t status;
  };
#ifdef _WIN32
  const Mapped mapped[] = {{ERROR_FILE_NOT_FOUND, -102}, {ERROR_PATH_NOT_FOUND, -102}, {ERROR_ACCESS_DENIED, -105},
                           {ERROR_SHARING_VIOLATION, -105}, {ERROR_DIRECTORY, -106},   {ERROR_FILE_EXISTS, -106},
                           {ERROR_NOT_ENOUGH_MEMORY, -60}};
  // 102, 105 and 106 equal the magnitudes of codes in the table, so a mapping that only negated
  // the error would land on one of them.
  const int others[] = {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, 35, 102, 105, 106};
#else
  const Mapped mapped[] = {{ENOENT, -102}, {EACCES, -105}, {EPERM, -105}, {EBADF, -106},
                           {EISDIR, -106},  // not a file: it can't be read
                           {EIO, -106},    {ENOMEM, -60}};
  // Same raw numbers as on Windows, plus POSIX errors that have no code of their own.
  std::vector<int> others{ENOSPC, EROFS, 35, 102, 105, 106};
#ifdef EDQUOT
  others.push_back(EDQUOT);
#endif
#endif
  for (const Mapped& m : mapped) EXPECT_EQ(SettingsFileErrorStatus(m.error), m.status) << m.error;
  // Everything else lies below every code of this system, never on one of them.
  for (int error : others) {
    // A number that is also in the mapped table is skipped, since it has its own code.
    if (std::any_of(std::begin(mapped), std::end(mapped), [error](const Mapped& m) { return m.error == error; })) {
      continue;
    }
    // Unmapped errors must come out below -1000, away from every code in the table.
    EXPECT_LT(SettingsFileErrorStatus(error), -1000) << error;
  }
}

}  // namespace
