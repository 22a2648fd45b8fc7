// fault_sweep: updates simulated instruments while something goes wrong
// (power cuts, kills, line noise, a failing settings file, a second updater),
// lets a user run the update again, and checks that the instrument runs the
// new firmware with every setting it had. See README "The fault sweep".
//
//   fault_sweep [--sample] [--jobs N] [--only TEXT] [--list] [--keep] [--work DIR]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sweep_point.h"

namespace fs = std::filesystem;

// clang-format off
const std::vector<std::string> kHydrova4Keys = {
    "sn", "config", "user 0", "user 1", "user 2", "user 3", "user 4", "user 5",
    "eqn 0", "eqn 1", "eqn 2", "eqn 3", "eqn 4", "eqn 5", "eqn 6", "eqn 7", "eqn 8", "eqn 9",
    "eqn 10", "eqn 11", "eqn 12", "eqn 13", "eqn 14", "eqn 15", "eqn 16", "eqn 17", "eqn 18", "eqn 19", "tadj"};

const std::vector<SweepModel>& SweepModels() {
  static const std::vector<SweepModel> models = {
      {"lb60", 8, "LumiBar LB-60", "1.50", "LB60 2.00", nullptr, false, 7000,
       {{"adccal", "1.0187 -0.0042"}, {"loc", "Plot 17 North"}, {"x", "0.93"}, {"ext", "0.987"}},
       {"adccal", "loc", "x", "ext"}},
      {"hvs4", 15, "Hydrova 4", "1.00", "HVS4 1.05", "HVS4 1-05.txt", true, 4000,
       {{"config", "2417"}, {"user 0", "North field 7"}, {"user 1", "Op J Kell 2"}, {"user 2", "Spare 5"},
        {"eqn 0", "y=1.07*x+0.21"}, {"eqn 3", "y=0.5*x+3"}, {"eqn 4", "y=2*x+1"}, {"tadj", "0.35"}},
       kHydrova4Keys},
      // Settings left blank, the last one read among them.
      {"lb60-blank", 8, "LumiBar LB-60", "1.50", "LB60 2.00", nullptr, false, 7000,
       {{"adccal", "1.0187 -0.0042"}, {"loc", ""}, {"x", "0.93"}, {"ext", ""}}, {"adccal", "loc", "x", "ext"}, false},
      // Lists with a gap: entries after an empty one.
      {"hvs4-gap", 15, "Hydrova 4", "1.00", "HVS4 1.05", "HVS4 1-05.txt", true, 4000,
       {{"user 4", "Spare 5"}, {"eqn 5", "y=0.5*x+3"}, {"eqn 19", "y=2*x+1"}},
       kHydrova4Keys, false},
  };
  return models;
}
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

// The moments of a run at which it is killed or a second updater starts.
std::vector<Moment> RunMoments() {
  return {
      {"", false, 0, "start", false},
      {"Connecting to", false, 150, "connecting"},
      {"Saving settings for this", false, 0, "settings backup"},
      {"Starting the firmware loader", false, 0, "loader start"},
      {"Erasing firmware memory", false, 0, "erase"},
      {"Uploading new firmware code", false, 0, "upload start"},
      {"progress 50%", false, 0, "mid upload"},
      {"Restarting the", false, 0, "vectors"},
      {"Reboot time set to", true, 500, "reboot wait (early)"},
      {"Reboot time set to", true, 3500, "reboot wait (late)"},
      {"Checking new firmware", false, 0, "post"},
      {"Restoring settings", false, 0, "restore"},
      {"Restoring settings", false, 120, "restore (later)"},
      {"Erasing old data", false, 0, "data erase"},
      {"Successfully updated", false, 0, "end", false},
  };
}

PointPlan NewPoint(std::string name, std::string group, const SweepModel* model) {
  PointPlan p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.model = model;
  return p;
}

struct Plan {
  std::vector<PointPlan> points;
  std::map<std::string, int> frames;  // per model key
};

struct FileCounts {
  int writes = 0, syncs = 0, renames = 0;
};

