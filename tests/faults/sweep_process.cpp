/*
 * Starts and supervises the sweep's child processes. Start merges the environment, opens the
 * output file and /dev/null in the parent, and forks. The child redirects stdin, stdout and
 * stderr, clears its signal mask, may change umask, groups and user, and then execs. Running reaps
 * with WNOHANG and stores the wait status once; Wait polls it until a deadline and then kills and
 * reaps. Signal only reaches a child that has not been reaped. A status_ of -1 means not yet
 * ended, and the free functions turn a raw wait status into text or a shell-style exit code.
 */
#include "sweep_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "terminal_signals.h"

extern char** environ;

namespace {
// The sweep's environment with the assignments laid over it.
std::vector<std::string> Merged(const Environment& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The key keeps its '=' so that a change HOME=/x replaces HOME=... but not HOMEDIR=...;
    // replaced entries are dropped and all changes are appended at the end.
    const std::string key = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || change.rfind(key, 0) == 0;
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), changes.begin(), changes.end());
  return result;
}

// The pointers point into texts, so texts must outlive them and must not be resized; the trailing
// null ends the array as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}
}  // namespace

// A child that is still running is killed and reaped here, waiting at most 5 s, so no zombie
// outlives the object.
ChildProcess::~ChildProcess() {
  if (Running()) {
    Signal(SIGKILL);
    Wait(5000);
  }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& environment,
                         const std::string& outFile, RunAs as) {
  // The state is reset so one object can be started again after an earlier child has been reaped.
  outFile_ = outFile;
  status_ = -1;
  timedOut_ = false;
  std::vector<std::string> args = argv, env = Merged(environment);
  std::vector<char*> argp = Pointers(args), envp = Pointers(env);
  // Everything the child needs is prepared before the fork: the sweep has threads.
  const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // O_CLOEXEC keeps these descriptors out of the exec'd program, except the copies dup2 places on
  // 0, 1 and 2, which do not carry the flag.
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // If either open fails, the one that succeeded is closed and nothing is forked.
  if (out < 0 || in < 0) {
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    return false;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // The child inherits the parent's blocked signals, so the mask is emptied before exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    DefaultStopSignals();  // or the SIGINT points would be vacuous
    if (as.umask >= 0) ::umask(static_cast<mode_t>(as.umask));
    // Groups are dropped first, then the gid and finally the uid, because after setresuid the
    // process could no longer change its groups. Exit 126 marks a failed identity change,
    // distinguishing it from 127, a failed exec.
    if (as.uid >= 0) {
      const auto id = static_cast<uid_t>(as.uid);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) ::_exit(126);
    }
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(in);
  // A failed fork leaves pid_ at -1 and returns false; the parent has closed its copies of both
  // descriptors either way.
  return pid_ > 0;
}

// Once a status has been stored, status_ is no longer -1, so the child is never waited for twice.
bool ChildProcess::Running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

// The status is polled every 10 ms. Past the deadline the child gets SIGKILL and a blocking
// waitpid, and timedOut_ is set. A child that was never started returns -1 at once.
int ChildProcess::Wait(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      Signal(SIGKILL);
      timedOut_ = true;
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = status;
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

// The guard keeps a reaped child's pid, which may since have been reused, from being signalled.
void ChildProcess::Signal(int signal) const {
  if (pid_ > 0 && status_ == -1) ::kill(pid_, signal);
}

// The timeout is tested first because a killed child's status would otherwise read "SIGKILL". An
// exit with code 3 gives "exit 3".
std::string DescribeStatus(int waitStatus, bool timedOut) {
  if (timedOut) return "hang";
  if (waitStatus < 0) return "not run";
  if (WIFEXITED(waitStatus)) return "exit " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return std::string("SIG") + sigabbrev_np(WTERMSIG(waitStatus));
  return "status " + std::to_string(waitStatus);
}

// For example, death by SIGKILL (9) gives 137.
int ExitCode(int waitStatus) {
  if (waitStatus < 0) return -1;
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return 128 + WTERMSIG(waitStatus);
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// stat follows symbolic links, so a dangling link counts as absent.
bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}
