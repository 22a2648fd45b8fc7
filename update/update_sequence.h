// The update of one instrument: the run around it (what the Start button
// sets off) and the fixed sequence of steps. Toolkit-free and free of
// process state: a run takes one request and gives back one outcome, and
// talks to the user only through the request's UpdateView, so two runs on
// two ports can go on at once, each with its own engines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "identification.h"
#include "morv_log.h"
#include "update_messages.h"
#include "update_steps.h"
#include "update_view.h"

struct Morv_protocol;
struct MorvBSLHost;

// The engines a run drives; the front end created them and keeps them. The
// loader engine holds the image to send.
struct UpdateEngines {
  MorvLog* log = nullptr;
  Morv_protocol* protocol = nullptr;
  MorvBSLHost* loader = nullptr;
};

// How far the bar moves for the loader's reports: step points per erase
// report, fraction points per upload report of 512 characters.
struct ProgressShare {
  int32_t step = 1;
  float fraction = 0.0f;
};

// Everything a run needs to know besides its engines.
struct UpdateRequest {
  std::string port;             // the port's name, as the engines open it
  std::string portLabel;        // its description in the boxes
  std::string caption;          // the updater's name in the boxes, whatever image it sends
  std::string instrumentName;   // the model the image is for, in every text
  int32_t firmwareVersion = 0;  // the image's version; a newer instrument asks first
  std::string settingsFile;     // the model's settings file
  bool repairMode = false;      // unreadable settings ask instead of stopping
  bool factoryMode = false;
  bool keepData = false;        // skip the data erase the model ends with
  // The user knowingly sends an image whose own identification names another
  // model or version than the one it is sent as.
  bool acceptModelMismatch = false;
  std::string newSerial;        // written at the restore; empty keeps the serial number
  // A kept settings file the user names as this instrument's own (the
  // command line's --settings-file): taken without the proof a run otherwise
  // asks of a kept file.
  std::string chosenSettingsFile;
  // The share of the model's reboot time the run waits for the restart. A
  // real instrument needs all of it: front ends that ship leave it at 1; only
  // tests shorten it, to meet a simulated instrument that restarts faster.
  double restartWaitScale = 1.0;
  ProgressShare progress;
  UpdateView* view = nullptr;
};

// What a run left behind.
struct UpdateOutcome {
  int32_t result = 0;  // the sequence's: 1 on success, negative after its one error box
  UpdateStep failedStep = UpdateStep::kNone;  // where it stopped; kNone after a success
  // Every kept setting reached the instrument (and the settings file went).
  bool restoreComplete = false;
  bool restoreFailed = false;            // the restore step reported a failure
  // The settings could not be retrieved and the user chose to go on without them.
  bool settingsSkipped = false;
  // The file this run used: the request's, or this instrument's own beside
  // it when the request's belongs to another instrument.
  std::string settingsFile;
  bool settingsFileKept = false;         // it is still on disk at the end
  std::vector<std::string> notSaved;     // settings the instrument did not give
  std::vector<std::string> backups;      // dated backups made of earlier files
  std::string unfinishedFile;            // settings of an unfinished update taken from here
  std::string otherInstrumentFile;       // a file of another instrument, left as it was
  // Kept files that may be this instrument's, when nothing proved which and
  // nobody chose (the run stopped with kKeptSettingsUnproven, nothing changed).
  std::vector<std::string> keptCandidates;
};

// The words of the boxes: the instrument, the caption and the port's description.
MessageWords RunMessageWords(const UpdateRequest& request);

// One whole run: prepares it, runs the sequence, shows the outcome and gives
// the controls back. identity receives what the instrument reported.
UpdateOutcome RunUpdate(const UpdateEngines& engines, const UpdateRequest& request, InstrumentIdentity* identity);

// The notice after a successful update of a type that needs recalibrating.
void ShowCalibrationNotice(UpdateView& view, int typeCode);
