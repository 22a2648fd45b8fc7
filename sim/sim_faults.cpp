/*
 * Turns the dieAt text into a DiePoint and count, provides SimDeathWatch's one-shot trigger for
 * named points and loader frames, and checks a whole SimConfig. The watch's single fired_ flag is
 * shared by both triggers, so whichever configured death is reached first is the only one for that
 * object. ParseDiePoint serves both the watch's constructor and CheckSimConfig, so the two accept
 * exactly the same texts.
 */
#include "sim_faults.h"

#include <cstdlib>

#include "sim_firmware.h"
#include "sim_models.h"

bool ParseDiePoint(const std::string& text, DiePoint* point, int* count) {
  *count = 0;
  if (text.empty()) {
    *point = DiePoint::kNone;
  } else if (text == "settings-read") {
    *point = DiePoint::kSettingsRead;
  } else if (text == "info-erase") {
    *point = DiePoint::kInfoErase;
  } else if (text == "last-write") {
    *point = DiePoint::kLastWrite;
  } else if (text == "vectors") {
    *point = DiePoint::kVectors;
  } else if (text == "reboot") {
    *point = DiePoint::kReboot;
  } else if (text.rfind("erase:", 0) == 0) {
    char* end = nullptr;
    long k = std::strtol(text.c_str() + 6, &end, 10);
    // Refuses "erase:" with no digits, any text after the number, and K outside 1 to 100000;
    // "erase:3" gives kErase with count 3.
    if (text.size() == 6 || *end != '\0' || k < 1 || k > 100000) return false;
    *point = DiePoint::kErase;
    *count = static_cast<int>(k);
  } else {
    return false;
  }
  return true;
}

SimDeathWatch::SimDeathWatch(const SimFaults& faults) : frame_(faults.dieAfterFrame) {
  // An unknown text silently disables the named point here; CheckSimConfig is where it is
  // reported.
  if (!ParseDiePoint(faults.dieAt, &point_, &count_)) point_ = DiePoint::kNone;
}

bool SimDeathWatch::At(DiePoint point, int count) {
  // count_ is 0 for every point but kErase, so the default argument matches them; fired_ blocks a
  // second death even at another point.
  if (fired_ || point == DiePoint::kNone || point != point_ || count != count_) return false;
  fired_ = true;
  return true;
}

bool SimDeathWatch::AfterFrame(int frame) {
  // A frame_ of 0 or less means no frame death at all.
  if (fired_ || frame_ <= 0 || frame != frame_) return false;
  fired_ = true;
  return true;
}

bool CheckSimConfig(const SimConfig& config, std::string* why) {
  DiePoint point;
  int count = 0;
  const SimFaults& faults = config.faults;
  // The checks run in order and the first failure sets why, so only the earliest problem is
  // reported. The version check also refuses texts such as "999.99", which parse to 99999, beyond
  // the 16 bits a descriptor holds. The rate and scale checks are written as negated ranges so
  // that a NaN fails them too.
  if (SimModelFor(config.type) == nullptr) {
    *why = "the type code must be 1 to 16";
  } else if (ParseVersionText(config.version) < 0 || ParseVersionText(config.version) > 0xFFFF) {
    *why = "the version must read major.minor-digit patch-digit, e.g. 1.50";
  } else if (config.oldFirmware && config.type != 1) {
    *why = "only type 1 (Rk2) has an old-firmware shell";
  } else if (config.battery < 0 || config.battery > 100) {
    *why = "the battery must be 0 to 100 percent";
  } else if (config.dataRecords < 0) {
    *why = "the data records cannot be negative";
  } else if (config.loaderVersion < 0) {
    *why = "the loader version cannot be negative";
  } else if (!(config.rebootScale >= 0.0 && config.rebootScale <= 100.0)) {
    *why = "the reboot scale must be 0 to 100";
  } else if (!ParseDiePoint(faults.dieAt, &point, &count)) {
    *why = "unknown death point \"" + faults.dieAt + "\"";
  } else if (faults.dieAfterFrame < 0) {
    *why = "the frame count cannot be negative";
  } else if (!(faults.dropRate >= 0 && faults.dropRate <= 1 && faults.corruptRate >= 0 &&
               faults.corruptRate <= 1 && faults.delayRate >= 0 && faults.delayRate <= 1)) {
    *why = "fault probabilities must be 0 to 1";
  } else if (faults.delayMs < 0 || faults.delayMs > 60000) {
    *why = "the delay must be 0 to 60000 ms";
  } else if (config.radioVersion.size() != 4 ||
             config.radioVersion.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    *why = "the radio version must be four upper-case hexadecimal digits";
  } else {
    return true;
  }
  return false;
}
