// Runs the morvbsl program as a child and collects what it printed.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_folder.h"
#include "terminal_signals.h"

struct ProgramRun {
  int exitStatus;
  std::string output;  // stdout and stderr
};

// The simulated instruments of the update tests restart in this share of
// their model's reboot time; kShortRestart makes the tests' build of morvbsl
// (their MORVBSL_PROGRAM) wait as long. The program itself
// (MORVBSL_SHIPPED_PROGRAM) always waits the whole time.
constexpr double kSimRebootScale = 0.05;
constexpr const char* kShortRestart = "MORVBSL_TEST_RESTART_SCALE=0.05";

// program: the path of a build of morvbsl.
// environment: assignments put before the program, e.g. "HOME=/tmp/x".
// withErrors: the output holds stderr too (else stdout alone).
inline ProgramRun RunProgram(const std::string& program, const std::string& arguments,
                             const std::string& environment = "", bool withErrors = true) {
  const std::string command =
      environment + " '" + program + "' " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
  ProgramRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[256];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
  const int status = ::pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline ProgramRun Morvbsl(const std::string& arguments, const std::string& environment = "", bool withErrors = true) {
  return RunProgram(MORVBSL_PROGRAM, arguments, environment, withErrors);
}

// A line of the identify report: the label padded to the value column.
inline std::string ReportLine(std::string label, const std::string& value) {
  label.resize(21, ' ');
  return label + value;
}

// morvbsl as a child the test can signal: started with environment
// assignments and arguments; Await() reads its output until a text appears.
class MorvbslProcess {
 public:
  MorvbslProcess(const std::string& arguments, const std::string& environment) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      DefaultStopSignals();
      const std::string command =
          "exec env " + environment + " '" + MORVBSL_PROGRAM + "' " + arguments + " < /dev/null";
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~MorvbslProcess() {
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  MorvbslProcess(const MorvbslProcess&) = delete;
  MorvbslProcess& operator=(const MorvbslProcess&) = delete;

  // Reads until text has been printed; false when the program ended first.
  bool Await(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // Reads to the end; the exit status, or 128 + the signal that ended it.
  int Wait() {
    while (ReadSome()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& output() const { return output_; }

 private:
  bool ReadSome() {
    char chunk[512];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool finished_ = false;
  std::string output_;
};