// Every point of the full sweep, in the order of the table in the README.
void AddPoints(Plan& plan, const std::map<std::string, FileCounts>& fileCounts) {
  auto add = [&plan](PointPlan p) { plan.points.push_back(std::move(p)); };
  // A moment in the reboot wait: with the instrument up long before the
  // updater's wait ends, and with it restarting for the model's real time.
  auto addInBothRestarts = [&add](PointPlan p, const Moment& moment) {
    if (!moment.inLog) return add(p);
    PointPlan real = p;
    p.name += " (instrument already up)";
    add(p);
    real.name += " (real restart)";
    real.rebootScale = 1.0;
    add(real);
  };
  for (const SweepModel& m : SweepModels()) {
    const std::string k = m.key;
    add(NewPoint(k + " clean update", "no fault", &m));
    if (!m.everyFault) continue;
    const int frames = plan.frames[k];

    // A power cut after every loader frame; the last few at the real restart time.
    for (int n = 1; n <= frames; ++n) {
      PointPlan p = NewPoint(k + " cut after frame " + std::to_string(n), "power cut after a frame", &m);
      p.simFault = {"--die-after-frame", std::to_string(n)};
      if (n > frames - 3) {
        p.rebootScale = 1.0;
        p.name += " (real restart)";
      }
      add(p);
    }
    // A power cut at every named point.
    for (const std::string at : {"settings-read", "info-erase", "erase:1", "erase:2", "erase:10", "erase:40",
                                 "last-write", "vectors", "reboot"}) {
      for (double scale : {0.05, 1.0}) {
        if (scale == 1.0 && at != "vectors" && at != "reboot") continue;
        PointPlan p = NewPoint(k + " cut at " + at + (scale == 1.0 ? " (real restart)" : ""), "power cut at a named point", &m);
        p.simFault = {"--die-at", at};
        p.rebootScale = scale;
        add(p);
      }
    }
    // A second cut during the recovery run, then a clean third run.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cuts = {
        {{"--die-after-frame", "3"}, "frame 3"},
        {{"--die-after-frame", std::to_string(frames / 2)}, "mid frame"},
        {{"--die-after-frame", std::to_string(frames - 1)}, "frame before last"},
        {{"--die-at", "info-erase"}, "info-erase"},
        {{"--die-at", "vectors"}, "vectors"},
        {{"--die-at", "reboot"}, "reboot"},
    };
    for (size_t a = 0; a < cuts.size(); ++a) {
      for (size_t b = 0; b < cuts.size(); ++b) {
        if ((a + b) % 2 != 0) continue;  // a sample of the pairs
        PointPlan p = NewPoint(k + " cut at " + cuts[a].second + ", again at " + cuts[b].second, "second cut in recovery", &m);
        p.simFault = cuts[a].first;
        p.secondCut = cuts[b].first;
        add(p);
      }
    }
    // The updater killed at every step.
    for (int signal : {SIGKILL, SIGINT}) {
      for (const Moment& moment : RunMoments()) {
        PointPlan p = NewPoint(k + " " + (signal == SIGKILL ? "SIGKILL" : "SIGINT") + " at " + moment.label, "updater killed", &m);
        p.killSignal = signal;
        p.killAt = moment;
        addInBothRestarts(p, moment);
      }
    }
    // Line noise.
    for (const std::string kind : {"drop", "corrupt", "delay"}) {
      for (const std::string rate : {"1e-4", "1e-3", "1e-2"}) {
        for (int seed = 1; seed <= 10; ++seed) {
          PointPlan p = NewPoint(k + " " + kind + " " + rate + " seed " + std::to_string(seed), "line noise", &m);
          p.simFault = {"--" + kind, rate, "--seed", std::to_string(seed)};
          p.lineNoise = true;
          add(p);
        }
      }
    }
    // A command killed in the middle of an exchange at real line speed
    // leaves its answer on the way; the update a user runs next must take
    // every answer for its own command's.
    for (const char* command : {"settings", "restore", "identify"}) {
      for (int ms : {20, 40, 60, 90}) {
        PointPlan p = NewPoint(k + " " + command + " killed " + std::to_string(ms) + " ms in, at line speed",
                               "killed command at line speed", &m);
        p.simFault = {"--line-speed"};
        p.killedCommand = command;
        p.killedAfterMs = ms;
        add(p);
      }
    }
    // A setting the instrument will not give (its shell answers ERROR) until
    // the user switches it off and on: nothing may be erased without it.
    // Repair runs take the user's OK to go on without it.
    if (m.firmwareFile == nullptr) {
      PointPlan p = NewPoint(k + " a setting refused", "setting refused", &m);
      p.simFault = {"--error-command", "get -" + m.keys[1]};
      p.switchedOff = true;
      add(p);
    }
    // A malformed firmware file in repair mode, to a healthy instrument and to
    // one an interrupted run left in its loader.
    if (m.firmwareFile == nullptr) {
      for (const char* fault : {"garbled byte", "short line", "overlapping sections", "another model's firmware"}) {
        for (bool inLoader : {false, true}) {
          PointPlan p = NewPoint(k + " firmware file: " + fault + (inLoader ? " (left in its loader)" : ""),
                                 "malformed firmware file", &m);
          p.badFirmware = fault;
          p.leftInLoader = inLoader;
          add(p);
        }
      }
    }
    // The settings file failing at its k-th write, sync or rename; a full disk; a read-only folder.
    const FileCounts counts = fileCounts.count(k) != 0 ? fileCounts.at(k) : FileCounts{1, 2, 1};
    const std::pair<const char*, int> ops[] = {{"write", counts.writes}, {"sync", counts.syncs}, {"rename", counts.renames}};
    for (const auto& [op, count] : ops) {
      for (int n = 1; n <= count; ++n) {
        for (const char* error : {"EIO", "ENOSPC"}) {
          PointPlan p = NewPoint(k + " settings file " + op + " " + std::to_string(n) + " fails " + error, "settings file fault", &m);
          p.preloadShim = true;
          p.updaterEnvironment = {"MORV_SHIM_FAIL=" + std::string(op) + ":" + std::to_string(n),
                                  "MORV_SHIM_ERRNO=" + std::to_string(std::strcmp(error, "EIO") == 0 ? EIO : ENOSPC)};
          add(p);
        }
      }
    }
    for (bool repair : {false, true}) {
      for (const char* how : {"full disk", "read-only data folder"}) {
        if (repair && m.firmwareFile != nullptr) continue;  // its runs are repair runs already
        PointPlan p = NewPoint(k + " " + how + (repair ? " (repair mode)" : ""), "settings file fault", &m);
        p.preloadShim = true;
        p.repair = repair;
        p.updaterEnvironment = {std::strcmp(how, "full disk") == 0 ? "MORV_SHIM_FULL=1" : "MORV_SHIM_READONLY=1"};
        add(p);
        // The same on a real file system.
        PointPlan mounted = NewPoint(p.name + " (mounted)", p.group, &m);
        mounted.repair = repair;
        mounted.mountedFolder = std::strcmp(how, "full disk") == 0 ? "full" : "read-only";
        add(mounted);
      }
    }
    // Two instruments of the model behind one port and one data folder, both
    // cut in their own runs, run again in either order.
    for (const std::string at : {"erase:2", "info-erase", "vectors", "reboot"}) {
      for (const std::string order : {"ab", "ba"}) {
        PointPlan p = NewPoint(k + " two instruments cut at " + at + ", run again " + order, "shared data folder", &m);
        p.simFault = {"--die-at", at};
        p.sharedFolderOrder = order;
        add(p);
      }
    }
    // A run stopped before any erase leaves a backup; the owner then changes
    // a setting and sets another to 0: the next update must keep both.
    {
      PointPlan p = NewPoint(k + " stale backup, settings changed since", "stale kept file", &m);
      p.simFault = {"--refuse-loader"};
      p.switchedOff = true;
      p.ownerChanges = m.type == 8 ? std::vector<std::pair<std::string, std::string>>{{"loc", "Moved to plot 2"}, {"x", "0"}}
                                   : std::vector<std::pair<std::string, std::string>>{{"user 0", "Moved"}, {"eqn 0", "0"}};
      add(p);
    }
    // The kept file damaged between the cut and the next run.
    for (const std::string damage : {"cut", "escape", "line gone"}) {
      PointPlan p = NewPoint(k + " cut at erase:2, kept file " + damage, "damaged kept file", &m);
      p.simFault = {"--die-at", "erase:2"};
      p.damageFile = damage;
      add(p);
    }
    // Another instrument of the model answers after the restart.
    {
      PointPlan p = NewPoint(k + " another instrument after the restart", "swapped in restart", &m);
      p.swapInRestart = true;
      p.rebootScale = 1.0;
      add(p);
    }
    // A second updater at every moment of a first one's run.
    for (auto where : {PointPlan::Second::kSamePort, PointPlan::Second::kOtherPort}) {
      for (const Moment& moment : RunMoments()) {
        PointPlan p = NewPoint(k + " second updater " + (where == PointPlan::Second::kSamePort ? "on the same port" : "on another port") +
                        " at " + moment.label,
                    "second updater", &m);
        p.second = where;
        p.secondAt = moment;
        addInBothRestarts(p, moment);
      }
    }
    // Another local user's updater on the same port at every moment.
    for (const Moment& moment : RunMoments()) {
      PointPlan p = NewPoint(k + " second updater of another user at " + moment.label, "second local user", &m);
      p.second = PointPlan::Second::kOtherUser;
      p.secondAt = moment;
      addInBothRestarts(p, moment);
    }
  }
}

