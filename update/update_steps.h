// The steps of an update, each with the number and the name that reports give
// it (the command line's exit statuses and JSON). A step keeps its number: one
// added later takes the next free number, wherever it runs in the sequence.
#pragma once

// A run that fails stops at one of them; kNone after a success.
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
  // Runs after kSaveSettings, before kStartLoader: the image is checked
  // against the instrument's loader, its own content and the pending record.
  kCheckImage,
};

// The step's number in reports: 1 for kConnect, 0 for kNone.
int UpdateStepNumber(UpdateStep step);

// The step's name in reports: "connect", "check model", ...; "none" for kNone.
const char* UpdateStepName(UpdateStep step);
