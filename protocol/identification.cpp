#include "identification.h"

#include "answer_text.h"
#include "morv_status.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t kFlash = 0x1100, kFlashEnd = 0xF9FF, kInfo = 0x1000;
}  // namespace

// clang-format off
const IdentificationRow kIdentificationTable[kInstrumentTypeCount + 1] = {
  //  code prefix      display name       min version      reboot save erase batt access clock init  flash                  family info    segs size loader baud
  {0,  "UNKNOWN",  "UNKNOWN",        kNeverSupported, 7000, false, false, false, false, false, false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {1,  "RK2",      "Rk2",            kNeverSupported, 1000, true,  false, true,  false, true,  true,  kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {2,  "RK2B",     "Rk2b",           0,               1000, true,  false, true,  false, true,  true,  kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {3,  "RK20",     "Rk20",           103,             6000, true,  true,  true,  false, true,  true,  kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {4,  "RQ",       "RelayCenter",    105,             6000, true,  true,  true,  false, false, true,  kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {5,  "NQ",       "NetCollect",     kNeverSupported, 4000, true,  true,  false, false, false, true,  kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {6,  "HLITE",    "Hydrova Lite",   118,             8500, true,  false, false, true,  false, false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {7,  "TQ",       "TK3 Pro",        0,               7000, true,  true,  true,  false, true,  false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {8,  "LB60",     "LumiBar LB-60",  150,             7000, true,  true,  false, false, true,  false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {9,  "SQ",       "Stoma Analyzer", 0,               7000, true,  true,  true,  false, true,  false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {10, "VELDA-TE", "Digital Sensor", 0,               1000, false, false, false, false, false, false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {11, "MTIG",     "Moistrak IG",    0,               2000, true,  true,  false, false, true,  false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {12, "HT3",      "Hydrova Tier 3", 351,             2000, true,  false, false, true,  false, false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {13, "VCD",      "VCD",            0,               7000, true,  false, true,  false, false, false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {14, "HQ",       "HandRead",       0,               2000, true,  true,  true,  false, true,  false, kFlash, kFlashEnd,   false, kInfo,  2, 128, 9600},
  {15, "HVS4",     "Hydrova 4",      0,               4000, true,  true,  false, true,  true,  false, 0x2100, 0x1FF00,     true,  kInfo,  3, 64,  57600},
  {16, "MTIG2",    "Moistrak B",     0,               4000, true,  true,  false, false, true,  false, 0x5C00, 0x3BFFF,     true,  0x1800, 3, 128, 57600},
  {-1, "END",      "",               kNeverSupported, 0,    false, false, false, false, false, false, 0,      0,           false, 0,      0, 0,   0},
};
// clang-format on

const IdentificationRow& IdentificationRowFor(int typeCode) {
  if (typeCode < 0 || typeCode >= kInstrumentTypeCount) return kIdentificationTable[0];
  return kIdentificationTable[typeCode];
}

int8_t TypeCodeForPrefix(const char* word) {
  if (word == nullptr) return 0;
  char upper[kDisplayNameCapacity + 1] = {};
  size_t length = std::strlen(word);
  if (length > kDisplayNameCapacity) return 0;  // longer than any prefix
  for (size_t i = 0; i < length; ++i) {
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  }
  for (int code = 1; code < kInstrumentTypeCount; ++code) {
    if (std::strcmp(upper, kIdentificationTable[code].prefix) == 0) return static_cast<int8_t>(code);
  }
  return 0;
}

void FillIdentity(int typeCode, uint32_t version, const char* firmwareString,
                  InstrumentIdentity* identity) {
  if (identity == nullptr) return;
  if (typeCode < 0 || typeCode >= kInstrumentTypeCount) typeCode = 0;
  const IdentificationRow& row = kIdentificationTable[typeCode];
  *identity = InstrumentIdentity{};
  identity->typeCode = static_cast<int8_t>(typeCode);
  identity->version = version;
  std::snprintf(identity->displayName, sizeof identity->displayName, "%s", row.displayName);
  if (firmwareString != nullptr) {
    std::snprintf(identity->firmwareString, sizeof identity->firmwareString, "%s", firmwareString);
  }
  identity->rebootMs = row.rebootMs;
  identity->saveSettings = row.saveSettings;
  identity->eraseData = row.eraseData;
  identity->checkBattery = row.checkBattery;
  identity->accessLogin = row.accessLogin;
  identity->setClock = row.setClock;
  identity->postWithInit = row.postWithInit;
  identity->supported = row.minVersion != kNeverSupported && version >= row.minVersion;
  identity->calibrationNotice = typeCode == 8 || typeCode == 9;
  identity->flashStart = row.flashStart;
  identity->flashEnd = row.flashEnd;
  identity->newerLoaderFamily = row.newerLoaderFamily;
  identity->infoStart = row.infoStart;
  identity->infoSegments = row.infoSegments;
  identity->infoSegmentSize = row.infoSegmentSize;
  identity->loaderBaud = row.loaderBaud;
}

int32_t IdentifyFirmware(const char* firmwareString, InstrumentIdentity* identity) {
  if (identity == nullptr) return kMissingArgument;
  if (firmwareString == nullptr || std::strchr(firmwareString, '.') == nullptr) {
    FillIdentity(0, 0, firmwareString, identity);
    return 1;
  }
  FirmwareVersion parsed{};
  if (!ScanFirmwareVersion(firmwareString, &parsed)) return kNotUnderstood;
  int8_t code = TypeCodeForPrefix(parsed.word);
  FillIdentity(code, parsed.version, firmwareString, identity);
  return code == 0 ? kNotUnderstood : 1;
}
