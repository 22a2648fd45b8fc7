// The file operations the layers above need, platform-neutral: what stands
// at a path, a new file written through to the disk, whole regular files,
// one-step replacement, private temporary folders. Errors are the
// platform's own numbers (errno, GetLastError); 0 is success, and
// ClassifyFileError sorts them into the kinds callers tell apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

enum class PathKind { kNothing, kRegularFile, kOther };  // kOther: a folder, pipe, device or link

// What stands at path; a link is not followed.
PathKind PathKindAt(const std::string& path);

// Creates the file path (nothing may stand there; a link is never followed),
// writes text and flushes it to the disk. 0 or the error; *created tells
// whether the file came into being. A file made to replace the regular file
// at replaces gets its permissions (on Windows a file takes its folder's), so
// that a replacement never opens a private file to others.
int WriteNewFileSynced(const std::string& path, std::string_view text, bool* created,
                       const std::string& replaces = {});

// Reads the whole file at path, never waiting on a pipe or device. 0, or the
// error; *notRegular is set when something else than a regular file stands there.
int ReadRegularFile(const std::string& path, std::string* text, bool* notRegular);

// Opens path for reading in binary, never waiting on a pipe or device: null
// with *error set (*notRegular when something else than a regular file
// stands there).
std::FILE* OpenRegularFile(const std::string& path, int* error, bool* notRegular);

// The size of an open file when it is a regular file.
bool RegularFileSize(std::FILE* file, uint64_t* size);

// std::fopen for a UTF-8 path (std::fopen itself reads a path in the ANSI
// code page on Windows): null with errno set.
std::FILE* OpenFileAt(const std::string& path, const char* mode);

// Opens path to append to in binary, creating it when missing. A link there
// is never followed and anything but a regular file is refused, never waited
// on: null with *error set.
std::FILE* OpenFileToAppend(const std::string& path, int* error);

// The size of what stands at path. 0 or the error.
int FileSizeAt(const std::string& path, uint64_t* size);

// A UTF-8 path as a std::filesystem path and back; a path made from a plain
// string would read it in the ANSI code page on Windows. Neither throws: a
// byte that is no UTF-8 becomes a replacement character on Windows.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Moves from to to in one step, replacing what stands at to. 0 or the error.
int MoveFileInPlace(const std::string& from, const std::string& to);

// Makes the entries of path's folder (the replacements just made) durable.
// 0 or the error.
int SyncFolderOf(const std::string& path);

// Removes the file at path; false when it could not.
bool RemoveFile(const std::string& path);

// Creates a folder only this user may use, in the system's temporary folder,
// its name starting with prefix: its path, or empty when that failed.
std::string MakePrivateTemporaryFolder(const std::string& prefix);

enum class FileError {
  kMissing,    // nothing at the path
  kDenied,     // no permission
  kNotAFile,   // something stands there that can't be used as a file, or an input/output error
  kNoMemory,
  kOther,
};
FileError ClassifyFileError(int error);
// The system's words for an error, and for a kind of error.
std::string FileErrorText(int error);
std::string FileErrorText(FileError kind);
