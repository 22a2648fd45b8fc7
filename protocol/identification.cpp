/*
 * Builds an instrument identity from the model table's row for a type code, adding the reported
 * version and firmware string. IdentifyFirmware scans a firmware string into a word and a version,
 * maps the word to a type code and hands both to FillIdentity. All fields other than the type
 * code, version and firmware string come from the row.
 */
#include "identification.h"

#include "answer_text.h"
#include "morv_status.h"

#include <cstdio>
#include <cstring>

void FillIdentity(int typeCode, uint32_t version, const char* firmwareString,
                  InstrumentIdentity* identity) {
  if (identity == nullptr) return;
  if (typeCode < 0 || typeCode >= kInstrumentTypeCount) typeCode = 0;
  const InstrumentModel& row = kInstrumentModels[typeCode];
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
  identity->setClock = row.clock != ClockKind::kNone;
  identity->postWithInit = row.postWithInit;
  // A type counts as supported only when its row's minVersion is not kNeverSupported and the
  // reported version reaches it.
  identity->supported = row.minVersion != kNeverSupported && version >= row.minVersion;
  identity->calibrationNotice = row.calibrationNotice;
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
  // A string without a point yields type 0 at version 0, and the call still returns 1.
  if (firmwareString == nullptr || std::strchr(firmwareString, '.') == nullptr) {
    FillIdentity(0, 0, firmwareString, identity);
    return 1;
  }
  FirmwareVersion parsed{};
  if (!ScanFirmwareVersion(firmwareString, &parsed)) return kNotUnderstood;
  int8_t code = TypeCodeForPrefix(parsed.word);
  FillIdentity(code, parsed.version, firmwareString, identity);
  // An unknown word still fills the identity from row 0, but the call reports kNotUnderstood.
  return code == 0 ? kNotUnderstood : 1;
}
