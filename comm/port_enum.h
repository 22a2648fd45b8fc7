// The machine's serial ports with readable names, for the port list.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPortEntryNameCapacity = 24;
inline constexpr size_t kPortEntryDisplayCapacity = 64;
inline constexpr int32_t kPortListCapacity = 16;

struct PortEntry {
  char name[kPortEntryNameCapacity + 1];            // what DSOpen takes, e.g. ttyUSB0
  char displayName[kPortEntryDisplayCapacity + 1];  // what the user sees
  int32_t number;                                   // the port's trailing number
};

// Fills up to *count rows (the capacity on entry, the rows filled on return).
// Returns kMissingArgument without an array or count, kOutOfRange for a
// capacity of 0, otherwise the number of ports enumerated, or 1 when probing
// added a port or none were enumerated. With forceProbe the usual device
// names are also tried, and a port that exists but is busy is listed too.
//
// MORVBSL_DEVICE_ROOT, when set, is a directory that stands in for the file
// system root (its sys/class/tty and dev), so tests can supply a fake tree.
int32_t CommPortEnum(PortEntry* rows, int32_t* count, bool forceProbe);
// The device names forceProbe tries, as help texts write them.
extern const char* const kProbedPortNames;
