// The diagnostic log: one plain-text file, one line per event, opened and
// closed for every line so that each line is on disk as soon as it is written.
#pragma once

// The C99 formats (%zu and the like) on every platform: mingw-w64 gives them
// with its own stdio (__USE_MINGW_ANSI_STDIO, set by the Windows toolchain).
#if defined(__MINGW32__)
#define MORV_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define MORV_PRINTF_FORMAT printf
#endif

#include <cstdint>
#include <string>

inline constexpr uint32_t LOG_OFF = 0;
inline constexpr uint32_t LOG_ERROR = 1;
inline constexpr uint32_t LOG_INFO = 10;
inline constexpr uint32_t LOG_VERBOSE = 30;
inline constexpr uint32_t LOG_TRACE = 40;

// Each line is stamped with the local time of the writing thread's clock.
struct MorvLog {
  std::string path;
  uint32_t threshold = LOG_ERROR;
};

// Creates the log. A null path means "error.txt" in the current directory; a
// level outside the five level values becomes LOG_ERROR. With truncate the
// existing file is deleted at once. No file is created before the first line.
MorvLog* ErrorLogOpen(const char* path, uint32_t level, bool truncate);

// Accepts only the five level values; anything else is refused (false) and
// the threshold stays as it was.
bool ErrorLogSetLevel(MorvLog* log, uint32_t level);

// Appends "D Mon YYYY H:MM:SS - tag: message\r\n" when level <= threshold and
// returns the number of characters written; 0 when filtered out or when the
// file cannot be opened. A null log writes nothing.
int32_t ErrorLogPrint(MorvLog* log, uint32_t level, const char* tag, const char* format, ...)
    __attribute__((format(MORV_PRINTF_FORMAT, 4, 5)));

// Size of the file in bytes, or a system status when it cannot be read.
int32_t ErrorLogSize(const MorvLog* log);

void ErrorLogClose(MorvLog* log);
