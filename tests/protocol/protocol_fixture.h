// Shared pieces of the protocol tests: a diagnostic log in a private
// temporary folder, and a comm object with its port open on a scripted far end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comm_session.h"
#include "morv_log.h"
#include "scripted_instrument.h"

class TempLog {
 public:
  TempLog() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "morvproto-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';  // parameterised test names hold slashes
    }
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "test.errors.txt").string();
    log_ = ErrorLogOpen(path_.c_str(), LOG_VERBOSE, true);
  }
  ~TempLog() {
    ErrorLogClose(log_);
    std::filesystem::remove_all(dir_);
  }
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;

  MorvLog* log() const { return log_; }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
  MorvLog* log_ = nullptr;
};

// A comm object whose port is open on the far end, without a login: the
// test sets the logger identity the command under test depends on.
class OpenComm {
 public:
  explicit OpenComm(const ScriptedInstrument& far, uint32_t tries = 3) : comm_(log_.log()) {
    comm_.tries = tries;
    EXPECT_EQ(DSOpen(&comm_, far.PortPath().c_str(), 9600), 1);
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