// A seeded handful of each fault family, for CI.
std::vector<PointPlan> Sample(const std::vector<PointPlan>& all, unsigned seed) {
  const std::map<std::string, int> perGroup = {
      {"no fault", 3}, {"power cut after a frame", 8}, {"power cut at a named point", 4}, {"second cut in recovery", 2},
      {"updater killed", 6},          {"line noise", 6},                 {"settings file fault", 6}, {"setting refused", 1},
      {"second updater", 4}, {"malformed firmware file", 2}, {"shared data folder", 2}, {"stale kept file", 1},
      {"damaged kept file", 2}, {"swapped in restart", 1}, {"second local user", 4},
      {"killed command at line speed", 2}};
  std::vector<const PointPlan*> shuffled;
  for (const PointPlan& p : all) shuffled.push_back(&p);
  std::mt19937 random(seed);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::map<std::string, int> taken;
  std::vector<PointPlan> sample;
  for (const PointPlan* p : shuffled) {
    auto wanted = perGroup.find(p->group);
    if (wanted != perGroup.end() && taken[p->group]++ < wanted->second) sample.push_back(*p);
  }
  return sample;
}

FileCounts CountFileCalls(const SweepModel& model, const SweepTools& tools, const std::string& folder) {
  PointPlan clean = NewPoint(std::string(model.key) + " file calls", "calibration", &model);
  clean.preloadShim = true;
  clean.updaterEnvironment = {"MORV_SHIM_COUNT=" + folder + "/calls"};
  RunPoint(clean, tools, folder);
  FileCounts counts;
  std::FILE* file = std::fopen((folder + "/calls").c_str(), "r");
  if (file != nullptr) {
    if (std::fscanf(file, "write %d sync %d rename %d", &counts.writes, &counts.syncs, &counts.renames) != 3) counts = {};
    std::fclose(file);
  }
  return counts;
}

