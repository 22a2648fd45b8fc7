// The rows of the port list: the machine's serial ports, then the extra ports
// named in the environment.
#pragma once

#include <array>
#include <cstdint>

#include "port_enum.h"

// Names of extra ports to list after the enumerated ones, separated by ':' (a
// name as the serial port opens it: "pts/3" or "/dev/pts/3"). Lets the port of
// a simulated instrument, which no enumeration finds, be chosen in the window.
inline constexpr const char* kExtraPortsVariable = "MORVBSL_EXTRA_PORTS";

// Fills table (cleared first) and returns the number of rows filled. A failed
// enumeration counts as no ports. Extra ports follow while there is room; a
// name already listed, or one too long for a row, is left out.
int32_t ListCommPorts(std::array<PortEntry, kPortListCapacity>* table, bool findAll);
