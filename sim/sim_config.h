// What one simulated instrument is: its model, firmware, initial settings,
// persistence, line behaviour and the faults it shows. Plain data, filled by
// tests directly or by morvsim from its command line.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Faults are deterministic for a given seed. A death fires once per
// SimInstrument object; PowerOn() afterwards boots normally.
struct SimFaults {
  // Die (power cut) right after the N-th loader frame took effect, before its
  // reply. 0: never.
  int dieAfterFrame = 0;
  // Die at a named point (empty: never):
  //   "settings-read"  when the hand-over to the loader is asked for ("boot"),
  //                    i.e. after the host read the settings, before any erase
  //   "info-erase"     after the last INFO segment was erased, before the reply
  //   "erase:K"        after the K-th main-flash segment erase, before the reply
  //   "last-write"     when "V" arrives: every "W" is done, the vectors are not
  //   "vectors"        after "V" programmed the vectors, before the "+"
  //   "reboot"         during the restart that follows "V"
  std::string dieAt;
  // Per-byte line faults, both directions, each a probability 0..1.
  double dropRate = 0.0;
  double corruptRate = 0.0;  // one bit flipped
  double delayRate = 0.0;    // the byte and all behind it wait delayMs
  int delayMs = 50;
  bool echo = false;                // the shell echoes every byte it hears
  bool mute = false;                // hears nothing, says nothing
  std::string errorCommand;         // shell lines starting with this word(s) answer "ERROR"
  bool dataFlashFail = false;       // "yes" answers "DataFlash FAIL"
  bool corruptAfterUpdate = false;  // "post" says "Code Corrupt!" once "V" was received
  bool refuseLoader = false;        // "boot ZFGV" answers "ERROR"
};

struct SimConfig {
  int type = 8;                  // type code 1..16
  std::string version = "1.50";  // firmware of a fresh instrument, "X.YZ"
  std::string stateFile;         // non-volatile state; empty: kept in memory only
  bool lineSpeed = false;        // every byte costs 10 bit times at the current rate
  uint32_t seed = 1;
  int battery = 80;            // "get -batt" percentage
  std::string transcriptFile;  // empty: no transcript

  // Initial settings of a fresh instrument (ignored when the state file exists).
  std::string serialNumber;                     // empty: a default derived from type and seed
  std::string name;                             // device name; empty: a default
  std::map<std::string, std::string> settings;  // shell key (e.g. "contr", "cal 2") -> value
  int dataRecords = 120;                        // stored measurement records

  bool hasLoader = true;              // false: "boot ZFGV" answers "MorvBSL MISSING"
  int loaderVersion = 3;              // "g" answers "+3+"
  bool oldFirmware = false;           // type 1 only: old shell ("show", "ERROR" to "get -ver")
  bool radioFitted = true;            // loggers with a radio capability
  std::string radioVersion = "1A2B";  // the radio module's "ATVR"
  double rebootScale = 1.0;           // multiplies the model's reboot time (tests shorten it)
  bool checkSpeed = true;             // garble bytes when the host's line speed differs
  bool crlf = false;                  // shell lines end in CR LF (for terminals; hosts expect CR)
  bool exitOnDeath = false;           // a death ends the process (_exit 3), as morvsim wants
  // Removed by a death that ends the process while the port still exists, so
  // that nobody opening it by name meets the next pseudo-terminal of that number.
  std::string linkPath;

  SimFaults faults;
};
