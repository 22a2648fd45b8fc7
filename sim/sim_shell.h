// The firmware's command shell: one line ending in a carriage return, answered
// with text and the prompt ">". Answers have the form CR, value, CR, ">"; a
// rejected command answers with text containing "ERROR".
#pragma once

#include <string>
#include <vector>

#include "sim_device.h"
#include "sim_radio.h"

class SimShell {
 public:
  explicit SimShell(SimDevice& device);

  // The firmware starts: empty line, out of the radio terminal.
  void PowerUp();
  SimReply Feed(char byte);

 private:
  SimReply Handle(const std::string& line);
  SimReply Get(const std::string& option, const std::string& argument);
  SimReply Set(const std::string& option, const std::string& argument);
  SimReply GetSetting(const SettingSpec& spec, const std::string& argument);
  SimReply SetSetting(const SettingSpec& spec, const std::string& argument);
  SimReply Radio(bool set, const std::string& option, const std::string& argument);
  SimReply ReadClock(bool seconds);
  SimReply SetClock(const std::string& option, const std::string& argument);
  SimReply Boot(const std::string& word);
  SimReply Show();

  SimReply Answer(const std::string& value) const;  // CR value CR >
  SimReply Confirm() const;                          // "OK", or the old shell's bare prompt
  SimReply Error(const std::string& why = "") const;
  bool NeedsLogin() const;
  bool OldFirmware() const { return device_.config.oldFirmware; }

  SimDevice& device_;
  SimRadio radio_;
  std::string line_;
  bool overflow_ = false;
  bool terminal_ = false;  // "term": bytes go to the radio module
};
