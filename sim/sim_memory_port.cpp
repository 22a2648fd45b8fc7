/*
 * Queues the instrument's bytes with their arrival times; Deliver appends, while Take and Purge
 * remove from the front only the bytes that are due at the time the host gives.
 */
#include "sim_memory_port.h"

#include <algorithm>

void SimMemoryPort::Deliver(std::string_view bytes, SimTime due) {
  // Bytes never overtake each other on a line.
  if (!toHost_.empty()) due = std::max(due, toHost_.back().due);
  for (char byte : bytes) toHost_.push_back({byte, due});
}

std::string SimMemoryPort::Take(SimTime now, size_t max) {
  std::string bytes;
  // Stamps in the queue never decrease (Deliver raises each to the last one), so the first byte
  // not yet due ends the run.
  while (bytes.size() < max && !toHost_.empty() && toHost_.front().due <= now) {
    bytes.push_back(toHost_.front().byte);
    toHost_.pop_front();
  }
  return bytes;
}

std::optional<SimTime> SimMemoryPort::NextDue() const {
  if (toHost_.empty()) return std::nullopt;
  return toHost_.front().due;
}

void SimMemoryPort::Purge(SimTime now) {
  while (!toHost_.empty() && toHost_.front().due <= now) toHost_.pop_front();
}
