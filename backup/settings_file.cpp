/*
 * Keeps an instrument's settings file on disk so that no write ever loses an earlier copy. Each
 * write first goes to path + ".tmp". That file is synced and read back, and only then renamed over
 * the target; the folder is synced last so the rename itself lasts. WriteInfoFile also parses the
 * read-back text and compares it with the settings it was given. It moves any existing file to a
 * dated backup before the rename and puts that backup back if the rename fails. RecordRunInFile
 * replaces only the trailer of a kept file in the same way, and SettingsFileErrorStatus turns
 * errno values into this module's negative statuses, with 1 meaning success.
 */
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "files.h"
#include "local_time.h"
#include "morv_serial.h"
#include "morv_status.h"
#include "settings_file.h"

namespace {

// The tag every log line written here carries.
constexpr const char* kTag = "Morv_protocol";

// Any kind of entry counts, so a backup name is never chosen over a folder or device that already
// stands there.
bool Exists(const std::string& path) { return PathKindAt(path) != PathKind::kNothing; }

// "<name>.<YYYYMMDD-HHMMSS>.txt" beside path (its ".txt" moved to the end),
// with "-2", "-3" ... added while such a file exists.
bool BackupName(const std::string& path, std::string* backup) {
  std::tm local{};
  // Without the local time there is no stamp, so no backup name is offered and the earlier file is
  // not moved.
  if (!LocalFieldsNow(&local)) return false;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path;
  std::string extension;
  // Only a real ".txt" suffix is moved: "a.txt" gives "a.<stamp>.txt", while a path of exactly
  // ".txt" (size 4) gives ".txt.<stamp>".
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".txt") == 0) {
    extension = ".txt";
    base.resize(base.size() - 4);
  }
  // Tries n = 1 (no suffix), then "-2" up to "-999"; when all 999 names exist it fails, and
  // KeepEarlierFile reports kSettingsFileBadHandle.
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = base + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + extension;
    if (!Exists(candidate)) {
      *backup = std::move(candidate);
      return true;
    }
  }
  return false;
}

// Writes text to a new file at path, with the permissions of the file it is
// to replace, and syncs it; 0 or an error.
int WriteSynced(const std::string& path, const std::string& replaces, const std::string& text, bool* opened) {
  // A temporary file an earlier run left behind goes; nothing else is touched.
  if (PathKindAt(path) == PathKind::kRegularFile) RemoveFile(path);
  // The caller reads opened to know whether a partly written temporary file exists and must be
  // removed.
  return WriteNewFileSynced(path, text, opened, replaces);
}

// Checks what was written to temporary against the text and the settings.
int32_t CheckWritten(MorvLog* log, const std::string& temporary, const std::string& text,
                     int typeCode, const SettingsFileContent& content) {
  std::string back;
  // Reads the bytes back from disk rather than trusting the buffer that was written.
  int32_t status = ReadWholeFile(temporary.c_str(), &back);
  if (status < 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d reading back settings file %s",
                  status, temporary.c_str());
    return status;
  }
  SettingsFileContent reread;
  uint32_t found = 0;
  // Three checks in order: the bytes match, they parse, and the parsed settings equal content; any
  // failure is kNotUnderstood.
  if (back != text || ParseSettingsFile(back, typeCode, &reread, &found) < 0 ||
      !SameFileSettings(typeCode, content, reread)) {
    ErrorLogPrint(log, LOG_ERROR, kTag,
                  "WriteInfoFile: settings file %s does not read back as the settings collected",
                  temporary.c_str());
    return kNotUnderstood;
  }
  return 1;
}

// Moves an existing file at path to a dated backup beside it, so that the
// settings of an unfinished earlier update are never lost.
int32_t KeepEarlierFile(MorvLog* log, const std::string& path, std::string* backup) {
  // With no earlier file, 0 is returned and backup stays empty, which later tells WriteInfoFile
  // there is nothing to move back.
  if (!Exists(path)) return 0;
  if (!BackupName(path, backup)) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile found no free backup name for %s",
                  path.c_str());
    return kSettingsFileBadHandle;
  }
  // MoveFileInPlace reports an errno value, 0 on success.
  if (int error = MoveFileInPlace(path, *backup); error != 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d moving settings file %s to %s",
                  error, path.c_str(), backup->c_str());
    return SettingsFileErrorStatus(error);
  }
  ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile kept the earlier settings file %s as %s",
                path.c_str(), backup->c_str());
  return 1;
}

}  // namespace

int32_t RecordRunInFile(MorvLog* log, const char* path, const RunRecord& record) {
  if (path == nullptr || *path == '\0') return kMissingArgument;
  std::string text;
  // A missing or unreadable file returns its status here, before anything is created.
  int32_t status = ReadWholeFile(path, &text);
  if (status < 0) return status;
  // The old trailer is stripped so that the new one replaces it instead of being added after it.
  text = WithoutTrailer(text);
  // A file cut inside a line stays cut there: the trailer never completes it.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  // The trailer receives the text it will follow, so the line end above has to be settled first.
  text += SettingsFileTrailer(text, record);
  const std::string target = path;
  // The temporary file lies in the target's own folder, so the final move is a rename within one
  // folder.
  const std::string temporary = target + ".tmp";
  bool opened = false;
  int error = WriteSynced(temporary, target, text, &opened);
  std::string back;
  // An unreadable or differing read-back becomes EIO, so it goes through the same error path as a
  // failed write.
  if (error == 0 && (ReadWholeFile(temporary.c_str(), &back) < 0 || back != text)) error = EIO;
  if (error == 0) error = MoveFileInPlace(temporary, target);
  // Syncs the folder so that the rename itself survives a power loss.
  if (error == 0) error = SyncFolderOf(target);
  if (error != 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "RecordRunInFile got error %d writing settings file %s", error, path);
    RemoveFile(temporary);
    return SettingsFileErrorStatus(error);
  }
  ErrorLogPrint(log, LOG_INFO, kTag, "Settings file %s records the run at stage %s", path,
                RunStageWord(record.stage));
  return 1;
}

