// Child processes of the sweep: the simulator and the updater, each with its
// output in a file of the point's folder, so a watcher can look for a step's
// line while the process runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// KEY=VALUE assignments laid over the sweep's own environment.
using Environment = std::vector<std::string>;

// Who a child runs as: the sweep's own user and umask unless set (another
// user only when the sweep runs as root).
struct RunAs {
  int uid = -1;  // its group is the same number
  int umask = -1;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with stdin from /dev/null and stdout + stderr into outFile
  // (opened by the sweep, so another user needs no access to it).
  bool Start(const std::vector<std::string>& argv, const Environment& environment, const std::string& outFile,
             RunAs as = {});
  bool Running();  // reaps it when it has ended
  // Waits for the end (at most timeoutMs, then SIGKILL); the wait status.
  int Wait(int timeoutMs);
  void Signal(int signal) const;
  pid_t pid() const { return pid_; }
  // The raw wait status, once ended; -1 before.
  int waitStatus() const { return status_; }
  bool timedOut() const { return timedOut_; }
  const std::string& outFile() const { return outFile_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool timedOut_ = false;
  std::string outFile_;
};

// "exit 3", "SIGKILL", "hang" (killed by the sweep after its time-out).
std::string DescribeStatus(int waitStatus, bool timedOut = false);
// The exit code of a normal end, or 128 + signal.
int ExitCode(int waitStatus);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
