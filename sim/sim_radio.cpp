/*
 * Simulates the radio module. In data mode it only watches for "+++"; in command mode it gathers a
 * line up to CR and answers one AT command. Channel and sub-channel are working values until ATWR,
 * SetChannel or SetSubChannel saves them into the device state. PowerUp reloads the saved values
 * and returns to data mode.
 */
#include "sim_radio.h"

#include "sim_text.h"

namespace {
constexpr int kMaxChannel = 6;
constexpr int kMaxSubChannel = 0xFFFF;

}  // namespace

SimRadio::SimRadio(SimDevice& device) : device_(device) {}

bool SimRadio::Fitted() const {
  return device_.config.radioFitted && (device_.Capabilities() & kCapRadio) != 0;
}

const std::string& SimRadio::Version() const { return device_.config.radioVersion; }

void SimRadio::PowerUp() {
  commandMode_ = false;
  line_.clear();
  recent_.clear();
  channel_ = device_.state.radioChannel;
  subChannel_ = device_.state.radioSubChannel;
}

void SimRadio::SaveValues() {
  device_.state.radioChannel = channel_;
  device_.state.radioSubChannel = subChannel_;
  device_.Save();
}

bool SimRadio::SetChannel(int channel) {
  if (channel < 0 || channel > kMaxChannel) return false;
  channel_ = channel;
  SaveValues();
  return true;
}

bool SimRadio::SetSubChannel(int subChannel) {
  if (subChannel < 0 || subChannel > kMaxSubChannel) return false;
  subChannel_ = subChannel;
  SaveValues();
  return true;
}

std::string SimRadio::Feed(char byte) {
  if (!Fitted()) return "";
  if (!commandMode_) {  // data mode: bytes go on air, only "+++" is heard
    recent_.push_back(byte);
    // Keeps only the last three bytes, so "+++" is spotted however many bytes came before it.
    if (recent_.size() > 3) recent_.erase(0, recent_.size() - 3);
    if (recent_ != "+++") return "";
    recent_.clear();
    commandMode_ = true;
    line_.clear();
    return "OK\r";
  }
  if (byte != '\r') {
    // Bytes past 64 are dropped, but the line still ends at CR.
    if (line_.size() < 64) line_.push_back(byte);
    return "";
  }
  std::string line = line_;
  line_.clear();
  return Command(line);
}

std::string SimRadio::Command(const std::string& line) {
  if (line.size() < 4 || line.compare(0, 2, "AT") != 0) return "ERROR\r";
  // Example: "ATHP3" gives name "HP" and argument "3". "ATHP" alone reads back the working value
  // in upper-case hex.
  const std::string name = line.substr(2, 2), argument = line.substr(4);
  if (name == "HP" || name == "DT") {
    int& value = name == "HP" ? channel_ : subChannel_;
    if (argument.empty()) return UpperHex(value) + "\r";
    long parsed = ParseUpperHex(argument, 4);
    if (parsed < 0 || parsed > (name == "HP" ? kMaxChannel : kMaxSubChannel)) return "ERROR\r";
    value = static_cast<int>(parsed);  // working value until ATWR
    return "OK\r";
  }
  // The other commands take no argument, so "ATWR1" is answered with ERROR.
  if (!argument.empty()) return "ERROR\r";
  if (name == "VR") return Version() + "\r";
  if (name == "WR") {
    SaveValues();
    return "OK\r";
  }
  if (name == "CN") {
    commandMode_ = false;
    return "OK\r";
  }
  return "ERROR\r";
}