int32_t SettingsFileErrorStatus(int error) {
  // Only four errno classes get their own status; every other error keeps its system number
  // through SystemErrorStatus.
  switch (ClassifyFileError(error)) {
    case FileError::kMissing: return kSettingsFileMissing;
    case FileError::kDenied: return kSettingsFileDenied;
    case FileError::kNotAFile: return kSettingsFileBadHandle;
    case FileError::kNoMemory: return kOutOfMemory;
    case FileError::kOther: break;
  }
  return SystemErrorStatus(error);
}

std::string SettingsFileErrorText(int32_t status) {
  switch (status) {
    case kSettingsFileMissing: return FileErrorText(FileError::kMissing);
    case kSettingsFileDenied: return FileErrorText(FileError::kDenied);
    case kSettingsFileBadHandle: return FileErrorText(FileError::kNotAFile);
    case kOutOfMemory: return FileErrorText(FileError::kNoMemory);
    case kNotUnderstood: return "the file did not read back as written";
    default: break;
  }
  // A status built from an errno gives back that error's system text; anything else reads, for
  // example, "error -77".
  if (SystemErrorNumber(status) != 0) return FileErrorText(SystemErrorNumber(status));
  return "error " + std::to_string(status);
}

int32_t ReadWholeFile(const char* path, std::string* text) {
  bool notRegular = false;
  const int error = ReadRegularFile(path, text, &notRegular);
  // Checked before the error, so a pipe or device always reports kSettingsFileBadHandle.
  if (notRegular) return kSettingsFileBadHandle;
  return error != 0 ? SettingsFileErrorStatus(error) : 1;
}

int32_t ReadInfoFile(const char* path, int typeCode, SettingsFileContent* content,
                     uint32_t* found) {
  // All four arguments are required; the parser's own status is then returned unchanged.
  if (path == nullptr || *path == '\0' || content == nullptr || found == nullptr) {
    return kMissingArgument;
  }
  std::string text;
  int32_t status = ReadWholeFile(path, &text);
  if (status < 0) return status;
  return ParseSettingsFile(text, typeCode, content, found);
}

int32_t WriteInfoFile(MorvLog* log, const char* path, int typeCode,
                      const SettingsFileContent& content, std::string* backupMade, const RunRecord* record) {
  // Cleared first, so that a failure never leaves a stale backup name behind.
  if (backupMade != nullptr) backupMade->clear();
  if (path == nullptr || *path == '\0') return kMissingArgument;
  if (PathKindAt(path) == PathKind::kOther) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile: %s is not a regular file; it is left as it is", path);
    return kSettingsFileBadHandle;
  }
  std::string text;
  int32_t status = FormatSettingsFile(typeCode, content, &text);
  if (status < 0) return status;
  // The trailer is added before the write, so the read-back check covers it too.
  if (record != nullptr) text += SettingsFileTrailer(text, *record);

  const std::string target = path;
  const std::string temporary = target + ".tmp";
  bool opened = false;
  int error = WriteSynced(temporary, target, text, &opened);
  if (error != 0) {
    // When the file was never opened, there is no partial temporary file to remove.
    if (!opened) {
      ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d trying to open settings file %s",
                    error, temporary.c_str());
    } else {
      ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d writing settings file %s",
                    error, temporary.c_str());
      RemoveFile(temporary);
    }
    return SettingsFileErrorStatus(error);
  }
  // The new file is proven good before the target is touched at all.
  status = CheckWritten(log, temporary, text, typeCode, content);
  if (status < 0) {
    RemoveFile(temporary);
    return status;
  }

  std::string backup;
  // The earlier file is moved away only after the new one has passed its check.
  status = KeepEarlierFile(log, target, &backup);
  if (status < 0) {
    RemoveFile(temporary);
    return status;
  }
  if (error = MoveFileInPlace(temporary, target); error != 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d moving %s to %s", error,
                  temporary.c_str(), target.c_str());
    // The rename failed, so the backup is moved back and the target again holds the earlier file.
    if (!backup.empty()) MoveFileInPlace(backup, target);
    RemoveFile(temporary);
    return SettingsFileErrorStatus(error);
  }
  // Set only once the new file is in place.
  if (backupMade != nullptr) *backupMade = backup;
  error = SyncFolderOf(target);
  if (error != 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d syncing the folder of %s",
                  error, target.c_str());
    // The new file and the backup both stay in place here, but the failed folder sync still makes
    // the result negative.
    return SettingsFileErrorStatus(error);
  }
  return 1;
}
