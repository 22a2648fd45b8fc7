// The host side of the MorvBSL bootstrap loader: the engine object with the
// firmware image it carries, the loader's frame exchange and the connection.
#pragma once

#include <cstdint>
#include <memory>

#include "firmware_image.h"
#include "morv_serial.h"

inline constexpr uint32_t kBSLBufferSize = 544;
inline constexpr uint32_t kBSLMaxPayload = 512;
inline constexpr uint32_t kBSLMaxValues = 128;
inline constexpr uint32_t kBSLReplyCapacity = 20;  // reply buffers hold one more byte
inline constexpr uint32_t kBSLShellBaud = 9600;

// Called by the long operations when progress is on: total and done in the
// operation's units, phase 1 while working and 2 once at the end, kind 'W'
// (firmware) or 'X' (erase). Returning false cancels the operation (-40).
using BSLProgressFunction = bool (*)(void* context, uint32_t total, uint32_t done, int32_t phase,
                                     char kind);

struct MorvBSLHost : MorvSerial {
  uint32_t loaderVersion = 0;
  FirmwareImage image;
  bool connected = false;
  bool progress = false;
  uint32_t tries = 0;
  BSLProgressFunction reportProgress = nullptr;
  void* progressContext = nullptr;
  std::unique_ptr<char[]> commandBuffer;  // the outgoing frame
  std::unique_ptr<char[]> blockBuffer;    // a firmware block being assembled

  // Shares log with the port; loads the built-in image. image.status tells
  // how that went (0, -60, -101); the engine stays usable either way.
  explicit MorvBSLHost(MorvLog* logger);
  ~MorvBSLHost() override;
};

// One frame: letter, payload, ".", checksum, carriage return; then the reply
// (at most 20 characters into reply, which holds 21). Returns the reply length
// when acknowledged ("+" first, or second), -1 when refused or unrecognised,
// -21 when not connected or silent, -11 for a payload over 512, -10 without a
// reply buffer or (for any letter but "g") a payload, or the serial status of
// the step that failed. elapsedMs (may be null) gets the exchange's duration.
int32_t BSLCommand(MorvBSLHost* host, char letter, const char* payload, uint32_t length,
                   char awaited, char* reply, uint32_t* elapsedMs);
// The same exchange with the payload made of values, each "%04X" or, with
// fiveDigits, "%05X". -11 for more than 128 values, more than fit the frame,
// or a value too wide for its digits.
int32_t BSLCommandValues(MorvBSLHost* host, char letter, const uint32_t* values, uint32_t count,
                         char awaited, char* reply, uint32_t* elapsedMs, bool fiveDigits);

// Opens the port, starts the loader from the command shell (or finds it
// running) and reads its version. Returns the version, 1 when none was read,
// or a negative status (the port is then closed again).
int32_t BSLConnect(MorvBSLHost* host, const char* portName, uint32_t loaderBaud, bool progress,
                   uint32_t tries);
// Closes the engine's port: the DSClose result, or 0 when not connected.
int32_t BSLDisconnect(MorvBSLHost* host);
