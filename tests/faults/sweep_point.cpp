#include "sweep_point.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sim_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kUpdaterTimeoutMs = 240000;  // a run that takes longer hangs
constexpr int kPortTimeoutMs = 10000;
constexpr int kObserveReadings = 3;
constexpr int kLateReplyMs = 1000;  // what a late reply may still take
constexpr int kOtherUser = 65534;   // "nobody"
constexpr int kRootUmask = 077;     // a hardened root's

constexpr int kExitKeptSettingsUnproven = 6;  // morvbsl update: kept files nothing proves this instrument's

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The settings file a run's last lines say it kept, or empty.
std::string KeptFile(const std::string& output) {
  static const std::string kSays = " are kept in \"";
  const size_t at = output.rfind(kSays);
  if (at == std::string::npos) return "";
  const size_t from = at + kSays.size();
  const size_t to = output.find('"', from);
  return to == std::string::npos ? "" : output.substr(from, to - from);
}

int Elapsed(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// One simulated instrument: a morvsim process on a state file, reached
// through a link that stays the same across power cycles.
class Instrument {
 public:
  // port: the link the instrument answers on (its own unless given).
  Instrument(const SweepModel& model, const SweepTools& tools, const std::string& folder, const std::string& tag,
             double rebootScale, int variant, std::string port = "")
      : model_(model),
        tools_(tools),
        base_(folder + "/" + tag),
        port_(port.empty() ? base_ + ".port" : std::move(port)),
        scale_(rebootScale),
        variant_(variant) {}
  ~Instrument() { PowerOff(); }

  const std::string& Port() const { return port_; }
  const std::string& Name() const { return base_; }

  // Power returns with faults configured for this power-on.
  bool PowerOn(const std::vector<std::string>& faults) {
    std::vector<std::string> argv = {tools_.morvsim,  "--type",         std::to_string(model_.type),
                                     "--version",     model_.oldVersion, "--state",
                                     base_ + ".state", "--link",         Port(),
                                     "--transcript",  base_ + ".transcript", "--reboot-scale",
                                     std::to_string(scale_), "--serial", SerialNumber()};
    for (const auto& [key, value] : model_.settings) {
      argv.push_back("--set");
      argv.push_back(key + "=" + Varied(value));
    }
    argv.insert(argv.end(), faults.begin(), faults.end());
    const std::string out = base_ + ".sim.out";
    const size_t before = ReadFile(out).size();
    sim_ = std::make_unique<ChildProcess>();
    if (!sim_->Start(argv, {}, out)) return false;
    const auto start = Clock::now();
    while (Elapsed(start) < kPortTimeoutMs) {
      const std::string said = ReadFile(out);
      if (said.size() > before && said.find('\n', before) != std::string::npos && FileExists(Port())) return true;
      if (!sim_->Running()) return false;
      Sleep(10);
    }
    return false;
  }
  // Off as a user switches it off (or the battery is pulled: the state is always saved).
  void PowerOff() {
    if (sim_ && sim_->Running()) {
      sim_->Signal(SIGTERM);
      sim_->Wait(5000);
    }
  }
  // A death fault struck (or it ended otherwise).
  bool Dead() const { return sim_ && !sim_->Running(); }
  void MendLine() const {
    if (sim_) sim_->Signal(SIGUSR1);
  }

  // The owner sets a setting at the instrument's shell.
  bool Set(const std::string& key, const std::string& value) const {
    try {
      SimClient client(Port(), 9600);
      client.ReadFor(20);
      if (model_.login) client.Value("login *7302");
      const size_t blank = key.find(' ');
      const std::string option = blank == std::string::npos ? key : key.substr(0, blank) + key.substr(blank);
      return client.Command("set -" + option + " " + value).find("ERROR") == std::string::npos;
    } catch (const std::exception&) {
      return false;
    }
  }

  // What the instrument's own shell reports, as a user would read it.
  Observation Observe(int waitMs) const {
    Observation seen;
    const auto start = Clock::now();
    try {
      SimClient client(Port(), 9600);
      client.SetReplyTimeout(400);
      do {
        client.ReadFor(20);  // whatever was left on the line
        std::string identity = client.Value("get -ver");
        if (identity != SimClient::kNoAnswer && identity.find("ERROR") == std::string::npos && !identity.empty()) {
          seen.answered = true;
          seen.identity = identity;
          break;
        }
        Sleep(200);
      } while (Elapsed(start) < waitMs);
      if (!seen.answered) return seen;
      if (model_.login) client.Value("login *7302");
      seen.post = client.Value("post");
      // A reply that comes after the client gave up on it (a loaded machine)
      // would be taken for the next one's: the reading is made again whole.
      for (int reading = 0; reading < kObserveReadings; ++reading) {
        bool late = false;
        if (reading > 0) client.ReadFor(kLateReplyMs);
        for (const std::string& key : model_.keys) {
          const size_t blank = key.find(' ');
          const std::string command =
              blank == std::string::npos ? "get -" + key : "get -" + key.substr(0, blank) + key.substr(blank);
          seen.settings[key] = client.Value(command);
          late = late || seen.settings[key] == SimClient::kNoAnswer;
        }
        if (!late) break;
      }
    } catch (const std::exception&) {
      seen.answered = false;
    }
    return seen;
  }

 private:
  // The second instrument of a point carries other values, so that a
  // settings file of the one restored into the other shows.
  std::string Varied(const std::string& value) const {
    if (variant_ == 0) return value;
    return value.size() > 1 && std::isdigit(static_cast<unsigned char>(value.back())) != 0
               ? value.substr(0, value.size() - 1) + std::to_string((value.back() - '0' + 3) % 10)
               : value + "B";
  }
  std::string SerialNumber() const { return variant_ == 0 ? "SW-1001" : "SW-2002"; }

  const SweepModel& model_;
  const SweepTools& tools_;
  std::string base_;
  std::string port_;
  double scale_;
  int variant_;
  std::unique_ptr<ChildProcess> sim_;
};

struct Updater {
  ChildProcess process;
  std::string label;
  std::string logFile;
  Instrument* instrument = nullptr;
};

class PointRun {
 public:
  PointRun(const PointPlan& plan, const SweepTools& tools, const std::string& folder)
      : plan_(plan), tools_(tools), folder_(folder), home_(folder + "/home") {
    result_.plan = &plan;
  }

  PointResult Run();

 private:
  Environment UpdaterEnvironment(bool withFault) const {
    Environment env = {"HOME=" + home_, "XDG_DATA_HOME=" + home_ + "/.local/share",
                       "XDG_CONFIG_HOME=" + home_ + "/.config"};
    if (withFault) {
      env.insert(env.end(), plan_.updaterEnvironment.begin(), plan_.updaterEnvironment.end());
      if (plan_.preloadShim) {
        env.push_back("LD_PRELOAD=" + tools_.shim);
        env.push_back("MORV_SHIM_DIR=" + DataFolder());
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
      }
    }
    return env;
  }
  std::string DataFolder() const { return home_ + "/.local/share/Morvane/MorvBSL"; }
  std::string SettingsFile() const { return DataFolder() + "/" + plan_.model->displayName + ".settings.txt"; }

  // firmware: a file to send in repair mode instead of the model's image;
  // settingsFile: the kept file a user names when a run stops to ask.
  bool StartUpdater(Updater* updater, Instrument* instrument, const std::string& label, bool withFault,
                    const std::string& firmware = {}, const std::string& settingsFile = {}, RunAs as = {}) {
    const std::string tag = std::to_string(++updaters_);
    updater->label = label;
    updater->instrument = instrument;
    updater->logFile = folder_ + "/updater" + tag + ".log";
    std::vector<std::string> argv = {tools_.morvbsl, "update", "--port", instrument->Port(), "--yes",
                                     "--log", updater->logFile, "--verbose"};
    if (!firmware.empty()) {
      argv.insert(argv.end(), {"--repair", "--firmware", firmware});
    } else if (plan_.model->firmwareFile != nullptr) {
      argv.insert(argv.end(), {"--repair", "--firmware", tools_.firmwareFolder + "/" + plan_.model->firmwareFile});
    } else if (plan_.repair) {
      argv.push_back("--repair");
    }
    // A user told that kept files can't be matched names the one its own
    // earlier run said it kept.
    if (!settingsFile.empty()) argv.insert(argv.end(), {"--settings-file", settingsFile});
    if (withFault && !plan_.mountedFolder.empty()) argv = InMountedFolder(argv);
    return updater->process.Start(argv, UpdaterEnvironment(withFault), folder_ + "/updater" + tag + ".out", as);
  }

  // An updater of the unprivileged user, on instrument's port by its device
  // (which that user is let use, as a member of the serial ports' group
  // would be), with a home of its own.
  bool StartOtherUser(Updater* updater, Instrument* instrument) {
    namespace fs = std::filesystem;
    const std::string home = folder_ + "/other-home";
    std::error_code failed;
    const std::string device = fs::canonical(instrument->Port(), failed).string();
    if (failed || ::chmod(device.c_str(), 0666) != 0) return false;
    // The way to its home: through the sweep's folders, which it may not list.
    for (const fs::path& folder : {fs::path(folder_).parent_path(), fs::path(folder_)}) {
      fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add, failed);
    }
    if (!fs::create_directory(home, failed) || ::chown(home.c_str(), kOtherUser, kOtherUser) != 0 ||
        ::chmod(home.c_str(), 0700) != 0) {
      return false;
    }
    updater->label = "run 1b (another user)";
    updater->instrument = instrument;
    updater->logFile = home + "/updater.log";
    std::vector<std::string> argv = {tools_.morvbsl, "update", "--port", device, "--yes", "--log", updater->logFile,
                                     "--verbose"};
    if (plan_.model->firmwareFile != nullptr) {
      argv.insert(argv.end(), {"--repair", "--firmware", tools_.firmwareFolder + "/" + plan_.model->firmwareFile});
    }
    const Environment env = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                             "XDG_CONFIG_HOME=" + home + "/.config"};
    return updater->process.Start(argv, env, folder_ + "/updater-other-user.out", RunAs{kOtherUser, -1});
  }

  // argv run with the data folder full (a small tmpfs filled up; what it
  // holds afterwards is copied out to <folder>/disk) or mounted read-only.
  std::vector<std::string> InMountedFolder(const std::vector<std::string>& argv) const {
    static const char* const kFull =
        "set -e; d=\"$1\"; keep=\"$2\"; shift 2; mkdir -p \"$d\"; mount -t tmpfs -o size=64k morv-full \"$d\";"
        " dd if=/dev/zero of=\"$d/.filler\" bs=1k 2>/dev/null || true; set +e; \"$@\"; rc=$?;"
        " rm -f \"$d/.filler\"; mkdir -p \"$keep\"; cp -a \"$d/.\" \"$keep/\"; exit $rc";
    static const char* const kReadOnly =
        "set -e; d=\"$1\"; shift 2; mkdir -p \"$d\"; mount --bind \"$d\" \"$d\";"
        " mount -o remount,bind,ro \"$d\"; exec \"$@\"";
    std::vector<std::string> wrapped = {tools_.unshare, "-rm", "--", "/bin/sh", "-c",
                                        plan_.mountedFolder == "full" ? kFull : kReadOnly, "sh", DataFolder(),
                                        folder_ + "/disk"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
  }

  // Waits until updater reaches moment; false when it ended first.
  static bool Reach(Updater& updater, const Moment& moment) {
    if (!moment.text.empty()) {
      const std::string& file = moment.inLog ? updater.logFile : updater.process.outFile();
      for (;;) {
        if (ReadFile(file).find(moment.text) != std::string::npos) break;
        if (!updater.process.Running()) return false;
        Sleep(5);
      }
    }
    Sleep(moment.delayMs);
    return updater.process.Running();
  }

  // Runs plan_.killedCommand against instrument and kills it killedAfterMs
  // after its first command. False when it could not be set up.
  bool KillCommand(Instrument& instrument) {
    const Environment environment = UpdaterEnvironment(false);
    std::vector<std::string> argv = {tools_.morvbsl, plan_.killedCommand, "--port", instrument.Port()};
    if (plan_.killedCommand == "restore") {
      // It writes back the instrument's own settings, read whole beforehand.
      const std::string kept = folder_ + "/kept.settings.txt";
      ChildProcess reader;
      if (!reader.Start({tools_.morvbsl, "settings", "--port", instrument.Port(), "--out", kept}, environment,
                        folder_ + "/reader.out") ||
          ExitCode(reader.Wait(kUpdaterTimeoutMs)) != 0) {
        return false;
      }
      argv.insert(argv.end(), {"--from", kept});
    }
    const std::string transcript = instrument.Name() + ".transcript";
    const size_t from = ReadFile(transcript).size();
    ChildProcess killed;
    if (!killed.Start(argv, environment, folder_ + "/killed.out")) return false;
    // Its first command: a line heard that is more than a bare line end.
    for (size_t heard = std::string::npos; heard == std::string::npos;) {
      const std::string text = ReadFile(transcript);
      for (size_t at = text.find("] -> ", from); at != std::string::npos; at = text.find("] -> ", at + 1)) {
        if (text.compare(at + 5, 2, "\\r") != 0) {
          heard = at;
          break;
        }
      }
      if (!killed.Running()) return false;
      Sleep(1);
    }
    Sleep(plan_.killedAfterMs);
    killed.Signal(SIGKILL);
    const int status = killed.Wait(kUpdaterTimeoutMs);
    result_.runs.push_back({"killed " + plan_.killedCommand, DescribeStatus(status), ExitCode(status),
                            killed.outFile()});
    return true;
  }

  RunRecord Finish(Updater& updater) {
    const int status = updater.process.Wait(kUpdaterTimeoutMs);
    RunRecord record{updater.label, DescribeStatus(status, updater.process.timedOut()), ExitCode(status),
                     updater.process.outFile()};
    if (updater.process.timedOut()) record.exitCode = -2;
    result_.runs.push_back(record);
    return record;
  }

  // Compares an instrument with what it held before; true when all is as it was.
  bool Check(const Instrument& instrument, const Observation& before, bool final) {
    const int waitMs = static_cast<int>(plan_.model->rebootMs * plan_.rebootScale) + 4000;
    const Observation now = instrument.Observe(waitMs);
    bool good = true;
    if (!now.answered || now.identity != plan_.model->newIdentity || now.post != "Code Good!") {
      good = false;
      if (final) {
        result_.unrecoverable = true;
        result_.notes.push_back(instrument.Name() + ": " +
                                (now.answered ? "runs \"" + now.identity + "\", post \"" + now.post + "\""
                                              : std::string("no firmware answers")));
      }
    }
    std::vector<std::string> changed;
    for (const auto& [key, value] : before.settings) {
      if (!now.answered) {
        // Only what held a value counts as lost on an instrument that does not answer.
        if (!value.empty()) changed.push_back(key + ": '" + value + "' -> (no answer)");
        continue;
      }
      auto found = now.settings.find(key);
      const std::string after = found == now.settings.end() ? "(unread)" : found->second;
      if (after == value) continue;
      // A damaged file's setting may be lost: no run may call that a success.
      if (!plan_.damageFile.empty() && after.empty()) {
        good = false;
        if (final) result_.notes.push_back("lost with the damaged file: " + key);
        continue;
      }
      changed.push_back(key + ": '" + value + "' -> '" + after + "'");
    }
    good = good && changed.empty();
    if (final) {
      const std::string who = instruments_.size() > 1 ? instrument.Name().substr(folder_.size() + 1) + " " : "";
      for (const std::string& change : changed) result_.changed.push_back(who + change);
    }
    return good;
  }

  PointResult Fail(const std::string& why) {
    result_.setupError = why;
    return result_;
  }

  PointResult RunSharedFolder();
  std::string TwoOnOnePort(std::vector<Observation>* before);
  PointResult RunSwapInRestart();
  void DamageSettingsFile(const std::string& path);
  // Runs the updater on instrument until it says success, as a user would
  // (at most runs times); settingsFile answers a stop that names kept files.
  bool RunAgain(Instrument& instrument, int firstRun, int runs, const std::string& settingsFile);
  PointResult RunWithBadFirmware();
  bool WriteBadFirmware(std::string* path) const;

  const PointPlan& plan_;
  const SweepTools& tools_;
  std::string folder_, home_;
  PointResult result_;
  int updaters_ = 0;
  std::vector<std::unique_ptr<Instrument>> instruments_;
};

