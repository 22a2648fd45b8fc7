/*
 * Serve runs on a thread started by the constructor and polls the pty master every 10 ms until the
 * destructor sets stop_ and joins. Incoming bytes are cut into units; each is recorded under the
 * mutex and then passed to the script, whose non-empty reply is sent back.
 */
#include "far_end.h"

#include <poll.h>
#include <unistd.h>

// thread_ is the last member, so the pty, script, flag and mutex exist before Serve starts.
FarEnd::FarEnd(Script script) : script_(std::move(script)), thread_([this] { Serve(); }) {}

FarEnd::~FarEnd() {
  stop_ = true;
  thread_.join();
}

std::vector<std::string> FarEnd::Units() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return units_;
}

void FarEnd::Serve() {
  std::string pending;
  while (!stop_) {
    pollfd p{pty_.master(), POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
    char chunk[1024];
    ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
    if (n <= 0) continue;
    pending.append(chunk, static_cast<size_t>(n));
    for (;;) {
      // A unit is a lone "P" (the attach request) or everything up to a carriage return.
      const size_t end = pending.rfind("P", 0) == 0 ? 0 : pending.find('\r');
      if (end == std::string::npos) break;
      const std::string unit = pending.substr(0, end + 1);
      pending.erase(0, unit.size());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        units_.push_back(unit);
      }
      // The script runs outside the lock, so Units() is not blocked while a reply is built.
      std::string reply = script_(unit);
      if (!reply.empty()) pty_.Send(reply);
    }
  }
}

std::string AgreeableLoader(const std::string& unit) {
  if (unit == "boot ZFGV\r") return "boot ZFGV\r\nOK\r\n";
  if (unit == "\r") return "$";
  if (unit == "P") return "#";
  if (unit.rfind("g.", 0) == 0) return "+3+\r";
  if (unit.rfind("V", 0) == 0) return "+";
  return "+\r";
}
