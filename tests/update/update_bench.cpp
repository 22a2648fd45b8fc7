/*
 * Fixture methods for one simulated instrument on an in-memory port in fake time. SetUp binds the
 * port's clock and builds the engines, and the request starts from the built-in image.
 * StartInstrument must come before Run, because it fills in the request's port. UseImage, if
 * called, changes the image, the instrument name and the progress fraction before Run derives the
 * settings file path. TearDown takes things down in the reverse order of their creation.
 */
#include "update_bench.h"

#include "image_files.h"
#include "image_selection.h"
#include "shell_texts.h"

void UpdateBench::SetUp() {
  // The fake clock comes first and goes last in TearDown, so every wait of the test, including the
  // restart wait, uses the port's clock.
  fakeTime_.emplace(port_.clock());
  stateFile_ = (folder_.path() / "instrument.state").string();

  request_ = UpdateRequest{};
  const ImageChoice builtIn = BuiltInImage();
  request_.caption = UpdaterCaption();
  request_.instrumentName = builtIn.instrumentName;
  request_.firmwareVersion = builtIn.firmwareVersion;
  request_.progress = builtIn.progress;
  log_ = ErrorLogOpen(folder_.Path("updater.errors.txt").c_str(), LOG_VERBOSE, false);
  protocol_ = std::make_unique<Morv_protocol>(log_);
  loader_ = std::make_unique<MorvBSLHost>(log_);
  port_.Lend(&protocol_->comm);
  port_.Lend(loader_.get());
  // A status of 0 means the engine's built-in image is ready; each test starts from it.
  ASSERT_EQ(loader_->image.status, 0);
}

void UpdateBench::TearDown() {
  loader_.reset();
  protocol_.reset();
  port_.Plug(nullptr);
  sim_.reset();
  ErrorLogClose(log_);
  fakeTime_.reset();
  // After a failure the folder stays on disk so its log and transcript can be read.
  if (HasFailure()) folder_.Keep();
}

void UpdateBench::StartInstrument(SimConfig config) {
  // Unplugging before the reset means the port never points at a destroyed instrument.
  port_.Plug(nullptr);
  sim_.reset();
  // An empty state file falls back to the fixture's own path, so starting a second instrument with
  // the same config brings back the same instrument.
  if (config.stateFile.empty()) config.stateFile = stateFile_;
  config.transcriptFile = (folder_.path() / "transcript.txt").string();
  sim_ = std::make_unique<SimInstrument>(config);
  ASSERT_EQ(sim_->Start(SimInstrument::Carrier::kMemory), 1) << sim_->LastError();
  port_.Plug(sim_.get());
  request_.port = sim_->PortPath();
  // The label adds " Simulator" to the port path, and that label is the Comm Port name a busy-port
  // box is expected to quote.
  request_.portLabel = request_.port + " Simulator";
}

void UpdateBench::UseImage(const std::string& fileName, int32_t version) {
  const std::string path = std::string(MORV_FIRMWARE_DIR) + "/" + fileName;
  ASSERT_EQ(BSLLoadTIFile(loader_.get(), path.c_str()), 1) << path;
  request_.instrumentName = InstrumentModelOf(loader_->image.typeCode).displayName;
  request_.firmwareVersion = version;
  // The fraction varies inversely with the image length: 70656 bytes gives 35328 / 70656 = 0.5.
  request_.progress.fraction = 35328.0f / static_cast<float>(loader_->image.length);
}

int32_t UpdateBench::Run() {
  request_.view = &view_;
  // This path is recomputed on each Run because UseImage may have changed the instrument name
  // since SetUp.
  request_.settingsFile = (folder_.path() / (request_.instrumentName + ".settings.txt")).string();
  outcome_ = RunUpdate({log_, protocol_.get(), loader_.get()}, request_, &identity_);
  return outcome_.result;
}

std::string UpdateBench::LogText() const {
  return folder_.Read("updater.errors.txt");
}

SimConfig LumiBar150() {
  SimConfig config;
  config.type = 8;
  config.version = "1.50";
  config.settings = {{"loc", "48.85 2.35 Field 7"}, {"x", "0.93"}, {"ext", "1.07"}};
  return config;
}
