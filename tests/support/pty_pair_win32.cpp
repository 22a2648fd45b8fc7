// Windows has no pseudo-terminals: tests that need one are POSIX only.
#include <stdexcept>

#include "pty_pair.h"

PtyPair::PtyPair() { throw std::runtime_error("Windows has no pseudo-terminals"); }
PtyPair::~PtyPair() = default;
void PtyPair::Send(const std::string&) const {}
std::string PtyPair::Receive(int) const { return {}; }
std::string PtyPair::ReceiveChunk(int) const { return {}; }
