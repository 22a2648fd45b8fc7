// One simulated instrument on a pseudo-terminal: command shell, MorvBSL loader
// and flash model, served by its own thread. The host opens PortPath() like a
// serial port; tests inspect the instrument through the read-only accessors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sim_config.h"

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

  // Opens the pseudo-terminal, boots from the state file if any, serves.
  // 1, or a negative errno (-EINVAL for a bad configuration or state file).
  int Start();
  // Why the last Start() or PowerOn() failed.
  const std::string& LastError() const;
  // The slave's absolute path, e.g. /dev/pts/5.
  const std::string& PortPath() const;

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
