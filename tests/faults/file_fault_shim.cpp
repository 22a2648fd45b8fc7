// LD_PRELOAD shim that makes the updater's settings file fail the way a real
// disk does, without touching the program: the k-th write, sync or rename of
// the settings file fails, the data folder is full, or it is read-only.
//
//   MORV_SHIM_DIR=FOLDER       the data folder (required for any fault)
//   MORV_SHIM_FAIL=OP:K        OP is write, sync or rename: its K-th call on a
//                              settings file (a name holding ".settings.", or
//                              the folder itself for a sync) fails
//   MORV_SHIM_ERRNO=N          the errno of that failure (default EIO)
//   MORV_SHIM_FULL=1           every write into the folder fails with ENOSPC
//   MORV_SHIM_READONLY=1       creating, writing, renaming or removing in the
//                              folder fails with EROFS
//   MORV_SHIM_COUNT=FILE       at exit, appends "write W sync S rename R": the
//                              calls seen, so a sweep knows every K to try
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Op indexes both kOpNames and gCalls, and kOps is their length, so a new operation must be added
// before kOps and given a name in kOpNames.
enum Op { kWrite, kSync, kRename, kOps };
constexpr const char* kOpNames[kOps] = {"write", "sync", "rename"};
// Descriptors at or above kMaxFd are never recorded, so KindOfFd reports them as kOther and their
// writes and syncs are neither refused nor counted.
constexpr int kMaxFd = 4096;

// What an open descriptor refers to.
enum Kind : unsigned char { kOther, kSettings, kFolder, kInFolder };

// Settings fills this once, on first use. failOp stays -1 unless MORV_SHIM_FAIL names a known
// operation. failAt is matched against a call count that starts at 1, so a K of 0 or an unparsable
// K never fires.
struct Config {
  bool loaded = false;
  char dir[4096] = {};
  size_t dirLength = 0;
  int failOp = -1;
  long failAt = 0;
  int failErrno = EIO;
  bool full = false;
  bool readOnly = false;
  const char* countFile = nullptr;
};

// The process-wide state every wrapper shares: the parsed environment, one call counter per Op,
// and, for each open descriptor, the Kind its name had when it was opened.
Config gConfig;
long gCalls[kOps] = {};
Kind gKinds[kMaxFd] = {};

const Config& Settings() {
  if (gConfig.loaded) return gConfig;
  gConfig.loaded = true;
  if (const char* dir = getenv("MORV_SHIM_DIR")) {
    snprintf(gConfig.dir, sizeof gConfig.dir, "%s", dir);
    gConfig.dirLength = strlen(gConfig.dir);
    while (gConfig.dirLength > 1 && gConfig.dir[gConfig.dirLength - 1] == '/') gConfig.dir[--gConfig.dirLength] = '\0';
  }
  if (const char* fail = getenv("MORV_SHIM_FAIL")) {
    for (int op = 0; op < kOps; ++op) {
      size_t length = strlen(kOpNames[op]);
      // The operation name must be followed directly by a colon: "sync:3" sets failOp to kSync and
      // failAt to 3, while "sync3" or "flush:1" leave no counted fault.
      if (strncmp(fail, kOpNames[op], length) == 0 && fail[length] == ':') {
        gConfig.failOp = op;
        gConfig.failAt = strtol(fail + length + 1, nullptr, 10);
      }
    }
  }
  if (const char* error = getenv("MORV_SHIM_ERRNO")) gConfig.failErrno = atoi(error);
  // Only presence is tested, so MORV_SHIM_FULL=0 still fills the folder. The same holds for
  // MORV_SHIM_READONLY.
  gConfig.full = getenv("MORV_SHIM_FULL") != nullptr;
  gConfig.readOnly = getenv("MORV_SHIM_READONLY") != nullptr;
  gConfig.countFile = getenv("MORV_SHIM_COUNT");
  return gConfig;
}

