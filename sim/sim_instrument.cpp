/*
 * Runs one simulated instrument. Start builds the line, device, shell and loader, restores or
 * creates the saved state and powers on; Boot then chooses shell, loader or silence from what the
 * flash holds. Heard bytes wait in SimLine until due; Advance takes them in time order, feeds them
 * to the shell or loader, and Apply turns each reply into sent text plus a speed change, a
 * hand-over, a restart or a death. On a pseudo-terminal Serve runs that loop on its own thread; in
 * memory the Host calls drive it with the host's clock. The thread, the Host calls and the
 * accessors share one mutex.
 */
#include "sim_instrument.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "sim_clock.h"
#include "sim_device.h"
#include "sim_firmware.h"
#include "sim_info_record.h"
#include "sim_line.h"
#include "sim_loader.h"
#include "sim_memory_port.h"
#include "sim_pty.h"
#include "sim_shell.h"

namespace {
// Only kShell and kLoader pass heard bytes on; in kRebooting and kBricked bytes are still taken
// off the line and dropped, and kOff stops Advance.
enum class Mode { kOff, kShell, kLoader, kRebooting, kBricked };

}  // namespace

struct SimInstrument::Impl {
  // line keeps a reference to config and a pointer to transcript; both are declared before line,
  // so they are built first and outlive it.
  explicit Impl(SimConfig configuration) : config(std::move(configuration)), line(config, &transcript) {}

  int Start(Carrier carrier);
  int PowerOn();
  void PowerCut();
  int Fresh();
  void Boot();
  void Serve();
  // Does everything due by now in the order it falls due: bytes heard and
  // the end of a restart. False once the instrument died.
  bool Advance(SimTime now);
  std::optional<SimTime> NextEvent() const;
  bool Apply(const SimReply& reply, SimTime now);  // false once the instrument died
  void Die();
  // A consistent view for the accessors; fallback before Start().
  template <typename T, typename F>
  T Read(T fallback, F read) const {
    // Taking the mutex keeps a reader from seeing the state halfway through a byte being handled;
    // before Start there is no device, so the fallback is returned.
    std::lock_guard<std::mutex> lock(mutex);
    return device == nullptr ? fallback : static_cast<T>(read(*device));
  }
  int Fail(int status, const std::string& why) {
    error = why;
    return status;
  }

  SimConfig config;
  SimTranscript transcript;
  SimLine line;
  // Start sets exactly one of pty and memory; the Host calls test memory to tell which carrier is
  // in use.
  std::unique_ptr<SimPty> pty;             // the carrier on a pseudo-terminal, or
  std::unique_ptr<SimMemoryPort> memory;   // the one in memory
  std::string portPath;
  std::string error;
  mutable std::mutex mutex;  // the thread holds it while it acts on the instrument
  std::unique_ptr<SimDevice> device;
  std::unique_ptr<SimShell> shell;
  std::unique_ptr<SimLoader> loader;
  Mode mode = Mode::kOff;
  // Only meaningful while mode is kRebooting: the time Boot runs again.
  SimTime rebootEnd{};
  std::thread thread;
  // Set by Die and PowerCut; Serve checks it on each pass, and PowerOn uses it to tell a thread
  // that ended from one still serving.
  std::atomic<bool> stop{false};
};

int SimInstrument::Impl::Start(Carrier carrier) {
  if (device != nullptr) return Fail(-EALREADY, "already started");
  std::string why;
  if (!CheckSimConfig(config, &why)) return Fail(-EINVAL, why);
  if (!config.transcriptFile.empty()) {
    int status = transcript.Open(config.transcriptFile);
    if (status < 0) return Fail(status, "cannot open the transcript " + config.transcriptFile);
  }
  const SimModel& model = *SimModelFor(config.type);
  if (carrier == Carrier::kPseudoTerminal) {
    pty = std::make_unique<SimPty>();
    int status = pty->Open();
    if (status < 0) return Fail(status, "cannot create a pseudo-terminal (" + std::string(std::strerror(-status)) + ")");
    line.Attach(pty.get());
    portPath = pty->SlavePath();
  } else {
    memory = std::make_unique<SimMemoryPort>();
    line.Attach(memory.get());
    portPath = std::string("simulated ") + model.displayName;
  }
  device = std::make_unique<SimDevice>(config, model, &transcript);
  shell = std::make_unique<SimShell>(*device);
  loader = std::make_unique<SimLoader>(*device);
  // LoadState gives a negative error, 0 when no state was found, or a positive count once it
  // restored one; with no state file the result is 0, so a factory-new instrument is built.
  int status = config.stateFile.empty() ? 0 : LoadState(config.stateFile, &device->state);
  if (status < 0) return Fail(status, "cannot use the state file " + config.stateFile);
  if (status == 0) {
    status = Fresh();
    if (status < 0) return status;
  }
  // "a new" appears only when Fresh just built the state; Start's result is PowerOn's.
  transcript.Note(std::string(status == 0 ? "a new " : "") + model.displayName + " (type " +
                  std::to_string(model.type) + ") powers up on " + portPath);
  return PowerOn();
}

