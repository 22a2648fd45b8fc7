/*
 * Reads and writes settings files on POSIX and maps file errors to protocol statuses.
 * WriteInfoFile formats the settings and writes them to "<path>.tmp", created exclusively and
 * synced. It reads them back and compares them with the text and the settings. It moves any
 * existing file to a dated backup beside it, renames the temporary file onto the path and syncs
 * the folder. Each step that fails removes the temporary file, and a failed final rename puts the
 * backup back.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "morv_serial.h"
#include "morv_status.h"
#include "settings_file.h"

namespace {

// The same tag as kProtocolTag, so that these log lines match those of the protocol object.
constexpr const char* kTag = "Morv_protocol";

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; the errno of a failed close, else 0.
  int Close() {
    int result = ::close(fd_);
    // fd_ is reset before returning so that the destructor does not close the descriptor a second
    // time.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

bool Exists(const std::string& path) {
  struct stat info;
  // lstat, so a link counts as existing even when its target does not exist.
  return ::lstat(path.c_str(), &info) == 0;
}

// 0 when nothing stands at path, 1 for a regular file, -1 for anything else
// (a folder, a pipe, a device, a link).
int Occupant(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a link to a regular file still gives -1.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return S_ISREG(info.st_mode) ? 1 : -1;
}

// The folder part of path, for syncing the renames.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // Example: "unit.txt" gives ".", "/unit.txt" gives "/" and "dir/unit.txt" gives "dir".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "<name>.<YYYYMMDD-HHMMSS>.txt" beside path (its ".txt" moved to the end),
// with "-2", "-3" ... added while such a file exists.
bool BackupName(const std::string& path, std::string* backup) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return false;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path;
  std::string extension;
  // Example: "unit.txt" becomes "unit.<stamp>.txt", then "unit.<stamp>-2.txt" when that exists. A
  // name without ".txt" simply gets ".<stamp>" added.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".txt") == 0) {
    extension = ".txt";
    base.resize(base.size() - 4);
  }
  // At most 999 names are tried; when all of them exist, the caller gets EEXIST.
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = base + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + extension;
    if (!Exists(candidate)) {
      *backup = std::move(candidate);
      return true;
    }
  }
  return false;
}

// Writes text to a new file at path and syncs it; 0 or an errno.
int WriteSynced(const std::string& path, const std::string& text, bool* opened) {
  // A temporary file an earlier run left behind goes; nothing else is touched.
  if (Occupant(path) > 0) ::unlink(path.c_str());
  // O_EXCL with O_NOFOLLOW makes the open fail if anything, a link included, is still at the path
  // after the cleanup above.
  FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  *opened = file.get() >= 0;
  if (!*opened) return errno;
  size_t done = 0;
  while (done < text.size()) {
    // write may write less than asked, so the loop continues from done. An EINTR interruption is
    // retried.
    ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(file.get()) != 0) return errno;
  // A failed close is returned as an error too, so write errors reported only at close are not
  // lost.
  return file.Close();
}

int SyncFolder(const std::string& path) {
  // After a rename, the folder is synced so that the new directory entry is also on disk.
  FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return errno;
  if (::fsync(folder.get()) != 0) return errno;
  return folder.Close();
}

// Checks what was written to temporary against the text and the settings.
int32_t CheckWritten(MorvLog* log, const std::string& temporary, const std::string& text,
                     int typeCode, const SettingsFileContent& content) {
  std::string back;
  int32_t status = ReadWholeFile(temporary.c_str(), &back);
  if (status < 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d reading back settings file %s",
                  status, temporary.c_str());
    return status;
  }
  SettingsFileContent reread;
  uint32_t found = 0;
  // The bytes must match exactly, and the file must also parse and give the same settings as those
  // collected.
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
  // 0 when there is no earlier file, 1 when it has been moved, negative when it could not be
  // moved.
  if (!Exists(path)) return 0;
  if (!BackupName(path, backup)) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile found no free backup name for %s",
                  path.c_str());
    // EEXIST maps to kSettingsFileBadHandle through SettingsFileErrorStatus.
    return SettingsFileErrorStatus(EEXIST);
  }
  if (::rename(path.c_str(), backup->c_str()) != 0) {
    int error = errno;
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d moving settings file %s to %s",
                  error, path.c_str(), backup->c_str());
    return SettingsFileErrorStatus(error);
  }
  ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile kept the earlier settings file %s as %s",
                path.c_str(), backup->c_str());
  return 1;
}

}  // namespace

int32_t SettingsFileErrorStatus(int error) {
  switch (error) {
    case ENOENT: return kSettingsFileMissing;
    case EACCES:
    case EPERM: return kSettingsFileDenied;
    // Something stands at the path that can't be read as a file.
    case EBADF:
    case EEXIST:
    case ELOOP:
    case ENXIO:
    case EISDIR:
    case EIO: return kSettingsFileBadHandle;
    case ENOMEM: return kOutOfMemory;
    // Any other errno goes to SystemErrorStatus; SettingsFileErrorText uses SystemErrorNumber to
    // turn such a status back into the errno's text.
    default: return SystemErrorStatus(error);
  }
}

std::string SettingsFileErrorText(int32_t status) {
  switch (status) {
    case kSettingsFileMissing: return std::strerror(ENOENT);
    case kSettingsFileDenied: return std::strerror(EACCES);
    case kSettingsFileBadHandle: return "not a regular file, or an input/output error";
    case kOutOfMemory: return std::strerror(ENOMEM);
    case kNotUnderstood: return "the file did not read back as written";
    default: break;
  }
  if (SystemErrorNumber(status) != 0) return std::strerror(SystemErrorNumber(status));
  return "error " + std::to_string(status);
}

int32_t ReadWholeFile(const char* path, std::string* text) {
  // O_NONBLOCK keeps the open of a pipe from blocking, and the fstat check then rejects anything
  // that is not a regular file.
  FileDescriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return SettingsFileErrorStatus(errno);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return SettingsFileErrorStatus(errno);
  if (!S_ISREG(info.st_mode)) return kSettingsFileBadHandle;
  // A failed append inside the loop becomes kOutOfMemory. On any error, text may already hold part
  // of the file.
  try {
    text->clear();
    char block[4096];
    for (;;) {
      ssize_t n = ::read(file.get(), block, sizeof block);
      if (n < 0) {
        if (errno == EINTR) continue;
        return SettingsFileErrorStatus(errno);
      }
      if (n == 0) break;
      text->append(block, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 1;
}

int32_t ReadInfoFile(const char* path, int typeCode, SettingsFileContent* content,
                     uint32_t* found) {
  if (path == nullptr || *path == '\0' || content == nullptr || found == nullptr) {
    return kMissingArgument;
  }
  std::string text;
  int32_t status = ReadWholeFile(path, &text);
  if (status < 0) return status;
  // The status returned is the parser's own, and found is filled by the parser.
  return ParseSettingsFile(text, typeCode, content, found);
}

int32_t WriteInfoFile(MorvLog* log, const char* path, int typeCode,
                      const SettingsFileContent& content, std::string* backupMade) {
  if (backupMade != nullptr) backupMade->clear();
  if (path == nullptr || *path == '\0') return kMissingArgument;
  // A folder, link or other non-regular file at the path is refused before anything is written.
  if (Occupant(path) < 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile: %s is not a regular file; it is left as it is", path);
    return kSettingsFileBadHandle;
  }
  std::string text;
  int32_t status = FormatSettingsFile(typeCode, content, &text);
  if (status < 0) return status;

  const std::string target = path;
  const std::string temporary = target + ".tmp";
  bool opened = false;
  int error = WriteSynced(temporary, text, &opened);
  if (error != 0) {
    if (!opened) {
      ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d trying to open settings file %s",
                    error, temporary.c_str());
    } else {
      ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d writing settings file %s",
                    error, temporary.c_str());
      ::unlink(temporary.c_str());
    }
    // The temporary file is removed only if this call created it. A failed open leaves whatever
    // stood at the path as it was.
    return SettingsFileErrorStatus(error);
  }
  status = CheckWritten(log, temporary, text, typeCode, content);
  if (status < 0) {
    ::unlink(temporary.c_str());
    return status;
  }

  std::string backup;
  status = KeepEarlierFile(log, target, &backup);
  if (status < 0) {
    ::unlink(temporary.c_str());
    return status;
  }
  // Both the backup and the temporary file sit beside the target, so this rename stays within one
  // folder.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d moving %s to %s", error,
                  temporary.c_str(), target.c_str());
    // Puts the earlier file back under its own name, so that a failed rename does not leave the
    // path empty.
    if (!backup.empty()) ::rename(backup.c_str(), target.c_str());
    ::unlink(temporary.c_str());
    return SettingsFileErrorStatus(error);
  }
  // backupMade is set only once the new file is in place, and remains empty when there was no
  // earlier file.
  if (backupMade != nullptr) *backupMade = backup;
  error = SyncFolder(target);
  if (error != 0) {
    ErrorLogPrint(log, LOG_ERROR, kTag, "WriteInfoFile got error %d syncing the folder of %s",
                  error, target.c_str());
    // The new file already stands at the target here; only the folder sync failed, and its errno
    // is returned.
    return SettingsFileErrorStatus(error);
  }
  return 1;
}