std::string Join(const std::vector<std::string>& items, const std::string& between) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : between) + item;
  return text;
}

std::string Describe(const PointResult& r) {
  std::string text = r.plan->name + "\n";
  for (const RunRecord& run : r.runs) text += "    " + run.label + ": " + run.status + "  (" + run.outFile + ")\n";
  if (!r.setupError.empty()) text += "    setup: " + r.setupError + "\n";
  if (r.unrecoverable) text += "    the new firmware does not run after the user's runs\n";
  for (const std::string& change : r.changed) text += "    setting " + change + "\n";
  if (r.falseSuccesses > 0) text += "    false successes: " + std::to_string(r.falseSuccesses) + "\n";
  if (r.fileGoneWithLoss) text += "    the settings file is gone though settings were lost\n";
  if (r.touchedByRefusedFile) text += "    a run given a malformed firmware file erased or changed the instrument\n";
  if (r.otherUserGotIn) text += "    another user's run went on beside the first\n";
  if (r.fileLeft) text += "    (a settings file is left though every setting was restored)\n";
  for (const std::string& note : r.notes) text += "    - " + note + "\n";
  return text;
}

// The symptom of a failing point, for grouping.
std::string Symptom(const PointResult& r) {
  std::vector<std::string> parts;
  if (!r.setupError.empty()) parts.push_back("setup");
  if (r.unrecoverable) parts.push_back("left unrecoverable");
  if (!r.changed.empty()) parts.push_back("settings lost/changed");
  if (r.falseSuccesses > 0) parts.push_back("false success");
  if (r.fileGoneWithLoss) parts.push_back("file gone with loss");
  if (r.touchedByRefusedFile) parts.push_back("touched by a refused file");
  if (r.otherUserGotIn) parts.push_back("another user got in");
  return Join(parts, " + ");
}