// Relative names are taken from the working folder.
Kind KindOf(int dirfd, const char* path) {
  const Config& c = Settings();
  if (c.dirLength == 0 || path == nullptr) return kOther;
  char full[8192];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    char base[4096] = ".";
    if (dirfd == AT_FDCWD) {
      if (getcwd(base, sizeof base) == nullptr) return kOther;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      ssize_t n = readlink(link, base, sizeof base - 1);
      if (n < 0) return kOther;
      base[n] = '\0';
    }
    snprintf(full, sizeof full, "%s/%s", base, path);
  }
  size_t length = strlen(full);
  while (length > 1 && full[length - 1] == '/') full[--length] = '\0';
  if (strncmp(full, c.dir, c.dirLength) != 0) return kOther;
  if (full[c.dirLength] == '\0') return kFolder;
  if (full[c.dirLength] != '/') return kOther;
  // Only the part after the folder is searched, so a folder whose own name holds ".settings." does
  // not turn every file in it into a settings file.
  return strstr(full + c.dirLength, ".settings.") != nullptr ? kSettings : kInFolder;
}

Kind KindOfFd(int fd) { return fd >= 0 && fd < kMaxFd ? gKinds[fd] : kOther; }

void Remember(int fd, Kind kind) {
  if (fd >= 0 && fd < kMaxFd) gKinds[fd] = kind;
}

// Counts a call of op on a settings file; true when this one is to fail.
bool Fails(Op op) {
  const Config& c = Settings();
  ++gCalls[op];
  if (c.failOp == op && gCalls[op] == c.failAt) {
    errno = c.failErrno;
    return true;
  }
  return false;
}

// errno is set only when refusing, so calls on other files keep the errno the real call gives
// them.
bool Refused(Kind kind, int error) {
  if (kind == kOther) return false;
  errno = error;
  return true;
}

// O_RDONLY is zero and cannot be tested, so any write, create or truncate bit counts as writing
// access.
bool WritingAccess(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int OpenCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  using OpenAt = int (*)(int, const char*, int, ...);
  static OpenAt next = Next<OpenAt>(name);
  const Kind kind = KindOf(dirfd, path);
  // Under read-only, opening the folder itself is let through by treating it as kOther, so it can
  // still be opened and then synced. Anything else in it that is opened for writing fails with
  // EROFS.
  if (Settings().readOnly && WritingAccess(flags) && Refused(kind == kFolder ? kOther : kind, EROFS)) return -1;
  int fd = next(dirfd, path, flags, mode);
  // Every result is recorded, kOther included, so a reused descriptor number never keeps the kind
  // of an earlier file. A failed open (-1) falls outside the range and is dropped.
  Remember(fd, kind);
  return fd;
}

// A full folder wins over a read-only one. The counted fault is reached only when neither refuses,
// and only for settings files, so refused writes do not advance the write count.
bool WriteRefused(int fd) {
  const Kind kind = KindOfFd(fd);
  if (kind == kOther) return false;
  if (Settings().full && Refused(kind, ENOSPC)) return true;
  if (Settings().readOnly && Refused(kind, EROFS)) return true;
  return kind == kSettings && Fails(kWrite);
}

bool SyncRefused(int fd) {
  const Kind kind = KindOfFd(fd);
  // The folder's own descriptor counts as well, so a sync of the folder after a rename can be
  // chosen as the K-th sync.
  return (kind == kSettings || kind == kFolder) && Fails(kSync);
}

bool RenameRefused(int olddirfd, const char* from, int newdirfd, const char* to) {
  const Kind a = KindOf(olddirfd, from), b = KindOf(newdirfd, to);
  // Either end inside the folder refuses the rename. It is counted once per call when either name
  // is a settings file, as in renaming a temporary settings file over the real one.
  if (Settings().readOnly && (Refused(a, EROFS) || Refused(b, EROFS))) return true;
  return (a == kSettings || b == kSettings) && Fails(kRename);
}

