// Run locks: one run per settings file and per port, against runs of this
// process, of other processes and of other users, for the whole run.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "morv_serial.h"
#include "pty_pair.h"
#include "run_lock.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUnprivileged = 65534;  // "nobody"
constexpr int32_t kNotRun = 1000;

// What another process does while this one holds or wants a lock: it runs
// act (as the unprivileged user when asked, which only root can become) and
// keeps whatever act took until the object goes.
class OtherProcess {
 public:
  OtherProcess(bool unprivileged, const std::function<int32_t(RunLock&)>& act) {
    int result[2];
    int release[2];
    if (::pipe(result) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(result[0]);
      ::close(release[1]);
      int32_t status = kNotRun;
      if (!unprivileged || (::setgroups(0, nullptr) == 0 && ::setresgid(kUnprivileged, kUnprivileged, kUnprivileged) == 0 &&
                            ::setresuid(kUnprivileged, kUnprivileged, kUnprivileged) == 0)) {
        RunLock lock;
        status = act(lock);
        (void)::write(result[1], &status, sizeof status);
        char nothing = 0;
        (void)::read(release[0], &nothing, 1);  // held until the test lets go
        ::_exit(0);
      }
      (void)::write(result[1], &status, sizeof status);
      ::_exit(1);
    }
    ::close(result[1]);
    ::close(release[0]);
    if (::read(result[0], &status_, sizeof status_) != sizeof status_) status_ = kNotRun;
    ::close(result[0]);
    release_ = release[1];
  }
  ~OtherProcess() {
    ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  int32_t status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int32_t status_ = kNotRun;
};

std::function<int32_t(RunLock&)> TakePort(const std::string& name) {
  return [name](RunLock& lock) { return lock.TakePort(name.c_str()); };
}

std::function<int32_t(RunLock&)> OpenPort(const std::string& name) {
  return [name](RunLock&) {
    MorvSerial port;
    return DSOpen(&port, name.c_str(), 9600);
  };
}

// Sets the process's file creation mask for a scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

}  // namespace

TEST(RunLockTest, OneHolderAtATimeAndTheFileIsThisUsersAlone) {
  TempFolder folder;
  const std::string file = folder.Path("run.lock");
  RunLock first;
  RunLock second;
  {
    Umask everyone(0);
    ASSERT_EQ(first.Take(file), 1);
  }
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(second.Take(file), kRunLockHeld);
  EXPECT_EQ(OtherProcess(false, [&](RunLock& lock) { return lock.Take(file); }).status(), kRunLockHeld)
      << "another process is refused too";
  first.Release();
  EXPECT_FALSE(fs::exists(file)) << "the lock file goes with its run";
  EXPECT_EQ(second.Take(file), 1);
}

// A port is held open by its run, and the run's own opens of it go through
// that hold: every other opener and taker, in this process or another, is
// kept out, also while the run has the port closed (the restart wait).
TEST(RunLockTest, PortIsHeldForTheWholeRunUnderEveryName) {
  PtyPair pty;
  TempFolder folder;
  const std::string link = folder.Path("port-link");
  ASSERT_EQ(::symlink(pty.slavePath().c_str(), link.c_str()), 0);
  RunLock run;
  ASSERT_EQ(run.TakePort(link.c_str()), 1);
  EXPECT_EQ(RunLock().TakePort(pty.slavePath().c_str()), kRunLockHeld) << "one lock for every name";

  MorvSerial port;
  const struct {
    const char* moment;
    std::function<int32_t()> step;
  } moments[] = {
      {"before the first open", [] { return 1; }},
      {"while the port is open", [&] { return DSOpen(&port, pty.slavePath().c_str(), 9600); }},
      {"in the restart wait", [&] { return DSClose(&port); }},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    ASSERT_EQ(m.step(), 1);
    EXPECT_EQ(OtherProcess(false, TakePort(pty.slavePath())).status(), kRunLockHeld);
    EXPECT_EQ(OtherProcess(false, OpenPort(pty.slavePath())).status(), kPortBusy);
  }
  ASSERT_EQ(DSOpen(&port, link.c_str(), 9600), 1) << "the run opens it again";
  DSClose(&port);
  run.Release();
  EXPECT_EQ(OtherProcess(false, TakePort(pty.slavePath())).status(), 1);
  EXPECT_EQ(RunLock().TakePort("morvbsl-no-such-port"), 0) << "nothing to hold; its open says so";
}

// Another local user who may use the port is kept out of a root's run, even
// with root's restrictive umask; one who may not use it can't hold anything
// that keeps root out.
TEST(RunLockTest, AnotherUserCanNeitherSlipInNorBlock) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  PtyPair pty;
  ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0600), 0);
  {
    OtherProcess other(true, TakePort(pty.slavePath()));
    EXPECT_EQ(other.status(), kPermissionDenied);
    EXPECT_EQ(RunLock().TakePort(pty.slavePath().c_str()), 1) << "root's run is not blocked";
  }

  ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0666), 0);  // the other user may use the port
  Umask restrictive(077);
  RunLock run;
  ASSERT_EQ(run.TakePort(pty.slavePath().c_str()), 1);
  EXPECT_EQ(OtherProcess(true, TakePort(pty.slavePath())).status(), kRunLockHeld);
  EXPECT_EQ(OtherProcess(true, OpenPort(pty.slavePath())).status(), kPortBusy);
  run.Release();
  EXPECT_EQ(OtherProcess(true, TakePort(pty.slavePath())).status(), 1) << "the user may use the port now";
}
