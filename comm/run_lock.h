// A run's claim on something that two updates must never share (a model's
// settings file, a serial port), held across processes from the start of a
// run to its end, across every close and reopen of the port in between.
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

  // Takes the advisory lock of lockFile (created when missing) without
  // waiting: 1, kRunLockHeld when another run (in this or another process)
  // holds it, or a system status.
  int32_t Take(const std::string& lockFile);
  // Removes the lock file and drops the lock.
  void Release();
  bool Held() const { return handle_ != kNoLock; }

 private:
  static constexpr intptr_t kNoLock = -1;
  intptr_t handle_ = kNoLock;  // a descriptor or a Windows handle
  std::string path_;
};

// The lock file that stands for the serial port called name: the same file
// for every name of one device node (links included), in a folder every user
// shares. Empty when the port does not exist (its open fails anyway).
std::string PortLockFile(const char* name);
