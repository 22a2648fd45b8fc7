/*
 * Answers a protocol test's commands from a background thread. The thread polls the
 * pseudo-terminal master every 10 ms, cuts the incoming bytes into lines at each carriage return,
 * records each line under the mutex and writes back the responder's reply. Lines and Count read
 * that record under the same mutex, so a test may query it while the thread runs.
 */
#include "scripted_instrument.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

// thread_ is the last member declared, so the pty, responder, mutex and line list are all built
// before Run starts on the new thread.
ScriptedInstrument::ScriptedInstrument(Responder responder)
    : responder_(std::move(responder)), thread_([this] { Run(); }) {}

// Run checks stop_ once per 10 ms poll, so join waits for at most one poll timeout plus any
// responder call still in progress.
ScriptedInstrument::~ScriptedInstrument() {
  stop_ = true;
  thread_.join();
}

std::vector<std::string> ScriptedInstrument::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int ScriptedInstrument::Count(const std::string& line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

void ScriptedInstrument::Run() {
  std::string pending;
  while (!stop_) {
    pollfd p{pty_.master(), POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
    char chunk[256];
    ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
    if (n <= 0) continue;
    pending.append(chunk, static_cast<size_t>(n));
    // One read may hold several lines or part of one. Bytes after the last carriage return stay in
    // pending for the next read: "get -ver\rset" yields "get -ver" and keeps "set".
    for (size_t end = pending.find('\r'); end != std::string::npos; end = pending.find('\r')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
      }
      // The responder runs outside the lock, so a slow reply never blocks a test calling Lines or
      // Count.
      std::string reply = responder_(line);
      if (!reply.empty()) pty_.Send(reply);
    }
  }
}
