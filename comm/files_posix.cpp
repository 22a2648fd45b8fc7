// POSIX back end of the file operations.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "files.h"

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  // Takes ownership of fd as given; a negative value from a failed open is held too and never
  // closed, so the open's result can be wrapped before it is checked.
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
    // The descriptor is marked closed before the result is returned, so the destructor never
    // closes it a second time, even when close failed.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The folder part of path.
std::string FolderOf(const std::string& path) {
  // Takes everything before the last slash: "logs/a.txt" gives "logs", "/a.txt" gives "/" because
  // an empty folder would name nothing, and a bare "a.txt" gives the current folder ".".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PathKind PathKindAt(const std::string& path) {
  struct stat info;
  // lstat looks at the path itself, so a symbolic link counts as kOther even when it points at a
  // regular file; any failure of lstat, not only a missing path, counts as kNothing.
  if (::lstat(path.c_str(), &info) != 0) return PathKind::kNothing;
  return S_ISREG(info.st_mode) ? PathKind::kRegularFile : PathKind::kOther;
}

// Creates path, which must not exist yet, writes all of text, syncs it and closes it, returning 0
// or an errno. *created tells the caller whether a file now stands at path that it may have to
// remove after a later failure.
int WriteNewFileSynced(const std::string& path, std::string_view text, bool* created, const std::string& replaces) {
  struct stat replaced {};
  // Only a regular file at replaces lends its permissions; an empty name, a missing file or a link
  // leaves the default 0666, which the umask narrows as usual.
  const bool keepPermissions = !replaces.empty() && ::lstat(replaces.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  // The mask keeps only the nine permission bits and drops the file type and the set-id and sticky
  // bits; for example, a replaced st_mode of 0100640 gives 0640.
  const mode_t mode = keepPermissions ? (replaced.st_mode & 0777) : 0666;
  // Made no wider than it ends, then given exactly the replaced file's
  // permissions, whatever the umask took away.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  *created = file.get() >= 0;
  // With O_CREAT, O_EXCL fails with EEXIST when anything stands at path, even a dangling link, and
  // O_NOFOLLOW keeps a link from being gone through; nothing was created then, so *created stays
  // false.
  if (!*created) return errno;
  // If the full change of owner is refused, the group alone is tried (-1 leaves the owner as it
  // is); neither refusal stops the write.
  if (keepPermissions) {
    // Its owner and group too where this user may give them (root may).
    if (::fchown(file.get(), replaced.st_uid, replaced.st_gid) != 0) (void)::fchown(file.get(), static_cast<uid_t>(-1), replaced.st_gid);
    // fchmod sets the mode exactly, restoring any bits the umask removed at open; unlike the
    // ownership change, its failure is reported.
    if (::fchmod(file.get(), mode) != 0) return errno;
  }
  size_t done = 0;
  // A write may put fewer bytes than asked, so the loop goes on from done until all of text is
  // out; an empty text writes nothing but is still synced.
  while (done < text.size()) {
    ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      // A write interrupted by a signal before any byte went out is tried again rather than
      // reported.
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  // fsync puts the bytes on the disk before the file is used; after it, a failure of close is
  // returned as its errno.
  if (::fsync(file.get()) != 0) return errno;
  return file.Close();
}

// Reads the whole file into *text and returns 0 or an errno; *notRegular is set only when the open
// succeeded on something other than a regular file, which is reported as EINVAL.
int ReadRegularFile(const std::string& path, std::string* text, bool* notRegular) {
  *notRegular = false;
  // O_NONBLOCK keeps the open from hanging on a FIFO that waits for a writer; the type is then
  // checked on the open descriptor, so the object checked is the one that is read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno;
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) {
    *notRegular = true;
    return EINVAL;
  }
  try {
    // text is cleared only after the checks pass, so a failed open leaves it untouched; a read
    // error midway leaves in it what was read so far.
    text->clear();
    char block[4096];
    for (;;) {
      ssize_t n = ::read(file.get(), block, sizeof block);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;
      text->append(block, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    // Growing the string can throw; the failure becomes ENOMEM instead of leaving the function.
    return ENOMEM;
  }
  return 0;
}

// Makes the same checks as ReadRegularFile, but hands the descriptor to stdio. A failing fstat is
// reported as not regular too, and on every failure the descriptor is closed and null is returned.
std::FILE* OpenRegularFile(const std::string& path, int* error, bool* notRegular) {
  *notRegular = false;
  const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = EINVAL;
    *notRegular = true;
    ::close(handle);
    return nullptr;
  }
  // Once fdopen succeeds, fclose on the returned FILE closes the descriptor; only a failed fdopen
  // leaves it to be closed here.
  std::FILE* file = ::fdopen(handle, "rb");
  if (file == nullptr) {
    *error = errno;
    ::close(handle);
  }
  return file;
}

// Returns false for anything but a regular file, because st_size gives no file length for a pipe
// or device.
bool RegularFileSize(std::FILE* file, uint64_t* size) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

// A plain fopen: links are followed and no type check is made, unlike the other openers.
std::FILE* OpenFileAt(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* OpenFileToAppend(const std::string& path, int* error) {
  // Opens or creates path for appending. O_NOFOLLOW makes a link at path fail instead of being
  // written through, and O_APPEND puts each write at the current end.
  const int handle = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (handle < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat info {};
  // Anything else, such as a FIFO opened without blocking, is closed and reported as EINVAL.
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = EINVAL;
    ::close(handle);
    return nullptr;
  }
  std::FILE* file = ::fdopen(handle, "ab");
  if (file == nullptr) {
    *error = errno;
    ::close(handle);
  }
  return file;
}

int FileSizeAt(const std::string& path, uint64_t* size) {
  struct stat info {};
  // stat follows links, so a link gives the size of the file it points at; a nonzero result is the
  // errno.
  if (::stat(path.c_str(), &info) != 0) return errno;
  *size = static_cast<uint64_t>(info.st_size);
  return 0;
}

// POSIX paths are bytes, so the UTF-8 text is used as it is.
std::filesystem::path PathFromUtf8(const std::string& utf8) { return utf8; }

std::string Utf8FromPath(const std::filesystem::path& path) { return path.string(); }

int MoveFileInPlace(const std::string& from, const std::string& to) {
  // rename replaces an existing to in one step, so any reader finds either the old file or the new
  // one.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int SyncFolderOf(const std::string& path) {
  // Syncing the folder makes an entry created or renamed in it durable; FolderOf finds the folder
  // from the path text alone.
  FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return errno;
  if (::fsync(folder.get()) != 0) return errno;
  return folder.Close();
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string MakePrivateTemporaryFolder(const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  // mkdtemp replaces the six X's with unique characters and creates the folder with mode 0700; the
  // result is empty on any failure.
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Maps an errno to the few kinds callers tell apart; EEXIST from the exclusive create and ELOOP
// from O_NOFOLLOW both mean that something already stands at the path.
FileError ClassifyFileError(int error) {
  switch (error) {
    case ENOENT: return FileError::kMissing;
    case EACCES:
    case EPERM: return FileError::kDenied;
    // Something stands at the path that can't be read as a file.
    case EBADF:
    case EEXIST:
    case ELOOP:
    case ENXIO:
    case EISDIR:
    case EIO: return FileError::kNotAFile;
    case ENOMEM: return FileError::kNoMemory;
    default: return FileError::kOther;
  }
}

std::string FileErrorText(int error) { return std::strerror(error); }

std::string FileErrorText(FileError kind) {
  switch (kind) {
    case FileError::kMissing: return std::strerror(ENOENT);
    case FileError::kDenied: return std::strerror(EACCES);
    // kNotAFile covers several errno values, so no single system message fits it.
    case FileError::kNotAFile: return "not a regular file, or an input/output error";
    case FileError::kNoMemory: return std::strerror(ENOMEM);
    case FileError::kOther: break;
  }
  return "an unknown error";
}
