// The update of one instrument: the run around it (what the Start button
// sets off), the fixed sequence of steps, and the progress function the
// loader calls while it erases and uploads. Toolkit-free: it reads and writes
// the shell state and talks to the user only through an UpdateView.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "identification.h"
#include "morv_log.h"
#include "update_messages.h"
#include "update_view.h"

struct Morv_protocol;
struct MorvBSLHost;

// The engines a run drives; the front end created them and keeps them.
struct UpdateEngines {
  MorvLog* log = nullptr;
  Morv_protocol* protocol = nullptr;
  MorvBSLHost* loader = nullptr;
  UpdateView* view = nullptr;
};

// The steps of the sequence, in order; a run that fails stops at one of them.
enum class UpdateStep {
  kNone = 0,
  kConnect,
  kCheckModel,
  kCheckBattery,
  kSaveSettings,
  kStartLoader,
  kEraseInfo,
  kEraseFlash,
  kUpload,
  kVectors,
  kRestart,
  kReconnect,
  kVerify,
  kRestoreSettings,
  kSetClock,
  kEraseData,
};

// What the last run left behind, beside its result.
struct UpdateOutcome {
  UpdateStep failedStep = UpdateStep::kNone;  // where it stopped; kNone after a success
  // Every kept setting reached the instrument (and the settings file went).
  bool restoreComplete = false;
  bool restoreFailed = false;            // the restore step reported a failure
  std::string settingsFile;              // the file this run used
  bool settingsFileKept = false;         // it is still on disk at the end
  std::vector<std::string> notSaved;     // settings the instrument did not give
  std::vector<std::string> backups;      // dated backups made of earlier files
  std::string unfinishedFile;            // settings of an unfinished update taken from here
  std::string otherInstrumentFile;       // a file of another instrument, left as it was
};

const UpdateOutcome& LastOutcome();

// The words of the boxes, from the shell state: the instrument, the caption
// and the chosen port's description.
MessageWords RunMessageWords();

// The settings could not be retrieved and the user chose to go on without
// them; cleared at the start of every run.
extern bool gSettingsSkipped;

// One whole run: prepares it, runs the sequence, shows the outcome and gives
// the controls back. identity receives what the instrument reported.
// Returns the sequence's result.
int32_t RunUpdate(const UpdateEngines& engines, InstrumentIdentity* identity);

// The sequence itself: 1 on success, a negative code after its one error box
// (or after the user cancelled a question).
int32_t RunInstrumentUpdate(const UpdateEngines& engines, InstrumentIdentity* identity);

// The notice after a successful update of a type that needs recalibrating.
void ShowCalibrationNotice(UpdateView& view, int typeCode);

// Called by the loader while it erases ('X') and uploads ('W'), with the
// run's UpdateView as context; moves the bar, keeps the view alive, and
// answers whether to go on.
bool ReportProgress(void* context, uint32_t total, uint32_t done, int32_t phase, char kind);
