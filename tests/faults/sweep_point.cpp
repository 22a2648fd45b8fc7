#include "sweep_point.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Elapsed(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// One simulated instrument: a morvsim process on a state file, reached
// through a link that stays the same across power cycles.
class Instrument {
 public:
  Instrument(const SweepModel& model, const SweepTools& tools, const std::string& folder, const std::string& tag,
             double rebootScale, int variant)
      : model_(model), tools_(tools), base_(folder + "/" + tag), scale_(rebootScale), variant_(variant) {}
  ~Instrument() { PowerOff(); }

  const std::string Port() const { return base_ + ".port"; }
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

  bool StartUpdater(Updater* updater, Instrument* instrument, const std::string& label, bool withFault) {
    const std::string tag = std::to_string(++updaters_);
    updater->label = label;
    updater->instrument = instrument;
    updater->logFile = folder_ + "/updater" + tag + ".log";
    std::vector<std::string> argv = {tools_.morvbsl, "update", "--port", instrument->Port(), "--yes",
                                     "--log", updater->logFile, "--verbose"};
    if (plan_.model->firmwareFile != nullptr) {
      argv.insert(argv.end(), {"--repair", "--firmware", tools_.firmwareFolder + "/" + plan_.model->firmwareFile});
    } else if (plan_.repair) {
      argv.push_back("--repair");
    }
    if (withFault && !plan_.mountedFolder.empty()) argv = InMountedFolder(argv);
    return updater->process.Start(argv, UpdaterEnvironment(withFault), folder_ + "/updater" + tag + ".out");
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
      if (after != value) changed.push_back(key + ": '" + value + "' -> '" + after + "'");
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

  const PointPlan& plan_;
  const SweepTools& tools_;
  std::string folder_, home_;
  PointResult result_;
  int updaters_ = 0;
  std::vector<std::unique_ptr<Instrument>> instruments_;
};

PointResult PointRun::Run() {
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
  Updater one, two;
  if (!StartUpdater(&one, &first, "run 1", true)) return Fail("the updater did not start");
  bool secondStarted = false;
  if (plan_.killSignal != 0 && Reach(one, plan_.killAt)) one.process.Signal(plan_.killSignal);
  if (plan_.second != PointPlan::Second::kNone) {
    Reach(one, plan_.secondAt);  // at the end of the first run when it ended before the moment
    Instrument* target = otherPort ? instruments_[1].get() : &first;
    secondStarted = StartUpdater(&two, target, "run 1b (second updater)", false);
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
    const int allowedRuns = plan_.secondCut.empty() ? 2 : 3;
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
      if (!StartUpdater(&again, &instrument, "run " + std::to_string(run), false)) return Fail("the updater did not start");
      const RunRecord record = Finish(again);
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
  if (!plan.mountedFolder.empty() && tools.unshare.empty()) {
    PointResult skipped;
    skipped.plan = &plan;
    skipped.skipped = true;
    skipped.notes.push_back("no mount namespace to be had (unshare -rm)");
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
