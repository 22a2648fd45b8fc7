// Win32 back end of the file operations: wide paths, write-through, and
// MoveFileEx for the one-step replacement.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <new>
#include <random>

#include "files.h"
#include "wide_text.h"

namespace {

class Handle {
 public:
  // Takes ownership; INVALID_HANDLE_VALUE, which CreateFileW returns on failure, marks a holder
  // that is never closed.
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (Valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now: 0, or the error of a failed close.
  int Close() {
    const BOOL closed = CloseHandle(handle_);
    // The handle is cleared before the result is returned, so the destructor never closes it
    // again.
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? 0 : static_cast<int>(GetLastError());
  }

 private:
  HANDLE handle_;
};

// Must be read right after the failing call, before another call can change the thread's last
// error.
int LastError() { return static_cast<int>(GetLastError()); }

// Windows refuses to open a folder as a file with "access denied"; what
// stands there is no regular file, as POSIX finds after opening it.
bool FolderRefused(const std::string& path, int error) {
  // The attributes are checked only after an access denial, so a denial on a real file stays a
  // denial.
  return error == ERROR_ACCESS_DENIED && PathKindAt(path) == PathKind::kOther;
}

}  // namespace

PathKind PathKindAt(const std::string& path) {
  // Reads attributes without opening the path. A folder, link, junction or device is kOther, and
  // any failure to read the attributes, not only a missing path, is kNothing.
  const DWORD attributes = GetFileAttributesW(WideText(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNothing;
  const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return (attributes & notFile) == 0 ? PathKind::kRegularFile : PathKind::kOther;
}

// A new file takes the permissions its folder gives, as the file it replaces did.
int WriteNewFileSynced(const std::string& path, std::string_view text, bool* created, const std::string&) {
  // CREATE_NEW never opens what stands there; write-through and the flush
  // put the text on the disk before the file is used.
  Handle file(CreateFileW(WideText(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  *created = file.Valid();
  // CREATE_NEW fails when anything stands at path, and FILE_FLAG_OPEN_REPARSE_POINT keeps a link
  // from being followed; nothing was created then. Share mode 0 keeps anyone else from opening the
  // file while it is written.
  if (!*created) return LastError();
  size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    // WriteFile takes a DWORD count, so text goes out in pieces of at most 1 MiB. For example, 2.5
    // MiB is written as 1, 1 and 0.5 MiB, and a short write resumes from done.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(file.get(), text.data() + done, chunk, &put, nullptr)) return LastError();
    done += put;
  }
  // The flush puts the data on disk before the close, whose own failure is returned too.
  if (!FlushFileBuffers(file.get())) return LastError();
  return file.Close();
}

int ReadRegularFile(const std::string& path, std::string* text, bool* notRegular) {
  *notRegular = false;
  // Sharing read, write and delete lets the file be read while others hold it open; OPEN_EXISTING
  // never creates one.
  Handle file(CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    const int error = LastError();
    *notRegular = FolderRefused(path, error);
    // A folder refused at open becomes ERROR_DIRECTORY, which ClassifyFileError files as
    // kNotAFile, as POSIX does for a folder.
    return *notRegular ? ERROR_DIRECTORY : error;
  }
  // FILE_TYPE_DISK excludes pipes and character devices such as consoles; they are reported as
  // ERROR_INVALID_FUNCTION.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    *notRegular = true;
    return ERROR_INVALID_FUNCTION;
  }
  try {
    text->clear();
    char block[4096];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), block, sizeof block, &got, nullptr)) return LastError();
      // ReadFile reports end of file as success with 0 bytes read.
      if (got == 0) break;
      text->append(block, got);
    }
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

// Makes the same checks as ReadRegularFile, then wraps the handle in a C runtime descriptor and a
// FILE. On each failure it returns null with *error set and nothing left open.
std::FILE* OpenRegularFile(const std::string& path, int* error, bool* notRegular) {
  *notRegular = false;
  HANDLE handle = CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastError();
    *notRegular = FolderRefused(path, *error);
    if (*notRegular) *error = ERROR_DIRECTORY;
    return nullptr;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    *error = ERROR_INVALID_FUNCTION;
    *notRegular = true;
    CloseHandle(handle);
    return nullptr;
  }
  // _open_osfhandle takes over the handle only on success; after a failure the handle is closed
  // here and reported as too many open files.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    CloseHandle(handle);
    return nullptr;
  }
  // From here on, _close on the descriptor also closes the handle, and a FILE that was made owns
  // both.
  std::FILE* file = _fdopen(descriptor, "rb");
  if (file == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    _close(descriptor);
  }
  return file;
}

