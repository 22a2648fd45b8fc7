// The POSIX serial port: a terminal device opened by name, with termios,
// poll and flock. Port names are names under /dev or absolute paths.
#pragma once

#include <string>

#include "serial_line.h"

// The device a port name stands for: the name itself when absolute, else the
// name under /dev.
std::string PosixDevicePath(const char* name);

class PosixSerialLine final : public SerialLine {
 public:
  PosixSerialLine() = default;
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  int32_t Open(const char* name) override;
  int32_t Configure(uint32_t rate) override;
  bool IsOpen() const override { return fd_ >= 0; }
  int Close() override;
  int32_t Write(const void* bytes, uint32_t length) override;
  int32_t Read(char* into, uint32_t max) override;
  int32_t SetRate(uint32_t rate) override;
  void Purge() override;

 private:
  void SetModemLines(bool raised);

  int fd_ = -1;
};