// The model's own firmware file (the built-in image's source for a model
// without one), changed as the plan says, under the same name in the point's
// folder.
bool PointRun::WriteBadFirmware(std::string* path) const {
  const SweepModel& m = *plan_.model;
  std::string name = m.firmwareFile != nullptr ? m.firmwareFile : "";
  if (name.empty()) {
    name = m.newIdentity;  // "LB60 2.00" comes from "LB60 2-00.txt"
    std::replace(name.begin(), name.end(), '.', '-');
    name += ".txt";
  }
  const std::string proper = ReadFile(tools_.firmwareFolder + "/" + name);
  std::vector<std::string> lines;
  std::istringstream in(proper);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() < 20) return false;
  const std::string& fault = plan_.badFirmware;
  if (fault == "garbled byte") {
    lines[5].replace(0, 2, "G0");
  } else if (fault == "short line") {
    lines[5].erase(0, 3);
  } else if (fault == "overlapping sections") {
    // The first section's start again, with other bytes.
    std::string again = lines[0] + "\n" + lines[1];
    std::replace(again.begin() + static_cast<long>(lines[0].size()), again.end(), '0', '1');
    lines.insert(lines.end() - 1, again);
  } else if (fault == "another model's firmware") {
    const std::string other = ReadFile(tools_.firmwareFolder + "/TQ 2-00.txt");
    if (other.empty()) return false;
    lines = {other.substr(0, other.size() - 1)};
  } else {
    return false;
  }
  std::filesystem::create_directories(folder_ + "/firmware");
  *path = folder_ + "/firmware/" + name;
  std::ofstream out(*path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\n";
  return static_cast<bool>(out.flush());
}

