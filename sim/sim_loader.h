// The MorvBSL loader in the protected flash area. While waiting it answers a
// carriage return with "$" and "P" with "#"; once connected it takes frames
// (letter, payload, ".", four upper-case hex digits of checksum, CR) and
// answers "+" for done, "-" for refused and "?" for a letter it does not know.
#pragma once

#include <string>
#include <vector>

#include "sim_device.h"

class SimLoader {
 public:
  explicit SimLoader(SimDevice& device);

  // Started at power-up (the line runs at 9600) or by the shell's hand-over.
  void Start();
  bool Connected() const { return connected_; }
  SimReply Feed(char byte);

 private:
  SimReply Waiting(char byte);
  SimReply Frame(const std::string& line);
  SimReply Dispatch(char letter, const std::string& payload);
  SimReply Address(const std::string& payload);
  SimReply Write(const std::string& payload);
  SimReply Erase(const std::string& payload);
  SimReply Vectors(const std::string& payload);
  SimReply Version() const;

  SimDevice& device_;
  bool connected_ = false;
  std::string line_;
  uint32_t address_ = 0;
  bool addressSet_ = false;
};

// The checksum of a frame: ".", the letter and the payload summed as signed
// bytes, modulo 0xFFFF.
int FrameChecksum(char letter, const std::string& payload);