struct Arguments {
  bool sample = false, list = false, keep = false;
  int jobs = 0;
  unsigned seed = 20261212;
  std::string only, work;
  SweepTools tools;
};

bool Parse(int argc, char** argv, Arguments* a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--sample") a->sample = true;
    else if (arg == "--list") a->list = true;
    else if (arg == "--keep") a->keep = true;
    else if (arg == "--jobs" && value(&text)) a->jobs = std::atoi(text.c_str());
    else if (arg == "--seed" && value(&text)) a->seed = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    else if (arg == "--only" && value(&a->only)) continue;
    else if (arg == "--work" && value(&a->work)) continue;
    else if (arg == "--morvsim" && value(&a->tools.morvsim)) continue;
    else if (arg == "--morvbsl" && value(&a->tools.morvbsl)) continue;
    else if (arg == "--shim" && value(&a->tools.shim)) continue;
    else if (arg == "--firmware-folder" && value(&a->tools.firmwareFolder)) continue;
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  args.tools = {MORVSIM_PROGRAM, MORVBSL_PROGRAM, FAULT_SHIM_LIBRARY, FIRMWARE_FOLDER, ""};
  if (!Parse(argc, argv, &args)) {
    std::fprintf(stderr,
                 "usage: fault_sweep [--sample [--seed N]] [--jobs N] [--only TEXT] [--list] [--keep] [--work DIR]\n"
                 "                   [--morvsim P] [--morvbsl P] [--shim P] [--firmware-folder P]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const auto start = Clock::now();
  if (args.work.empty()) {
    char pattern[] = "/tmp/morv-faults-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 2;
    args.work = pattern;
  }
  fs::create_directories(args.work);
  if (args.jobs <= 0) args.jobs = args.sample ? 16 : 40;
  args.tools.unshare = FindUnshare();

  // What the point list depends on: the frames of an update and the settings file's calls.
  Plan plan;
  std::map<std::string, FileCounts> fileCounts;
  {
    std::mutex lock;
    std::vector<std::thread> calibrations;
    for (const SweepModel& m : SweepModels()) {
      if (!m.everyFault) continue;
      calibrations.emplace_back([&, model = &m] {
        const std::string folder = args.work + "/calibrate-" + model->key;
        fs::create_directories(folder + "/frames");
        fs::create_directories(folder + "/files");
        const int frames = CountLoaderFrames(*model, args.tools, folder + "/frames");
        const FileCounts counts = CountFileCalls(*model, args.tools, folder + "/files");
        std::lock_guard<std::mutex> guard(lock);
        plan.frames[model->key] = frames;
        fileCounts[model->key] = counts;
      });
    }
    for (std::thread& t : calibrations) t.join();
  }
  for (const auto& [model, frames] : plan.frames) {
    const FileCounts& c = fileCounts[model];
    std::printf("%s: %d loader frames; settings file: %d writes, %d syncs, %d renames\n", model.c_str(), frames,
                c.writes, c.syncs, c.renames);
    if (frames <= 0) {
      std::fprintf(stderr, "fault_sweep: a clean update of the %s failed; see %s\n", model.c_str(), args.work.c_str());
      return 2;
    }
  }
  AddPoints(plan, fileCounts);
  std::vector<PointPlan> points = args.sample ? Sample(plan.points, args.seed) : plan.points;
  if (!args.only.empty()) {
    std::erase_if(points, [&](const PointPlan& p) { return p.name.find(args.only) == std::string::npos; });
  }
  // The points that run whole updates at line speed take longest: started
  // first, the others fill the jobs beside them.
  std::stable_partition(points.begin(), points.end(),
                        [](const PointPlan& p) { return p.group == "killed command at line speed"; });
  if (args.list) {
    for (const PointPlan& p : points) std::printf("%s\n", p.name.c_str());
    return 0;
  }

  std::vector<PointResult> results(points.size());
  std::atomic<size_t> next{0};
  std::mutex printing;
  size_t done = 0;
  std::vector<std::thread> workers;
  for (int j = 0; j < args.jobs; ++j) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < points.size(); i = next++) {
        const std::string folder = args.work + "/point-" + std::to_string(i);
        fs::remove_all(folder);
        fs::create_directories(folder);
        results[i] = RunPoint(points[i], args.tools, folder);
        if (std::FILE* note = std::fopen((folder + "/result.txt").c_str(), "w")) {
          std::fputs(Describe(results[i]).c_str(), note);
          std::fclose(note);
        }
        std::lock_guard<std::mutex> guard(printing);
        ++done;
        if (results[i].Failed()) {
          std::printf("[%zu/%zu] FAIL %s", done, points.size(), Describe(results[i]).c_str());
        } else if (!args.sample) {
          std::printf("[%zu/%zu] ok   %s%s\n", done, points.size(), points[i].name.c_str(),
                      results[i].skipped ? " (the fault never struck)" : "");
        }
        std::fflush(stdout);
        if (!results[i].Failed() && !args.keep) fs::remove_all(folder);
      }
    });
  }
  for (std::thread& w : workers) w.join();

  // The closing note.
  int runs = 0, unrecoverable = 0, changed = 0, falseSuccesses = 0, failing = 0, skipped = 0, filesGone = 0;
  std::map<std::string, std::vector<std::string>> byCause;
  for (const PointResult& r : results) {
    runs += static_cast<int>(r.runs.size());
    unrecoverable += r.unrecoverable ? 1 : 0;
    changed += static_cast<int>(r.changed.size());
    falseSuccesses += r.falseSuccesses;
    filesGone += r.fileGoneWithLoss ? 1 : 0;
    skipped += r.skipped ? 1 : 0;
    if (r.Failed()) {
      ++failing;
      byCause[r.plan->group + ": " + Symptom(r)].push_back(r.plan->name);
    }
  }
  const double seconds =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) / 1000;
  std::printf("\nFailing points by fault family and symptom:\n");
  for (const auto& [cause, names] : byCause) {
    std::printf("  %s (%zu)\n", cause.c_str(), names.size());
    for (const std::string& name : names) std::printf("      %s\n", name.c_str());
  }
  std::printf(
      "\nFault sweep%s: %zu points (%d where the fault never struck), %d runs, %d failing points;\n"
      "instruments left unrecoverable: %d, settings lost or changed: %d, false successes: %d,\n"
      "settings files gone with settings lost: %d; %.0f s with %d jobs. Folders of failing points: %s\n",
      args.sample ? " (sample)" : "", points.size(), skipped, runs, failing, unrecoverable, changed, falseSuccesses,
      filesGone, seconds, args.jobs, args.work.c_str());
  if (failing == 0 && !args.keep) fs::remove_all(args.work);
  return failing == 0 ? 0 : 1;
}
