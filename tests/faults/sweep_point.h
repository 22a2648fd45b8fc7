// One point of the fault sweep: an instrument with settings of its own, one
// fault during an update, the runs a user would make after it, and what the
// instrument holds at the end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sweep_process.h"

// An instrument model the sweep updates, with the settings it is given.
struct SweepModel {
  const char* key;           // "lb60"
  int type;                  // the simulator's type code
  const char* displayName;   // names the settings file
  const char* oldVersion;    // what the instrument runs before the update
  const char* newIdentity;   // "get -ver" after the update
  const char* firmwareFile;  // a file in the firmware folder, or nullptr for the built-in image
  bool login;                // settings are read after the access login
  int rebootMs;              // the model's restart time at scale 1
  std::vector<std::pair<std::string, std::string>> settings;  // set before the update (non-default)
  std::vector<std::string> keys;  // every setting compared, "user 3" for entry 3 of a list
  bool everyFault = true;         // false: only a clean update (a settings variant)
};

const std::vector<SweepModel>& SweepModels();

// A moment of an update run: a line of its output or its log, then a pause.
struct Moment {
  std::string text;  // "" is the start of the run
  bool inLog = false;
  int delayMs = 0;
  std::string label;
  // The run holds its locks by then and still until its end (not at its very
  // start, nor once it has said it succeeded).
  bool locksHeld = true;
};

struct PointPlan {
  std::string name;   // unique, e.g. "lb60 frame 37"
  std::string group;  // the fault family, for the report
  const SweepModel* model = nullptr;
  double rebootScale = 0.05;
  std::vector<std::string> simFault;     // simulator options of the first run
  std::vector<std::string> secondCut;    // of the recovery run (then a clean third run)
  bool lineNoise = false;                // the line is mended before the recovery run
  bool switchedOff = false;              // the user switches the instrument off and on before running again
  int killSignal = 0;                    // the updater is sent this at killAt
  Moment killAt;
  Environment updaterEnvironment;        // e.g. the file fault shim of the first run
  bool preloadShim = false;
  // Before the update a command of the program ("settings", "restore" or
  // "identify") is killed this long after its first command, with answers
  // still on their way (the simulator runs at line speed).
  std::string killedCommand;
  int killedAfterMs = 0;
  // A real full or read-only data folder for the first run, mounted in a
  // mount namespace of its own (needs unshare): "full" or "read-only".
  std::string mountedFolder;
  bool repair = false;
  // A malformed firmware file ("garbled byte", "short line", "overlapping
  // sections", "another model's firmware") under the name of the model's own,
  // passed with --firmware in repair mode: that run must be refused before
  // anything is erased, and the next run with the right image must finish.
  // With leftInLoader, an earlier run was cut at the erase.
  std::string badFirmware;
  bool leftInLoader = false;
  // kOtherUser: on the same port, run by an unprivileged user who may use the
  // port too (the first run is root's, with root's umask 077).
  enum class Second { kNone, kSamePort, kOtherPort, kOtherUser } second = Second::kNone;
  Moment secondAt;  // when the second updater starts
  // Two instruments of the model behind one port and one data folder, each
  // cut by simFault in its own run, then run again in this order: "ab" or "ba".
  std::string sharedFolderOrder;
  // After the first run the owner changes these settings (key, value): a
  // backup of a run that erased nothing must not bring the old values back.
  std::vector<std::pair<std::string, std::string>> ownerChanges;
  // The kept settings file is damaged after the first run: "cut", "escape"
  // or "line gone". Its damaged settings may be lost, never written wrong,
  // and no run may say success without them.
  std::string damageFile;
  // Another instrument of the model answers on the port after the restart.
  bool swapInRestart = false;
};

// What the instrument reported at a check.
struct Observation {
  bool answered = false;
  std::string identity;  // "get -ver"
  std::string post;
  std::map<std::string, std::string> settings;
};

struct RunRecord {
  std::string label;   // "run 1", "run 1b (second updater)", ...
  std::string status;  // "exit 0", "SIGKILL", "hang"
  int exitCode = -1;
  std::string outFile;
};

struct PointResult {
  const PointPlan* plan = nullptr;
  std::vector<RunRecord> runs;
  int instruments = 1;
  bool skipped = false;  // the fault never struck (a frame past the last one)
  std::string setupError;
  // Verdict over every instrument of the point.
  bool unrecoverable = false;         // the new firmware does not run after the user's runs
  std::vector<std::string> changed;   // "loc: 'Plot 17' -> ''"
  int falseSuccesses = 0;             // runs that said 0 while something was lost
  bool fileGoneWithLoss = false;      // the only copy of lost settings is gone
  bool fileLeft = false;              // a settings file remains though all were restored
  bool touchedByRefusedFile = false;  // a run given a malformed file erased or changed something
  bool otherUserGotIn = false;        // another user's run spoke to the instrument of a run holding its
                                      // locks, or that run failed beside it
  std::vector<std::string> notes;
  double seconds = 0;
  bool Failed() const {
    return !setupError.empty() || unrecoverable || !changed.empty() || falseSuccesses > 0 || fileGoneWithLoss ||
           touchedByRefusedFile || otherUserGotIn;
  }
};

struct SweepTools {
  std::string morvsim, morvbsl, shim, firmwareFolder;
  std::string unshare;  // empty when mount namespaces are not to be had
};

// The unshare program when it can give a process a mount namespace of its own.
std::string FindUnshare();

// Runs one point in folder (created empty by the caller).
PointResult RunPoint(const PointPlan& plan, const SweepTools& tools, const std::string& folder);
// The number of loader frames of a clean update of model (from the simulator's transcript).
int CountLoaderFrames(const SweepModel& model, const SweepTools& tools, const std::string& folder);
