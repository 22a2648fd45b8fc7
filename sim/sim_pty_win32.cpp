// Windows has no pseudo-terminals: there the simulator runs in memory only,
// for a host in the same process (SimInstrument::Carrier::kMemory).
#include <cerrno>

#include "sim_pty.h"

SimPty::~SimPty() = default;
int SimPty::Open() { return -ENOSYS; }
int SimPty::HostSpeed() const { return 0; }
void SimPty::Deliver(std::string_view, SimTime) {}
std::string SimPty::Wait(SimTime) { return {}; }
void SimPty::Drain() {}
void SimPty::Wake() {}
