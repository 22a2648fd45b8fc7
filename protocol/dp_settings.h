// Saving an instrument's settings before a firmware update and restoring them
// afterwards: kept in the protocol object, backed up in the settings file.
#pragma once

#include <cstdint>

#include "morv_protocol.h"

// Collects the settings of the connected type (loggers through their own
// commands), keeps them and writes the settings file at path. 1; -36 for a
// logger that was never initialised; -13 for a type without settings; a file
// status when the file could not be written (the settings stay kept); or the
// collection's failure.
int32_t DPSaveInfo(Morv_protocol* protocol, const char* path);

// Sends the kept settings back, or when none are kept those of the settings
// file at path, with newSerialNumber (null or empty: none) in place of the
// old one. The result of sending (-35 when some settings were not restored),
// a file status, or -13.
int32_t DPRestoreInfo(Morv_protocol* protocol, const char* path, const char* newSerialNumber);

// Forgets every setting read or kept (at the start of every update).
void DPClearSettings(Morv_protocol* protocol);

// Prepares a restore that writes only a new serial number, as if settings had
// been kept that select the serial number alone.
void DPSelectSerialNumberOnly(Morv_protocol* protocol);
