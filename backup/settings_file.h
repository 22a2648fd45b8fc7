// The settings file on disk: the backup of an instrument's settings that
// outlives the program until the update has restored them.
#pragma once

#include <cstdint>
#include <string>

#include "morv_log.h"
#include "morv_status.h"
#include "settings_file_format.h"
#include "settings_file_trailer.h"

// The status of a failed file operation with errno error: kSettingsFileMissing,
// kSettingsFileDenied, kSettingsFileBadHandle, kOutOfMemory or a system status.
int32_t SettingsFileErrorStatus(int error);

// What went wrong, in words, for a file status.
std::string SettingsFileErrorText(int32_t status);

// Writes the settings of an instrument of typeCode to path without ever
// losing an earlier file: the text goes to a temporary file beside it, is
// synced, read back and checked to carry exactly content's settings; only then
// is an existing file moved to a dated backup beside it (its name logged and
// given in backup, which may be null) and the new file renamed into place.
// Nothing but a regular file at path is ever moved or replaced. 1, -10
// without a path, -13 for a type without settings, -30 when the file does not
// read back as written, -106 when something else than a file stands at path,
// or a file status.
// With a record, the file ends in the record's trailer (see
// settings_file_trailer.h).
int32_t WriteInfoFile(MorvLog* log, const char* path, int typeCode,
                      const SettingsFileContent& content, std::string* backup = nullptr,
                      const RunRecord* record = nullptr);

// Rewrites the kept file at path with record as its trailer in place of the
// one it had (its settings lines untouched), through a synced temporary file:
// how a run marks how far it got. 1 or a file status.
int32_t RecordRunInFile(MorvLog* log, const char* path, const RunRecord& record);

// Reads the settings of typeCode from the file at path into content (see
// ParseSettingsFile); found receives the bits found. 1, -10 without a path,
// -102, -105, -106, -60 or another file status, -13, -30.
int32_t ReadInfoFile(const char* path, int typeCode, SettingsFileContent* content,
                     uint32_t* found);

// The whole regular file at path (never waiting on a pipe or device: those
// are -106), or a file status.
int32_t ReadWholeFile(const char* path, std::string* text);
