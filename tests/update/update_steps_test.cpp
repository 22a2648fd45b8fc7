// The steps' numbers and names are what scripts read (exit statuses, JSON):
// a step added in the middle of the sequence must not renumber the others.
#include <gtest/gtest.h>

#include "update_steps.h"

namespace {

TEST(UpdateSteps, KeepTheNumbersAndNamesReportsGiveThem) {
  struct Row {
    UpdateStep step;
    int number;
    const char* name;
  };
  const Row rows[] = {
      {UpdateStep::kNone, 0, "none"},
      {UpdateStep::kConnect, 1, "connect"},
      {UpdateStep::kCheckModel, 2, "check model"},
      {UpdateStep::kCheckBattery, 3, "check battery"},
      {UpdateStep::kSaveSettings, 4, "save settings"},
      {UpdateStep::kStartLoader, 5, "start loader"},
      {UpdateStep::kEraseInfo, 6, "erase info"},
      {UpdateStep::kEraseFlash, 7, "erase flash"},
      {UpdateStep::kUpload, 8, "upload"},
      {UpdateStep::kVectors, 9, "vectors"},
      {UpdateStep::kRestart, 10, "restart"},
      {UpdateStep::kReconnect, 11, "reconnect"},
      {UpdateStep::kVerify, 12, "verify"},
      {UpdateStep::kRestoreSettings, 13, "restore settings"},
      {UpdateStep::kSetClock, 14, "set clock"},
      {UpdateStep::kEraseData, 15, "erase data"},
      {UpdateStep::kCheckImage, 16, "check image"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UpdateStepNumber(row.step), row.number) << row.name;
    EXPECT_STREQ(UpdateStepName(row.step), row.name) << row.number;
  }
}

}  // namespace
