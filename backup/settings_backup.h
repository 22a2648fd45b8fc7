// Saving an instrument's settings before a firmware update and restoring them
// afterwards: kept in the protocol object, backed up in the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morv_protocol.h"
#include "settings_file_trailer.h"

// Collects the settings of the connected type (loggers through their own
// commands), keeps them and writes the settings file at path. 1; -36 for a
// logger that was never initialised; -13 for a type without settings; a file
// status when the file could not be written (the settings stay kept); or the
// collection's failure.
int32_t DPSaveInfo(Morv_protocol* protocol, const char* path);

// The first half of DPSaveInfo: collects the settings of the connected type
// and keeps them. 1; -35 when some were collected and kept; or the failure
// (nothing kept).
int32_t DPCollectInfo(Morv_protocol* protocol);

// The second half: writes the kept settings to the settings file at path.
// backup (may be null) receives the dated backup made of a file that stood
// there (empty when none). 1 or a file status.
// With a record, the file carries it (see settings_file_trailer.h).
int32_t DPWriteInfo(Morv_protocol* protocol, const char* path, std::string* backup,
                    const RunRecord* record = nullptr);

// The settings-file keys of the settings the last collection asked for and
// did not get (a blank one was got: it holds nothing to keep).
std::vector<std::string> DPMissingSettings(const Morv_protocol* protocol);

// Whether an instrument's kept settings lack one it has but did not give:
// erased, it would be lost (a logger's: one its firmware and radio offer).
bool DPBackupIncomplete(const Morv_protocol* protocol);

// Puts back, from the file an unfinished update left at path, every kept
// setting that the instrument has lost since (see TakeLostSettings); taken
// receives their keys. Settings damaged in the file are not taken and are
// named in damagedSettings. 1 when something was taken, 0 when nothing was lost;
// -38 for a file of another instrument (another serial number), left as it
// is; or the file's status (-102 when there is none).
// With only, just the settings of those keys (as DPMissingSettings names
// them) are taken.
int32_t DPTakeUnfinished(Morv_protocol* protocol, const char* path, std::vector<std::string>* taken,
                         const std::vector<std::string>* only = nullptr);

// Sends the kept settings back, or when none are kept those of the settings
// file at path (a damaged file gives only its sound settings, names the rest
// in damagedSettings and ends in -35), with newSerialNumber (null or empty: none) in place of the
// old one. The result of sending (-35 when some settings were not restored),
// a file status, or -13.
int32_t DPRestoreInfo(Morv_protocol* protocol, const char* path, const char* newSerialNumber);

// After DPRestoreInfo: reads the instrument back and sends again every kept
// setting that did not arrive as sent (the shell has no checksum), a few
// times. 1 when the instrument holds every kept setting; -35 (or -39 when its
// answers never agree) with the settings that still differ in differing.
// The kept settings stay kept.
int32_t DPVerifyRestore(Morv_protocol* protocol, std::vector<std::string>* differing);

// Forgets every setting read or kept (at the start of every update and of a
// restore from a file); the logger identity DPConnect learnt stays.
void DPClearSettings(Morv_protocol* protocol);

// Prepares a restore that writes only a new serial number, as if settings had
// been kept that select the serial number alone.
void DPSelectSerialNumberOnly(Morv_protocol* protocol);
