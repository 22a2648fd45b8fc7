/*
 * Keeps a log's path and threshold in a MorvLog and opens no file until a line is printed. Each
 * accepted line opens the file for appending, writes a local-time stamp, the tag and the formatted
 * message, and closes the file again. Closing the log only frees the record.
 */
#include "morv_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "clock.h"
#include "files.h"
#include "morv_status.h"

namespace {

// Only the five named levels count; a value in between, such as 5, is refused.
bool IsLevel(uint32_t level) {
  return level == LOG_OFF || level == LOG_ERROR || level == LOG_INFO || level == LOG_VERBOSE ||
         level == LOG_TRACE;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

MorvLog* ErrorLogOpen(const char* path, uint32_t level, bool truncate) {
  auto* log = new MorvLog;
  log->path = path != nullptr ? path : "error.txt";
  log->threshold = IsLevel(level) ? level : LOG_ERROR;
  // The old file is deleted and its result ignored, so a missing file is not an error.
  if (truncate) RemoveFile(log->path);
  return log;
}

bool ErrorLogSetLevel(MorvLog* log, uint32_t level) {
  if (log == nullptr || !IsLevel(level)) return false;
  log->threshold = level;
  return true;
}

int32_t ErrorLogPrint(MorvLog* log, uint32_t level, const char* tag, const char* format, ...) {
  // Lower numbers are more important: with a threshold of LOG_INFO (10), LOG_ERROR and LOG_INFO
  // lines are written and LOG_VERBOSE lines are dropped.
  if (log == nullptr || level > log->threshold) return 0;
  // A link at the log's path is never followed: the line is dropped.
  int error = 0;
  // The unique_ptr closes the file on every return, which also flushes the line.
  std::unique_ptr<std::FILE, FileCloser> file(OpenFileToAppend(log->path, &error));
  if (!file) return 0;

  Clock& clock = ThreadClock();
  std::tm local{};
  int32_t offset = 0;
  clock.LocalTime(clock.WallTime(), &local, &offset);
  const char* month = (local.tm_mon >= 0 && local.tm_mon < 12) ? kMonths[local.tm_mon] : "???";

  int written = std::fprintf(file.get(), "%d %s %d %d:%02d:%02d - %s: ", local.tm_mday, month,
                             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                             tag != nullptr ? tag : "");
  if (written < 0) return 0;
  std::va_list args;
  va_start(args, format);
  int message = std::vfprintf(file.get(), format, args);
  va_end(args);
  if (message < 0) return 0;
  int end = std::fputs("\r\n", file.get()) >= 0 ? 2 : 0;
  // The count adds stamp, message and line end; a failed line end adds 0 instead of failing the
  // call.
  return written + message + end;
}

int32_t ErrorLogSize(const MorvLog* log) {
  if (log == nullptr) return SystemErrorStatus(EINVAL);
  uint64_t size = 0;
  // Any failure, such as no file yet because no line has been printed, comes back as a system
  // status.
  if (const int error = FileSizeAt(log->path, &size); error != 0) return SystemErrorStatus(error);
  return static_cast<int32_t>(size);
}

void ErrorLogClose(MorvLog* log) { delete log; }