// Runs when the library is unloaded. It calls the next openat and write directly, so its own line
// is never refused or counted, even if the count file lies in the folder. O_APPEND lets several
// runs add a line each.
__attribute__((destructor)) void WriteCounts() {
  const Config& c = Settings();
  if (c.countFile == nullptr) return;
  using OpenAt = int (*)(int, const char*, int, ...);
  using Write = ssize_t (*)(int, const void*, size_t);
  int fd = Next<OpenAt>("openat")(AT_FDCWD, c.countFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[128];
  int n = snprintf(line, sizeof line, "write %ld sync %ld rename %ld\n", gCalls[kWrite], gCalls[kSync],
                   gCalls[kRename]);
  if (n > 0) (void)Next<Write>("write")(fd, line, static_cast<size_t>(n));
  close(fd);
}

mode_t ModeOf(int flags, va_list args) {
  // The mode argument exists only with O_CREAT or O_TMPFILE; reading it otherwise would take an
  // argument the caller never passed. It is read as unsigned because a narrower mode_t is promoted
  // in a variadic call.
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

}  // namespace

extern "C" {

// Every open variant funnels into OpenCommon with AT_FDCWD, so relative names resolve from the
// working folder.
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("openat", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("openat64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("openat64", dirfd, path, flags, mode);
}

// Routed through open, so the read-only check and the descriptor's kind apply to creat as well.
int creat(const char* path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }

FILE* fopen(const char* path, const char* how) {
  static auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
  const Kind kind = KindOf(AT_FDCWD, path);
  // Only modes containing w, a or + are refused, so reading an existing file still works in a
  // read-only folder.
  if (Settings().readOnly && strpbrk(how, "wa+") != nullptr && Refused(kind, EROFS)) return nullptr;
  FILE* file = next(path, how);
  // The stream's descriptor is given its kind so that fwrite on it can be classified.
  if (file != nullptr) Remember(fileno(file), kind);
  return file;
}

FILE* fopen64(const char* path, const char* how) { return fopen(path, how); }

int close(int fd) {
  static auto next = Next<int (*)(int)>("close");
  // The kind is forgotten before the real close so that the number, once reused, starts as kOther.
  Remember(fd, kOther);
  return next(fd);
}

int fclose(FILE* file) {
  static auto next = Next<int (*)(FILE*)>("fclose");
  Remember(fileno(file), kOther);
  return next(file);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (WriteRefused(fd)) return -1;
  return next(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (WriteRefused(fd)) return -1;
  return next(fd, bytes, count, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t at) {
  static auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (WriteRefused(fd)) return -1;
  return next(fd, bytes, count, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (WriteRefused(fd)) return -1;
  return next(fd, parts, count);
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* file) {
  static auto next = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  // A refusal returns zero items. The check is made once for each fwrite call, not once per
  // buffered flush.
  if (WriteRefused(fileno(file))) return 0;
  return next(bytes, size, count, file);
}

// fsync and fdatasync share the one sync counter, so K counts both together.
int fsync(int fd) {
  static auto next = Next<int (*)(int)>("fsync");
  if (SyncRefused(fd)) return -1;
  return next(fd);
}

int fdatasync(int fd) {
  static auto next = Next<int (*)(int)>("fdatasync");
  if (SyncRefused(fd)) return -1;
  return next(fd);
}

int rename(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  if (RenameRefused(AT_FDCWD, from, AT_FDCWD, to)) return -1;
  return next(from, to);
}

int renameat(int olddirfd, const char* from, int newdirfd, const char* to) {
  static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  if (RenameRefused(olddirfd, from, newdirfd, to)) return -1;
  return next(olddirfd, from, newdirfd, to);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags) {
  static auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (RenameRefused(olddirfd, from, newdirfd, to)) return -1;
  return next(olddirfd, from, newdirfd, to, flags);
}

int unlink(const char* path) {
  static auto next = Next<int (*)(const char*)>("unlink");
  // Removing the folder itself is refused too, since kFolder is not kOther.
  if (Settings().readOnly && Refused(KindOf(AT_FDCWD, path), EROFS)) return -1;
  return next(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  static auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  if (Settings().readOnly && Refused(KindOf(dirfd, path), EROFS)) return -1;
  return next(dirfd, path, flags);
}

int remove(const char* path) {
  static auto next = Next<int (*)(const char*)>("remove");
  if (Settings().readOnly && Refused(KindOf(AT_FDCWD, path), EROFS)) return -1;
  return next(path);
}

int mkdir(const char* path, mode_t mode) {
  static auto next = Next<int (*)(const char*, mode_t)>("mkdir");
  const Kind kind = KindOf(AT_FDCWD, path);
  // Making the folder, or any name under it, is refused under read-only, unlike opening the
  // folder, which OpenCommon lets through.
  if (Settings().readOnly && Refused(kind == kFolder ? kInFolder : kind, EROFS)) return -1;
  return next(path, mode);
}

}  // extern "C"
