// Two updates in one process at once, on two ports, each with its own
// engines, request, outcome and clock: nothing of a run lives outside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "image_selection.h"
#include "shell_texts.h"
#include "morv_bsl_host.h"
#include "morv_log.h"
#include "morv_protocol.h"
#include "recording_view.h"
#include "sim_instrument.h"
#include "simulated_port.h"
#include "temp_folder.h"
#include "update_sequence.h"

namespace fs = std::filesystem;

namespace {

// One instrument on its port, in a time of its own, and everything a front
// end keeps for its update.
struct Station {
  // The config is taken by value, so the state and transcript paths written here never reach the
  // caller's copy. Each station keeps its files in its own folder, so the two runs share no state,
  // transcript or log file.
  Station(const fs::path& dir, SimConfig config, const std::string& firmwareFile) {
    config.stateFile = (dir / "instrument.state").string();
    config.transcriptFile = (dir / "transcript.txt").string();
    sim = std::make_unique<SimInstrument>(config);
    log = ErrorLogOpen((dir / "updater.errors.txt").string().c_str(), LOG_VERBOSE, false);
    // Both engines write to this station's log, which therefore has to outlive them (see the
    // destructor).
    protocol = std::make_unique<Morv_protocol>(log);
    loader = std::make_unique<MorvBSLHost>(log);
    port.Lend(&protocol->comm);
    port.Lend(loader.get());

    // With an empty firmware file name the built-in image stays and loaded keeps its default of 1.
    // With a name, the selection's status goes to loaded and its choice replaces the image, so the
    // name, version and progress below come from the file.
    ImageChoice image = BuiltInImage();
    if (!firmwareFile.empty()) {
      const std::string path = std::string(MORV_FIRMWARE_DIR) + "/" + firmwareFile;
      const ImageSelection selected = SelectFirmwareImage(loader.get(), path, image.instrumentName, image);
      loaded = selected.status;
      image = selected.choice;
    }
    request.caption = UpdaterCaption();
    request.instrumentName = image.instrumentName;
    request.firmwareVersion = image.firmwareVersion;
    request.progress = image.progress;
    // Because the file is named after the instrument, a LumiBar and a Hydrova end up with
    // different settings files.
    request.settingsFile = (dir / (image.instrumentName + ".settings.txt")).string();
    request.view = &view;
  }
  ~Station() {
    // The engines go before the port is unplugged and the instrument reset, and the log they were
    // given is closed last.
    loader.reset();
    protocol.reset();
    port.Plug(nullptr);
    sim.reset();
    ErrorLogClose(log);
  }

  int Start() {
    // The instrument is plugged in only once it has started, and the request takes its port from
    // it. The settings read here are what the test expects to find restored after the update.
    if (sim->Start(SimInstrument::Carrier::kMemory) != 1) return -1;
    port.Plug(sim.get());
    request.port = sim->PortPath();
    request.portLabel = request.port;
    before = sim->Settings();
    return 1;
  }
  // On the calling thread, whose waits run on this station's clock.
  void Run() {
    ClockScope ownTime(port.clock());
    // The clock scope ends when Run returns, so this thread runs on the station's clock only while
    // RunUpdate is running.
    outcome = RunUpdate({log, protocol.get(), loader.get()}, request, &identity);
  }

  SimulatedPort port;
  std::unique_ptr<SimInstrument> sim;
  MorvLog* log = nullptr;
  std::unique_ptr<Morv_protocol> protocol;
  std::unique_ptr<MorvBSLHost> loader;
  // This default of 1 lets a station without a firmware file pass the check on loaded.
  int32_t loaded = 1;
  RecordingView view;
  UpdateRequest request;
  UpdateOutcome outcome;
  InstrumentIdentity identity;
  std::map<std::string, std::string> before;
};

TEST(TwoRuns, UpdateTwoModelsOnTwoPortsAtOnce) {
  TempFolder folder;
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "lumibar");
  fs::create_directories(dir / "hydrova");

  SimConfig lumiBar;
  lumiBar.type = 8;
  lumiBar.version = "1.50";
  lumiBar.settings = {{"loc", "48.85 2.35 Field 7"}, {"x", "0.93"}, {"ext", "1.07"}};
  SimConfig hydrova;
  hydrova.type = 15;
  hydrova.version = "1.00";
  hydrova.settings = {{"tadj", "0.25"}, {"user 0", "Site A"}, {"eqn 0", "y=2*x"}};
  {
    Station first(dir / "lumibar", lumiBar, "");
    // The first station keeps the built-in image and the second loads a Hydrova firmware file.
    Station second(dir / "hydrova", hydrova, "HVS4 1-05.txt");
    ASSERT_EQ(second.loaded, 1);
    ASSERT_EQ(first.Start(), 1) << first.sim->LastError();
    ASSERT_EQ(second.Start(), 1) << second.sim->LastError();
    // An empty snapshot would make the settings comparison below prove nothing.
    ASSERT_FALSE(first.before.empty());
    ASSERT_FALSE(second.before.empty());

    // Both threads capture the stations by reference. Joining both inside the scope means every
    // outcome is complete before any check, and no station is destroyed while its run is going.
    std::thread one([&] { first.Run(); });
    std::thread two([&] { second.Run(); });
    one.join();
    two.join();

    struct Expected {
      Station& station;
      const char* name;
      const char* version;
    };
    for (const Expected& e :
         {Expected{first, "LumiBar LB-60", "LB60 2.00"}, Expected{second, "Hydrova 4", "HVS4 1.05"}}) {
      SCOPED_TRACE(e.name);
      const Station& s = e.station;
      EXPECT_EQ(s.outcome.result, 1);
      EXPECT_EQ(s.outcome.failedStep, UpdateStep::kNone);
      EXPECT_TRUE(s.outcome.restoreComplete);
      EXPECT_FALSE(s.outcome.settingsFileKept);
      EXPECT_EQ(s.outcome.settingsFile, s.request.settingsFile);
      EXPECT_EQ(s.sim->FirmwareVersion(), e.version);
      EXPECT_TRUE(s.sim->CodeGood());
      // Settings equal to the snapshot taken at Start show that each run restored its own
      // instrument's settings after the erase.
      EXPECT_EQ(s.sim->Settings(), s.before);
      // Each view heard of its own instrument only, and its bar ended full.
      EXPECT_EQ(s.view.statuses.front(), std::string("Connecting to ") + e.name + "...");
      EXPECT_EQ(s.view.connectText, std::string("You may disconnect your ") + e.name + " now.");
      EXPECT_EQ(s.view.position, 100);
    }
  }
}

}  // namespace