// A malformed firmware file given to a healthy instrument, or to one an
// interrupted run left in its loader: refused before anything is erased, the
// instrument as it was; then the user runs the update with the right image.
PointResult PointRun::RunWithBadFirmware() {
  instruments_.push_back(std::make_unique<Instrument>(*plan_.model, tools_, folder_, "a", plan_.rebootScale, 0));
  Instrument& instrument = *instruments_[0];
  std::string badFile;
  if (!WriteBadFirmware(&badFile)) return Fail("the malformed firmware file could not be made");
  if (!instrument.PowerOn({})) return Fail("the simulator did not start");
  const Observation before = instrument.Observe(3000);
  if (!before.answered || before.settings.size() != plan_.model->keys.size()) {
    return Fail("the instrument did not report its settings before the update");
  }
  instrument.PowerOff();

  if (plan_.leftInLoader) {
    if (!instrument.PowerOn({"--die-at", "erase:2"})) return Fail("the simulator did not start with the fault");
    Updater cut;
    if (!StartUpdater(&cut, &instrument, "run 1 (cut at the erase)", false)) return Fail("the updater did not start");
    Finish(cut);
    if (!instrument.Dead()) return Fail("the cut at the erase did not strike");
    if (!instrument.PowerOn({})) return Fail("the simulator did not power on again");
  } else if (!instrument.PowerOn({})) {
    return Fail("the simulator did not start");
  }

  Updater refused;
  if (!StartUpdater(&refused, &instrument, "run with the malformed file", false, badFile)) {
    return Fail("the updater did not start");
  }
  const RunRecord record = Finish(refused);
  if (record.exitCode == 0) {
    ++result_.falseSuccesses;
    result_.notes.push_back("the malformed file was taken");
  }
  const std::string log = ReadFile(refused.logFile);
  if (log.find("BSLEraseINFO") != std::string::npos || log.find("BSLEraseFlash") != std::string::npos) {
    result_.touchedByRefusedFile = true;
    result_.notes.push_back("the run with the malformed file erased the instrument");
  }
  if (!plan_.leftInLoader) {
    // Still the old firmware, its settings as they were.
    const std::string identity = plan_.model->newIdentity;
    const std::string old = identity.substr(0, identity.find(' ')) + " " + plan_.model->oldVersion;
    const Observation now = instrument.Observe(3000);
    if (!now.answered || now.identity != old || now.post != "Code Good!" || now.settings != before.settings) {
      result_.touchedByRefusedFile = true;
      result_.notes.push_back("after the malformed file the instrument runs \"" + now.identity + "\", post \"" +
                              now.post + "\"" + (now.settings != before.settings ? ", settings changed" : ""));
    }
  }

  Updater right;
  if (!StartUpdater(&right, &instrument, "run with the right image", false)) return Fail("the updater did not start");
  if (Finish(right).exitCode != 0) result_.notes.push_back("the run with the right image did not finish");
  Check(instrument, before, true);
  const bool fileThere = FileExists(SettingsFile());
  if (!result_.changed.empty() && !fileThere) result_.fileGoneWithLoss = true;
  if (result_.changed.empty() && fileThere) result_.fileLeft = true;
  return result_;
}

