/*
 * Gives each update step the number and the name that reports use for it.
 */
#include "update_steps.h"

// The number is the enumerator's own value, so it follows declaration order rather than run order:
// kCheckImage runs right after kSaveSettings (4) yet reports 16.
int UpdateStepNumber(UpdateStep step) { return static_cast<int>(step); }

const char* UpdateStepName(UpdateStep step) {
  // No default: a step added without a name does not compile quietly.
  switch (step) {
    case UpdateStep::kNone: return "none";
    case UpdateStep::kConnect: return "connect";
    case UpdateStep::kCheckModel: return "check model";
    case UpdateStep::kCheckBattery: return "check battery";
    case UpdateStep::kSaveSettings: return "save settings";
    case UpdateStep::kCheckImage: return "check image";
    case UpdateStep::kStartLoader: return "start loader";
    case UpdateStep::kEraseInfo: return "erase info";
    case UpdateStep::kEraseFlash: return "erase flash";
    case UpdateStep::kUpload: return "upload";
    case UpdateStep::kVectors: return "vectors";
    case UpdateStep::kRestart: return "restart";
    case UpdateStep::kReconnect: return "reconnect";
    case UpdateStep::kVerify: return "verify";
    case UpdateStep::kRestoreSettings: return "restore settings";
    case UpdateStep::kSetClock: return "set clock";
    case UpdateStep::kEraseData: return "erase data";
  }
  // Reached only by a value outside the enumerators, such as an integer cast to UpdateStep; it is
  // reported like kNone.
  return "none";
}
