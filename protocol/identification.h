// The identity of a connected instrument: its type's row of the model table
// with the version and the firmware string it reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instrument_models.h"

inline constexpr size_t kDisplayNameCapacity = 32;
inline constexpr size_t kFirmwareStringCapacity = 21;

struct InstrumentIdentity {
  int8_t typeCode = 0;
  char displayName[kDisplayNameCapacity + 1] = {};
  char firmwareString[kFirmwareStringCapacity + 1] = {};
  uint32_t version = 0;
  uint32_t rebootMs = 0;
  bool saveSettings = false;
  bool eraseData = false;
  bool checkBattery = false;
  bool accessLogin = false;
  bool setClock = false;
  bool supported = false;
  bool postWithInit = false;
  bool calibrationNotice = false;
  uint32_t flashStart = 0;
  uint32_t flashEnd = 0;
  bool newerLoaderFamily = false;
  uint32_t infoStart = 0;
  uint32_t infoSegments = 0;
  uint32_t infoSegmentSize = 0;
  uint32_t loaderBaud = 0;
};

// Fills identity from the row of typeCode (a code outside the table becomes 0,
// "UNKNOWN"), with version and the firmware string (null leaves it empty).
void FillIdentity(int typeCode, uint32_t version, const char* firmwareString,
                  InstrumentIdentity* identity);

// Identifies a firmware string ("RK20 1.03") into identity: 1 when its word
// is a known prefix or it has no version point (type 0); -30 when it can't be
// scanned (identity untouched) or its word is unknown (type 0).
int32_t IdentifyFirmware(const char* firmwareString, InstrumentIdentity* identity);