PointResult PointRun::Run() {
  if (!plan_.sharedFolderOrder.empty()) return RunSharedFolder();
  if (plan_.swapInRestart) return RunSwapInRestart();
  if (!plan_.badFirmware.empty()) return RunWithBadFirmware();
  const bool otherPort = plan_.second == PointPlan::Second::kOtherPort;
  for (int i = 0; i < (otherPort ? 2 : 1); ++i) {
    instruments_.push_back(std::make_unique<Instrument>(*plan_.model, tools_, folder_, i == 0 ? "a" : "b",
                                                        plan_.rebootScale, i));
  }
  result_.instruments = static_cast<int>(instruments_.size());
  // The data folder exists from earlier use (a read-only one is made so by its user).
  std::error_code noFolder;
  std::filesystem::create_directories(DataFolder(), noFolder);

  // What each instrument holds before anything happens.
  std::vector<Observation> before;
  for (auto& instrument : instruments_) {
    if (!instrument->PowerOn({})) return Fail("the simulator did not start");
    before.push_back(instrument->Observe(3000));
    if (!before.back().answered || before.back().settings.size() != plan_.model->keys.size()) {
      return Fail("the instrument did not report its settings before the update");
    }
    instrument->PowerOff();
  }
  Instrument& first = *instruments_[0];
  if (!first.PowerOn(plan_.simFault)) return Fail("the simulator did not start with the fault");
  if (!plan_.killedCommand.empty() && !KillCommand(first)) {
    return Fail("morvbsl " + plan_.killedCommand + " did not start talking");
  }
  if (otherPort && !instruments_[1]->PowerOn({})) return Fail("the second simulator did not start");

  // The faulty run, and a second updater beside it.
  const bool otherUser = plan_.second == PointPlan::Second::kOtherUser;
  Updater one, two;
  if (!StartUpdater(&one, &first, "run 1", true, {}, {}, otherUser ? RunAs{-1, kRootUmask} : RunAs{})) {
    return Fail("the updater did not start");
  }
  bool secondStarted = false;
  if (plan_.killSignal != 0 && Reach(one, plan_.killAt)) one.process.Signal(plan_.killSignal);
  if (plan_.second != PointPlan::Second::kNone) {
    Reach(one, plan_.secondAt);  // at the end of the first run when it ended before the moment
    Instrument* target = otherPort ? instruments_[1].get() : &first;
    secondStarted = otherUser ? StartOtherUser(&two, target)
                              : StartUpdater(&two, target, "run 1b (second updater)", false);
    if (otherUser && !secondStarted) return Fail("the other user's updater could not be set up");
  }
  // Whether the other user's run spoke to the instrument (it got as far as
  // reading its settings) while the first run held its locks: still running,
  // and not yet through.
  bool spokeBeside = false;
  while (otherUser && secondStarted && plan_.secondAt.locksHeld && (one.process.Running() || two.process.Running())) {
    const bool spoke = ReadFile(two.process.outFile()).find("Saving settings for this") != std::string::npos;
    const bool firstHolds =
        one.process.Running() && ReadFile(one.process.outFile()).find("Successfully updated") == std::string::npos;
    spokeBeside = spokeBeside || (spoke && firstHolds);
    Sleep(5);
  }
  std::vector<std::pair<RunRecord, Instrument*>> phase = {{Finish(one), &first}};
  if (plan_.mountedFolder == "full") {
    // The user frees some space: what the run left on the full disk stays.
    std::error_code ignored;
    std::filesystem::copy(folder_ + "/disk", DataFolder(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ignored);
  }
  if (secondStarted) phase.push_back({Finish(two), two.instrument});
  if (otherUser) {
    // It must really have tried, on a port it may use: one that can't run the
    // program or open the port proves nothing.
    const std::string said = ReadFile(two.process.outFile());
    if (said.find("Updating the ") == std::string::npos || said.find("no permission to use it") != std::string::npos) {
      return Fail("the other user's updater could not try (" + phase[1].first.status + ")");
    }
    // Started while the first run held its locks, it must not touch the
    // instrument, and the first run ends as if it had been alone.
    if (plan_.secondAt.locksHeld && (spokeBeside || phase[0].first.exitCode != 0)) {
      result_.otherUserGotIn = true;
      result_.notes.push_back("run 1: " + phase[0].first.status + ", the other user's run: " + phase[1].first.status +
                              (spokeBeside ? ", after reading the instrument's settings while run 1 held its locks" : ""));
    }
  }

  const std::string keptByRunOne = KeptFile(ReadFile(phase[0].first.outFile));
  if (!plan_.damageFile.empty()) DamageSettingsFile(keptByRunOne.empty() ? SettingsFile() : keptByRunOne);
  if (!plan_.ownerChanges.empty()) {
    for (const auto& [key, value] : plan_.ownerChanges) {
      if (!first.Set(key, value)) return Fail("the owner could not set " + key);
      before[0].settings[key] = value;
    }
  }

  const bool cut = first.Dead();
  if (!plan_.simFault.empty() && !plan_.lineNoise && !plan_.switchedOff && plan_.killedCommand.empty() && !cut &&
      phase[0].first.exitCode == 0) {
    result_.skipped = true;  // the fault's moment never came
  }

  // Each instrument: a run that said success is checked at once; otherwise
  // the user power-cycles what is off and runs again.
  for (size_t i = 0; i < instruments_.size(); ++i) {
    Instrument& instrument = *instruments_[i];
    bool succeeded = false;
    for (auto& [record, target] : phase) {
      if (target != &instrument || record.exitCode != 0) continue;
      succeeded = true;
      // The check asks the instrument over the line: not through the noise,
      // nor past a refusal.
      if (plan_.lineNoise) instrument.MendLine();
      if (plan_.switchedOff) {
        instrument.PowerOff();
        if (!instrument.PowerOn({})) return Fail("the simulator did not power on again");
      }
      if (!Check(instrument, before[i], false)) {
        ++result_.falseSuccesses;
        result_.notes.push_back(record.label + " said success while something was lost");
      }
    }
    int allowedRuns = plan_.secondCut.empty() ? 2 : 3;
    if (!plan_.damageFile.empty()) ++allowedRuns;  // a run that restored all it could says so, and the user tries once more
    for (int run = 2; !succeeded && run <= allowedRuns; ++run) {
      if (plan_.switchedOff && run == 2) instrument.PowerOff();
      if (instrument.Dead()) {
        const bool cutAgain = run == 2 && !plan_.secondCut.empty();
        if (!instrument.PowerOn(cutAgain ? plan_.secondCut : std::vector<std::string>{})) {
          return Fail("the simulator did not power on again");
        }
        result_.notes.push_back(instrument.Name().substr(folder_.size() + 1) + " power-cycled before run " +
                                std::to_string(run));
      } else if (plan_.lineNoise) {
        instrument.MendLine();
      }
      // A user starts again a moment later: an instrument restarting when the
      // updater stopped has come up by then.
      Sleep(static_cast<int>(plan_.model->rebootMs * plan_.rebootScale));
      Updater again;
      const bool named = !result_.runs.empty() && result_.runs.back().exitCode == kExitKeptSettingsUnproven;
      if (!StartUpdater(&again, &instrument, "run " + std::to_string(run), false, {}, named ? keptByRunOne : "")) {
        return Fail("the updater did not start");
      }
      const RunRecord record = Finish(again);
      if (record.exitCode == kExitKeptSettingsUnproven) ++allowedRuns;  // nothing changed: the user names the file
      if (record.exitCode == 0) {
        succeeded = true;
        if (!Check(instrument, before[i], false)) {
          ++result_.falseSuccesses;
          result_.notes.push_back(record.label + " said success while something was lost");
        }
      }
    }
    if (!succeeded && instrument.Dead()) {
      instrument.PowerOn({});
      result_.notes.push_back(instrument.Name().substr(folder_.size() + 1) + " power-cycled for the check");
    }
    Check(instrument, before[i], true);
  }
  const bool fileThere = FileExists(SettingsFile());
  if (!result_.changed.empty() && !fileThere) result_.fileGoneWithLoss = true;
  if (result_.changed.empty() && fileThere) result_.fileLeft = true;
  return result_;
}

void PointRun::DamageSettingsFile(const std::string& path) {
  std::string text = ReadFile(path);
  const std::string key = "\n" + std::string(plan_.model->type == 8 ? "location" : "config") + "=\"";
  const size_t at = text.find(key);
  if (at == std::string::npos) return;
  const size_t value = at + key.size();
  if (plan_.damageFile == "cut") {
    text.resize(std::min(text.size(), value + 4));
  } else if (plan_.damageFile == "escape") {
    text.insert(value + 1, "\x1b");
  } else {
    text.erase(at + 1, text.find('\n', value) - at);
  }
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  result_.notes.push_back("settings file damaged: " + plan_.damageFile);
}

bool PointRun::RunAgain(Instrument& instrument, int firstRun, int runs, const std::string& settingsFile) {
  bool named = false;
  for (int run = firstRun; run < firstRun + runs; ++run) {
    if (instrument.Dead() && !instrument.PowerOn({})) return false;
    Sleep(static_cast<int>(plan_.model->rebootMs * plan_.rebootScale));
    Updater again;
    const std::string label = instrument.Name().substr(folder_.size() + 1) + " run " + std::to_string(run);
    if (!StartUpdater(&again, &instrument, label, false, {}, named ? settingsFile : "")) return false;
    const RunRecord record = Finish(again);
    if (record.exitCode == 0) return true;
    named = record.exitCode == kExitKeptSettingsUnproven;
    if (named) ++runs;
  }
  return false;
}

// Two instruments of the model behind one port, each read before anything
// happens; empty, or what went wrong.
std::string PointRun::TwoOnOnePort(std::vector<Observation>* before) {
  const std::string port = folder_ + "/shared.port";
  for (int i = 0; i < 2; ++i) {
    instruments_.push_back(std::make_unique<Instrument>(*plan_.model, tools_, folder_, i == 0 ? "a" : "b",
                                                        plan_.rebootScale, i, port));
  }
  result_.instruments = 2;
  for (auto& instrument : instruments_) {
    if (!instrument->PowerOn({})) return "the simulator did not start";
    before->push_back(instrument->Observe(3000));
    if (!before->back().answered) return "the instrument did not report its settings before the update";
    instrument->PowerOff();
  }
  return "";
}

// Two instruments behind one port share the data folder; each is cut in its
// own run; the user then runs each again, in the order given, and names the
// kept file its own run reported when asked.
PointResult PointRun::RunSharedFolder() {
  std::vector<Observation> before;
  if (const std::string failed = TwoOnOnePort(&before); !failed.empty()) return Fail(failed);
  std::vector<std::string> kept(2);
  for (size_t i = 0; i < 2; ++i) {
    Instrument& instrument = *instruments_[i];
    if (!instrument.PowerOn(plan_.simFault)) return Fail("the simulator did not start with the fault");
    Updater one;
    if (!StartUpdater(&one, &instrument, std::string(i == 0 ? "a" : "b") + " run 1", false)) {
      return Fail("the updater did not start");
    }
    const RunRecord record = Finish(one);
    kept[i] = KeptFile(ReadFile(record.outFile));
    if (record.exitCode == 0 && !Check(instrument, before[i], false)) ++result_.falseSuccesses;
    instrument.PowerOff();
  }
  for (char which : plan_.sharedFolderOrder) {
    const size_t i = which == 'a' ? 0 : 1;
    Instrument& instrument = *instruments_[i];
    if (!instrument.PowerOn({})) return Fail("the simulator did not power on again");
    if (RunAgain(instrument, 2, 2, kept[i]) && !Check(instrument, before[i], false)) {
      ++result_.falseSuccesses;
      result_.notes.push_back(instrument.Name().substr(folder_.size() + 1) + " said success while something was lost");
    }
    Check(instrument, before[i], true);
    instrument.PowerOff();
  }
  return result_;
}

// Another instrument of the model answers on the port once the first one's
// flash is written: it must get nothing of the first one's (its settings and
// firmware stay), and the first one finishes when the user plugs it back.
PointResult PointRun::RunSwapInRestart() {
  std::vector<Observation> before;
  if (const std::string failed = TwoOnOnePort(&before); !failed.empty()) return Fail(failed);
  Instrument& first = *instruments_[0];
  Instrument& other = *instruments_[1];
  if (!first.PowerOn({})) return Fail("the simulator did not start");
  Updater one;
  if (!StartUpdater(&one, &first, "a run 1", false)) return Fail("the updater did not start");
  if (!Reach(one, {"Reboot time set to", true, 0, "reboot wait"})) return Fail("the run ended before its restart");
  first.PowerOff();
  if (!other.PowerOn({})) return Fail("the other simulator did not start");
  const RunRecord record = Finish(one);
  if (record.exitCode == 0) {
    ++result_.falseSuccesses;
    result_.notes.push_back("run 1 said success with another instrument on the port");
  }
  const Observation seen = other.Observe(3000);
  if (seen.identity != before[1].identity) {
    result_.changed.push_back("b firmware: '" + before[1].identity + "' -> '" + seen.identity + "'");
  }
  for (const auto& [key, value] : before[1].settings) {
    auto found = seen.settings.find(key);
    if (found == seen.settings.end() || found->second != value) {
      result_.changed.push_back("b " + key + ": '" + value + "' -> '" +
                                (found == seen.settings.end() ? "(unread)" : found->second) + "'");
    }
  }
  other.PowerOff();
  if (!first.PowerOn({})) return Fail("the simulator did not power on again");
  if (RunAgain(first, 2, 2, KeptFile(ReadFile(record.outFile))) && !Check(first, before[0], false)) {
    ++result_.falseSuccesses;
  }
  Check(first, before[0], true);
  return result_;
}

}  // namespace