bool RegularFileSize(std::FILE* file, uint64_t* size) {
  // The FILE's C runtime descriptor leads back to the system handle; a pipe or device has no file
  // length and gives false.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER length{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) {
    return false;
  }
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

std::FILE* OpenFileAt(const std::string& path, const char* mode) {
  // Widens path and mode from UTF-8 for _wfopen; unlike OpenFileToAppend, no type check is made.
  return _wfopen(WideText(path).c_str(), WideText(mode).c_str());
}

std::FILE* OpenFileToAppend(const std::string& path, int* error) {
  // A link or junction is opened as itself, and refused.
  HANDLE handle = CreateFileW(WideText(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // OPEN_ALWAYS opens an existing file or creates a missing one; FILE_APPEND_DATA gives appending
  // access only.
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastError();
    if (FolderRefused(path, *error)) *error = ERROR_DIRECTORY;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Because the file was opened as itself, a link or junction shows its own reparse-point
  // attribute here; it is closed and refused with ERROR_CANT_ACCESS_FILE, which classifies as
  // kNotAFile.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    *error = ERROR_CANT_ACCESS_FILE;
    CloseHandle(handle);
    return nullptr;
  }
  // _O_APPEND also makes the C runtime seek to the end before each write.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (descriptor < 0) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "ab");
  if (file == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    _close(descriptor);
  }
  return file;
}

int FileSizeAt(const std::string& path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WideText(path).c_str(), GetFileExInfoStandard, &data)) return LastError();
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return 0;
}

// Windows paths are UTF-16, so the UTF-8 text is widened first; Utf8FromPath turns a path back.
std::filesystem::path PathFromUtf8(const std::string& utf8) { return WideText(utf8); }

std::string Utf8FromPath(const std::filesystem::path& path) { return Utf8Text(path.wstring()); }

int MoveFileInPlace(const std::string& from, const std::string& to) {
  // MOVEFILE_REPLACE_EXISTING replaces to in one call, and MOVEFILE_WRITE_THROUGH returns only
  // once the move has reached the disk.
  return MoveFileExW(WideText(from).c_str(), WideText(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

// MOVEFILE_WRITE_THROUGH has made the replacement durable already.
int SyncFolderOf(const std::string&) { return 0; }

bool RemoveFile(const std::string& path) { return DeleteFileW(WideText(path).c_str()) != 0; }

std::string MakePrivateTemporaryFolder(const std::string& prefix) {
  // The user's own temporary folder is private to the user already.
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device random;
  // The folder is named prefix plus a random number. A taken name gets another try, up to 100
  // tries, while any other error gives up at once with an empty string.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / PathFromUtf8(prefix + std::to_string(random()));
    if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) return Utf8Text(folder.wstring());
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS both mean that something stands at the path, like
// EEXIST on POSIX; a sharing violation counts as a denial.
FileError ClassifyFileError(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return FileError::kMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: return FileError::kDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_INVALID_FUNCTION:
    case ERROR_DIRECTORY:
    case ERROR_CANT_ACCESS_FILE: return FileError::kNotAFile;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return FileError::kNoMemory;
    default: return FileError::kOther;
  }
}

std::string FileErrorText(int error) {
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, so text receives a pointer,
  // which LocalFree releases once the text is copied.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code with no system message gives its number in a generic text instead.
  if (length == 0 || text == nullptr) return "system error " + std::to_string(error);
  std::wstring message(text, length);
  LocalFree(text);
  // System messages end with a period and CR LF; these are trimmed so the text can sit inside a
  // sentence, so "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return Utf8Text(message);
}

std::string FileErrorText(FileError kind) {
  switch (kind) {
    // Each kind shows the system's message for one typical code, so the wording is the platform's
    // own.
    case FileError::kMissing: return FileErrorText(ERROR_FILE_NOT_FOUND);
    case FileError::kDenied: return FileErrorText(ERROR_ACCESS_DENIED);
    case FileError::kNotAFile: return "not a regular file, or an input/output error";
    case FileError::kNoMemory: return FileErrorText(ERROR_NOT_ENOUGH_MEMORY);
    case FileError::kOther: break;
  }
  return "an unknown error";
}
