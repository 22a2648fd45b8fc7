// The radio module fitted to some loggers. The firmware asks it for channel,
// sub-channel and version; behind "term" the host talks to it directly in its
// AT command set ("+++", ATHP, ATDT, ATVR, ATWR, ATCN).
#pragma once

#include <string>

#include "sim_device.h"

class SimRadio {
 public:
  explicit SimRadio(SimDevice& device);

  bool Fitted() const;
  // Starts in data mode with the values the module saved.
  void PowerUp();
  // One byte from the logger's terminal; the module's answer (often none).
  std::string Feed(char byte);

  int Channel() const { return channel_; }
  int SubChannel() const { return subChannel_; }
  const std::string& Version() const;
  // The firmware's "set -rch"/"set -rsch": set and save. False when out of range.
  bool SetChannel(int channel);
  bool SetSubChannel(int subChannel);

 private:
  std::string Command(const std::string& line);
  void SaveValues();

  SimDevice& device_;
  bool commandMode_ = false;
  std::string line_;
  std::string recent_;  // the last bytes in data mode, to spot "+++"
  int channel_ = 0;
  int subChannel_ = 0;
};