// A new instrument as it leaves the factory: loader, firmware, settings.
int SimInstrument::Impl::Fresh() {
  // Loader and firmware go in first, then the settings; RewriteInfo erases all INFO before
  // programming, so the record written matches these settings, and Save puts the whole state on
  // disk.
  SimState& state = device->state;
  if (config.hasLoader) InstallLoader(state.flash, config.loaderVersion);
  int version = ParseVersionText(config.version);
  InstallFirmware(state.flash, version);
  std::string why;
  if (!FactorySettings(config, version, &state.settings, &why)) return Fail(-EINVAL, why);
  state.flash.RewriteInfo(SettingsRecord(state.settings));
  state.dataRecords = config.dataRecords;
  state.clockOffset = LocalTimeOffset();
  device->Save();
  return 0;
}

int SimInstrument::Impl::PowerOn() {
  // A thread still serving means the power is already on: nothing changes and 1 is returned.
  if (thread.joinable() && !stop) return 1;
  // A thread that ended by itself after a death is joined so a new one can be started.
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(mutex);
  // In memory there is no thread, so the mode alone tells whether the instrument is on.
  if (memory && mode != Mode::kOff) return 1;
  // Boots from what was last saved, not from the state in memory; a file that is now missing (0)
  // is reported as -ENOENT.
  if (!config.stateFile.empty()) {
    SimState saved(device->model);
    int status = LoadState(config.stateFile, &saved);
    if (status <= 0) return Fail(status < 0 ? status : -ENOENT, "the state file is gone or broken");
    device->state = std::move(saved);
  }
  if (pty) pty->Drain();  // what was said while it was off is lost
  Boot();
  // Cleared before the thread starts, or Serve would leave at once; the new thread waits for the
  // mutex until this call returns.
  stop = false;
  if (pty) thread = std::thread([this] { Serve(); });
  return 1;
}

// Each boot drops bytes still queued and resets the line to 9600 baud with nobody logged in; only
// a firmware boot counts a reset and saves.
void SimInstrument::Impl::Boot() {
  SimState& state = device->state;
  line.DiscardInput();
  line.SetSpeed(9600);
  device->loggedIn = false;
  if (FirmwareBootable(state.flash)) {
    mode = Mode::kShell;
    shell->PowerUp();
    ++state.resets;
    // The settings map survives in the state even after the loader erased or rewrote INFO; here it
    // is cleared because the record no longer identifies it.
    if (!state.settings.empty() && !SettingsRecordMatches(state.flash, state.settings)) {
      state.settings.clear();
      transcript.Note("the INFO memory holds no settings: they start empty");
    }
    device->Save();
    transcript.Note("firmware " + device->Identity() + " starts");
  } else if (config.hasLoader) {
    mode = Mode::kLoader;
    loader->Start();
    transcript.Note("no firmware to start: the loader waits");
  } else {
    mode = Mode::kBricked;
    transcript.Note("no firmware and no loader: the instrument stays silent");
  }
}

// Earliest of the next heard byte and, while restarting, the end of the restart: a byte due at 5
// ms and a restart ending at 3 ms give 3 ms.
std::optional<SimTime> SimInstrument::Impl::NextEvent() const {
  std::optional<SimTime> next = line.NextDue();
  if (mode == Mode::kRebooting && (!next || rebootEnd < *next)) next = rebootEnd;
  return next;
}

bool SimInstrument::Impl::Advance(SimTime now) {
  while (mode != Mode::kOff) {
    std::optional<SimTime> next = NextEvent();
    if (!next || *next > now) return true;
    // A restart that ends no later than the next byte boots first; Boot discards every byte still
    // queued, so bytes heard during a restart are lost.
    if (mode == Mode::kRebooting && rebootEnd <= *next) {
      Boot();
      continue;
    }
    const SimTime at = *next;
    // Cannot be empty: next came from the front of the line's queue and is at or before now.
    const char byte = *line.TakeDue(at);
    // The byte is taken off the line before this test, so a mute or non-listening instrument
    // consumes and loses it.
    if (config.faults.mute || (mode != Mode::kShell && mode != Mode::kLoader)) continue;
    SimReply reply = mode == Mode::kShell ? shell->Feed(byte) : loader->Feed(byte);
    if (!Apply(reply, at)) return false;
  }
  // The loop only ends once the mode is kOff, which here means Die ran.
  return false;
}

