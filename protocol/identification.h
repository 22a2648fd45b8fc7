// The identification table: every instrument type this updater knows, the
// word its firmware reports, what an update does to it and its loader's memory
// map. Every layer that needs a type's properties reads this one table.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kInstrumentTypeCount = 17;  // codes 0 (unknown) to 16
inline constexpr size_t kDisplayNameCapacity = 32;
inline constexpr size_t kFirmwareStringCapacity = 21;
inline constexpr int8_t kTypeLB60 = 8;

struct IdentificationRow {
  int8_t typeCode;
  const char* prefix;  // the model word the firmware reports, upper case
  const char* displayName;
  // Lowest version (major*100 + minor*10 + patch) this updater may update;
  // kNeverSupported marks types that are recognised but refused.
  uint32_t minVersion;
  uint32_t rebootMs;
  bool saveSettings;
  bool eraseData;
  bool checkBattery;
  bool accessLogin;
  bool setClock;
  bool postWithInit;
  uint32_t flashStart;
  uint32_t flashEnd;
  bool newerLoaderFamily;
  uint32_t infoStart;
  uint32_t infoSegments;
  uint32_t infoSegmentSize;
  uint32_t loaderBaud;
};

inline constexpr uint32_t kNeverSupported = UINT32_MAX;

// Rows for codes 0 to 16 in code order, then a row whose prefix is "END".
extern const IdentificationRow kIdentificationTable[kInstrumentTypeCount + 1];

// The row of a type code, or the row of code 0 for a code outside the table.
const IdentificationRow& IdentificationRowFor(int typeCode);

// The type code whose prefix equals word (compared upper-cased), or 0.
int8_t TypeCodeForPrefix(const char* word);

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
