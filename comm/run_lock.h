// A run's claim on something that two updates must never share (a model's
// settings file, a serial port), held across processes and users from the
// start of a run to its end, across every close and reopen of the port in
// between. No other user can take, hold or remove a lock of this user:
// a settings file's lock is a file in the user's own data folder, and a
// port's lock is the port itself, which only those the system lets use it
// can open.
#pragma once

#include <cstdint>
#include <string>

#include "morv_status.h"

class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { Release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock file lockFile, created when missing, without waiting: 1,
  // kRunLockHeld when another run (in this or another process) holds it, or a
  // system status. Only a regular file of this user is a lock file: a link, a
  // folder or another user's file there is refused, never followed or used.
  int32_t Take(const std::string& lockFile);
  // Takes the serial port called name (as DSOpen names it) for a run: the port
  // is held open, and the run's own opens of it (DSOpen) use that hold while
  // no other program may open it. 1; 0 when no such port exists (nothing to
  // hold: its open reports that); kRunLockHeld when another program holds or
  // uses the port; kPermissionDenied when this user may not use it; or a
  // system status.
  int32_t TakePort(const char* name);
  // Drops the lock; a lock file goes with it.
  void Release();
  bool Held() const { return handle_ != kNoLock; }

 private:
  static constexpr intptr_t kNoLock = -1;
  intptr_t handle_ = kNoLock;  // a descriptor or a Windows handle
  std::string path_;           // the lock file, empty for a port
};

// What a lock's failing status means, in words for a message: "a symbolic
// link stands there", "the file belongs to another user", the system's words.
std::string RunLockFailureText(int32_t status);

// For the serial port's open of the port called name: a new descriptor (on
// Windows a handle) of this process's run-lock hold on that port, which the
// caller owns and closes; -1 when no run of this process holds the port.
intptr_t DuplicateHeldPort(const char* name);