// Waits for host bytes until the next event or at most one second, without holding the mutex, so
// accessors and PowerCut can act meanwhile.
void SimInstrument::Impl::Serve() {
  while (!stop) {
    SimTime deadline = SimTime::clock::now() + std::chrono::seconds(1);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (std::optional<SimTime> next = NextEvent(); next && *next < deadline) deadline = *next;
    }
    std::string bytes = pty->Wait(deadline);
    std::lock_guard<std::mutex> lock(mutex);
    // PowerCut may have set stop while this thread waited; nothing more is done once the power is
    // gone.
    if (stop) break;
    const SimTime now = SimTime::clock::now();
    if (!bytes.empty()) line.Hear(bytes, now);
    // The instrument died: Die already set stop, and PowerOn will join this thread.
    if (!Advance(now)) return;
  }
}

// The reply text is sent before the action takes effect, so an answer that precedes a speed change
// or restart still goes out at the old speed.
bool SimInstrument::Impl::Apply(const SimReply& reply, SimTime now) {
  if (reply.action == SimAction::kDie) {
    Die();
    return false;
  }
  line.Send(reply.text, now);
  switch (reply.action) {
    case SimAction::kSetSpeed:
      line.SetSpeed(reply.speed);
      break;
    case SimAction::kEnterLoader:
      mode = Mode::kLoader;
      loader->Start();
      transcript.Note("the shell hands over to the loader");
      line.SetSpeed(reply.speed);
      break;
    case SimAction::kReboot: {
      mode = Mode::kRebooting;
      ++device->stats.reboots;
      // The model's restart time scaled by the configuration: 2000 ms with a scale of 0.01 gives
      // 20 ms.
      auto ms = static_cast<double>(device->model.rebootMs) * config.rebootScale;
      rebootEnd = now + std::chrono::duration_cast<SimTime::duration>(std::chrono::duration<double, std::milli>(ms));
      transcript.Note("restarting (" + std::to_string(static_cast<long>(ms)) + " ms)");
      // A death at restart comes after the acknowledgement was sent and the restart counted.
      if (device->deaths.At(DiePoint::kReboot)) {
        Die();
        return false;
      }
      break;
    }
    case SimAction::kNone:
    case SimAction::kDie:
      break;
  }
  return true;
}

// Nothing is saved here: the state on disk stays as the last Save wrote it. With exitOnDeath the
// transcript is flushed, the link removed and the process ends at once with status 3, without
// destructors.
void SimInstrument::Impl::Die() {
  transcript.Note("power cut (fault)");
  transcript.Flush();
  if (config.exitOnDeath) {
    std::error_code ignored;
    if (!config.linkPath.empty()) std::filesystem::remove(config.linkPath, ignored);
    std::_Exit(3);
  }
  mode = Mode::kOff;
  stop = true;
}

void SimInstrument::Impl::PowerCut() {
  // stop is set and the pseudo-terminal woken before the join, so Serve's wait returns and the
  // loop exits; the join happens without the mutex, which Serve needs.
  stop = true;
  if (pty) pty->Wake();
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(mutex);
  if (mode != Mode::kOff) transcript.Note("power cut");
  mode = Mode::kOff;
}

SimInstrument::SimInstrument(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// A power cut without saving, which also joins the serving thread before the members go away.
SimInstrument::~SimInstrument() { impl_->PowerCut(); }

int SimInstrument::Start(Carrier carrier) { return impl_->Start(carrier); }
const std::string& SimInstrument::LastError() const { return impl_->error; }
const std::string& SimInstrument::PortPath() const { return impl_->portPath; }

void SimInstrument::HostWrite(std::string_view bytes, SimTime now) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Advance first lets the instrument finish everything due before these bytes; an instrument that
  // is off (Advance false) and a pseudo-terminal carrier ignore them.
  if (!impl_->memory || !impl_->Advance(now)) return;  // an instrument that is off hears nothing
  impl_->line.Hear(bytes, now);
}

