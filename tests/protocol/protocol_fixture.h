// Shared pieces of the protocol tests: a diagnostic log in a private
// temporary folder, and a comm object with its port open on a far end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comm_session.h"
#include "far_end.h"
#include "morv_log.h"
#include "temp_folder.h"

// A diagnostic log in a private folder.
class TempLog {
 public:
  TempLog() : log_(ErrorLogOpen(folder_.Path("test.errors.txt").c_str(), LOG_VERBOSE, true)) {}
  ~TempLog() { ErrorLogClose(log_); }
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;

  MorvLog* log() const { return log_; }
  std::string Contents() const { return folder_.Read("test.errors.txt"); }

 private:
  TempFolder folder_;
  MorvLog* log_ = nullptr;
};

// A comm object whose port is open on the far end, without a login: the
// test sets the logger identity the command under test depends on.
class OpenComm {
 public:
  explicit OpenComm(const FarEnd& far, uint32_t tries = 3) : comm_(log_.log()) {
    comm_.tries = tries;
    far.Lend(&comm_);
    EXPECT_EQ(DSOpen(&comm_, far.port().c_str(), 9600), 1);
  }
  MorvComm* operator->() { return &comm_; }
  MorvComm* get() { return &comm_; }
  std::string Log() const { return log_.Contents(); }

  // A logger of current firmware of the given class and version.
  void LoggedIn(uint8_t loggerClass, int32_t version, uint32_t capabilities) {
    comm_.logger.loggerClass = loggerClass;
    comm_.logger.version = version;
    comm_.logger.newFirmware = 1;
    comm_.logger.capabilityMask = capabilities;
  }

 private:
  TempLog log_;
  MorvComm comm_;
};