std::string FindUnshare() {
  for (const char* path : {"/usr/bin/unshare", "/bin/unshare"}) {
    if (!FileExists(path)) continue;
    ChildProcess probe;
    if (!probe.Start({path, "-rm", "--", "/bin/sh", "-c", "mount -t tmpfs morv-probe /mnt"}, {}, "/dev/null")) continue;
    const int status = probe.Wait(10000);
    if (ExitCode(status) == 0) return path;
  }
  return "";
}

PointResult RunPoint(const PointPlan& plan, const SweepTools& tools, const std::string& folder) {
  const auto start = Clock::now();
  const char* cannot = nullptr;
  if (!plan.mountedFolder.empty() && tools.unshare.empty()) cannot = "no mount namespace to be had (unshare -rm)";
  if (plan.second == PointPlan::Second::kOtherUser && ::geteuid() != 0) cannot = "only root can run as another user";
  if (cannot != nullptr) {
    PointResult skipped;
    skipped.plan = &plan;
    skipped.skipped = true;
    skipped.notes.push_back(cannot);
    return skipped;
  }
  PointRun run(plan, tools, folder);
  PointResult result = run.Run();
  result.seconds = Elapsed(start) / 1000.0;
  return result;
}

int CountLoaderFrames(const SweepModel& model, const SweepTools& tools, const std::string& folder) {
  PointPlan clean;
  clean.name = std::string(model.key) + " calibration";
  clean.model = &model;
  PointResult result = RunPoint(clean, tools, folder);
  if (result.Failed() || result.runs.empty() || result.runs[0].exitCode != 0) {
    std::fprintf(stderr, "clean update of the %s: %s%s%s\n", model.key, result.setupError.c_str(),
                 result.unrecoverable ? " unrecoverable" : "", result.changed.empty() ? "" : " settings changed:");
    for (const std::string& change : result.changed) std::fprintf(stderr, "  %s\n", change.c_str());
    for (const std::string& note : result.notes) std::fprintf(stderr, "  %s\n", note.c_str());
    return -1;
  }
  // Frames end in ".XXXX" and a CR; they are heard while the loader listens.
  const std::string transcript = ReadFile(folder + "/a.transcript");
  const size_t from = transcript.find("the shell hands over to the loader");
  const size_t to = transcript.find("** restarting", from);
  if (from == std::string::npos || to == std::string::npos) return -1;
  int frames = 0;
  std::istringstream lines(transcript.substr(from, to - from));
  for (std::string line; std::getline(lines, line);) {
    const size_t heard = line.find("] -> ");
    if (heard == std::string::npos || line.size() < heard + 5 + 7) continue;
    const char letter = line[heard + 5];
    const std::string tail = line.substr(line.size() - 7);  // the transcript escapes the CR as "\\r"
    const bool sum = tail[0] == '.' && std::all_of(tail.begin() + 1, tail.begin() + 5, [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if ((std::isalpha(static_cast<unsigned char>(letter)) != 0 || letter == '@') && sum && tail.substr(5) == "\\r") {
      ++frames;
    }
  }
  return frames;
}