std::string SimInstrument::HostRead(SimTime now, size_t max) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->memory) return {};
  // Even after a death, bytes already on their way can still be read.
  impl_->Advance(now);
  return impl_->memory->Take(now, max);
}

std::optional<SimTime> SimInstrument::HostNextEvent() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->memory) return std::nullopt;
  std::optional<SimTime> next = impl_->memory->NextDue();
  // The instrument's own events count only while it is on; the earlier of the two times wins.
  if (std::optional<SimTime> acts = impl_->NextEvent(); acts && impl_->mode != Mode::kOff && (!next || *acts < *next)) {
    next = acts;
  }
  return next;
}

void SimInstrument::HostSetSpeed(int baud) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->memory) impl_->memory->SetHostSpeed(baud);
}

void SimInstrument::HostPurge(SimTime now) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->memory) return;
  impl_->Advance(now);
  impl_->memory->Purge(now);
}
void SimInstrument::PowerCut() { impl_->PowerCut(); }
// No mutex needed: the line's mended flag is atomic.
void SimInstrument::MendLine() { impl_->line.Mend(); }

int SimInstrument::PowerOn() {
  // Before Start there is no device to boot.
  if (impl_->device == nullptr) return impl_->Fail(-EINVAL, "not started");
  return impl_->PowerOn();
}

bool SimInstrument::Running() const {
  return impl_->Read(false, [this](const SimDevice&) { return impl_->mode != Mode::kOff; });
}

std::string SimInstrument::FirmwareVersion() const {
  return impl_->Read(std::string(), [](const SimDevice& device) { return device.Identity(); });
}
bool SimInstrument::CodeGood() const {
  return impl_->Read(false, [](const SimDevice& device) { return ::CodeGood(device.state.flash); });
}
bool SimInstrument::InLoader() const {
  return impl_->Read(false, [this](const SimDevice&) { return impl_->mode == Mode::kLoader; });
}
bool SimInstrument::LoaderConnected() const {
  return impl_->Read(
      false, [this](const SimDevice&) { return impl_->mode == Mode::kLoader && impl_->loader->Connected(); });
}
bool SimInstrument::Rebooting() const {
  return impl_->Read(false, [this](const SimDevice&) { return impl_->mode == Mode::kRebooting; });
}
bool SimInstrument::InfoErased() const {
  return impl_->Read(false, [](const SimDevice& device) { return device.state.flash.InfoErased(); });
}
std::map<std::string, std::string> SimInstrument::Settings() const {
  return impl_->Read(SettingMap{}, [](const SimDevice& device) {
    const SimState& state = device.state;
    // A copy of the stored map only while the INFO record still matches it.
    return SettingsRecordMatches(state.flash, state.settings) ? state.settings : SettingMap{};
  });
}
std::string SimInstrument::Setting(const std::string& key) const {
  std::map<std::string, std::string> settings = Settings();
  auto found = settings.find(key);
  return found == settings.end() ? "" : found->second;
}
uint16_t SimInstrument::Vector(int index) const {
  // Indexes outside the table read like erased flash, without touching it.
  if (index < 0 || index >= 16) return 0xFFFF;
  return impl_->Read(static_cast<uint16_t>(0xFFFF),
                     [index](const SimDevice& device) { return device.state.flash.Vector(index); });
}
uint8_t SimInstrument::FlashByte(uint32_t address) const {
  return impl_->Read(static_cast<uint8_t>(0xFF),
                     [address](const SimDevice& device) { return device.state.flash.Byte(address); });
}
int SimInstrument::LineSpeed() const {
  return impl_->Read(0, [this](const SimDevice&) { return impl_->line.Speed(); });
}
int SimInstrument::DataRecords() const {
  return impl_->Read(0, [](const SimDevice& device) { return device.state.dataRecords; });
}
bool SimInstrument::LoggedIn() const {
  return impl_->Read(false, [](const SimDevice& device) { return device.loggedIn; });
}
int64_t SimInstrument::ClockSeconds() const {
  return impl_->Read(int64_t{0},
                     [](const SimDevice& device) { return ::ClockSeconds(device.state.clockOffset); });
}
SimStats SimInstrument::Stats() const {
  SimStats stats = impl_->Read(SimStats{}, [](const SimDevice& device) { return device.stats; });
  // The byte counts are atomic and read outside the lock, so they may run slightly ahead of the
  // device counters copied above.
  stats.bytesHeard = impl_->line.BytesHeard();
  stats.bytesSaid = impl_->line.BytesSaid();
  return stats;
}
