// Writing a kept settings file (the current one or a dated backup) into a
// connected instrument by hand, through the same restore an update ends with,
// and telling per setting whether it arrived.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_lock.h"

struct InstrumentIdentity;
struct Morv_protocol;

struct RestoredSetting {
  std::string key;     // the settings-file key
  std::string wanted;  // the value the file holds (or the new serial number)
  std::string found;   // the value the instrument reports afterwards
  bool written = false;
};

// The instrument behind protocol is connected. Restores the file at path
// (with newSerialNumber, null or empty for none, in place of its serial
// number), then reads the instrument back and compares every setting sent:
// the file's, with the new serial number and what follows from it (a damaged
// file's damaged settings are not sent: they are named in
// protocol->damagedSettings). The restore's status (-30: the file is not one of this type;
// -102, -105, -106: it can't be read; -35: some settings did not arrive).
int32_t RestoreSettingsFile(Morv_protocol* protocol, const char* path, const char* newSerialNumber,
                            std::vector<RestoredSetting>* report);

// Connects to the instrument on port (9600 baud) while holding the port's run
// lock, so that a restore never meets an update that waits for its instrument
// to restart. kPortBusy while another run holds the port, a status of the
// lock that could not be taken otherwise (kPermissionDenied); else
// DPConnect's status. The lock is held until portLock is released.
int32_t ConnectForRestore(Morv_protocol* protocol, const std::string& port, RunLock* portLock,
                          InstrumentIdentity* found);
