// Reading and writing the settings of the non-logger instruments, each
// selected by its flag bit (setting_items.h), in a fixed priority order.
#pragma once

#include <cstdint>

#include "logger_commands.h"
#include "morv_protocol.h"

// Reads the settings of flags into the protocol object's InstrumentSettings
// and ORs the bits read into its collected flags. 1; 0 for no flags; -35 when
// some settings could not be read; the item's own status when only the last
// one failed; -32 or -21 when the instrument echoes or stops answering. In
// reverse order the items, the entries of a list and hadj and tau go last to
// first.
int32_t GetInstInfo(Morv_protocol* protocol, uint32_t flags, ReadOrder order = ReadOrder::kForward);

// Sends the settings of flags from the protocol object's InstrumentSettings.
// An answer without "OK" is not a failure. 1; 0 for no flags; -35 when some
// could not be sent; the last item's status when only it failed; -32, -33 or
// -21 when the line stops working.
int32_t SetInstInfo(Morv_protocol* protocol, uint32_t flags);
