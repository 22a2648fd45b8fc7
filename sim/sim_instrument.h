// One simulated instrument: command shell, MorvBSL loader and flash model.
// On a pseudo-terminal it is served by its own thread and the host opens
// PortPath() like a serial port; in memory it has no thread and follows the
// time of a host in the same process, which talks through the Host...
// operations. Tests inspect the instrument through the read-only accessors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim_config.h"
#include "sim_port.h"

struct SimStats {
  int commands = 0;       // shell lines handled
  int frames = 0;         // loader frames received (including refused ones)
  int refusedFrames = 0;  // answered "-" or "?"
  int mainErases = 0;     // main-flash segments erased
  int infoErases = 0;     // INFO segments erased
  int reboots = 0;        // restarts after "V"
  uint64_t bytesHeard = 0;  // bytes that came from the host
  uint64_t bytesSaid = 0;   // bytes sent to the host
};

class SimInstrument {
 public:
  explicit SimInstrument(SimConfig config);
  ~SimInstrument();  // stops the thread
  SimInstrument(const SimInstrument&) = delete;
  SimInstrument& operator=(const SimInstrument&) = delete;

  enum class Carrier { kPseudoTerminal, kMemory };

  // Opens the line, boots from the state file if any, serves.
  // 1, or a negative errno (-EINVAL for a bad configuration or state file).
  int Start(Carrier carrier = Carrier::kPseudoTerminal);
  // Why the last Start() or PowerOn() failed.
  const std::string& LastError() const;
  // The slave's absolute path, e.g. /dev/pts/5; in memory, a name no device has.
  const std::string& PortPath() const;

  // The host's end of an in-memory line. Every call first lets the
  // instrument do all it had to do by now: the host's clock is its clock.
  void HostWrite(std::string_view bytes, SimTime now);
  // What has reached the host by now, at most max bytes.
  std::string HostRead(SimTime now, size_t max);
  // When something may next reach the host: a reply on its way, or a byte
  // heard or a restart that may make one; nullopt while nothing is pending.
  std::optional<SimTime> HostNextEvent() const;
  void HostSetSpeed(int baud);
  // Drops what has reached the host and was not read.
  void HostPurge(SimTime now);

  // Stops at once without further saving, as a kill would. The line stays
  // (the host sees silence, not a hang-up).
  void PowerCut();
  // Power returns: boots again from the saved state on the same line. 1 or negative.
  int PowerOn();
  // False after PowerCut() or a death fault.
  bool Running() const;
  // The line loses, garbles and delays no more bytes from now on; the
  // instrument itself goes on as it is (no power cycle).
  void MendLine();

  // Read-only views for tests (safe from any thread).
  std::string FirmwareVersion() const;  // "LB60 1.50"; empty when no firmware is recognised
  bool CodeGood() const;                // what "post" would say
  bool InLoader() const;
  bool LoaderConnected() const;
  bool Rebooting() const;
  bool InfoErased() const;                              // every INFO byte reads 0xFF
  std::map<std::string, std::string> Settings() const;  // empty after the INFO memory was lost
  std::string Setting(const std::string& key) const;    // "" when unset
  uint16_t Vector(int index) const;                     // 0..15; 15 is the reset vector
  uint8_t FlashByte(uint32_t address) const;            // 0xFF outside the memory
  int LineSpeed() const;                                // the rate the instrument expects now
  int DataRecords() const;
  bool LoggedIn() const;
  int64_t ClockSeconds() const;  // the instrument clock, seconds since 2000-01-01
  SimStats Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
