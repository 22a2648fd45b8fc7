// A pseudo-terminal pair for tests: the slave is the "port" the code under
// test opens by path; the test plays the far end on the master. POSIX only:
// on Windows the constructor throws.
#pragma once

#include <string>

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }

  // Writes text from the far end.
  void Send(const std::string& text) const;
  // Reads what arrived at the far end within timeoutMs (empty if nothing).
  std::string Receive(int timeoutMs) const;
  // Reads at most one chunk, returning as soon as something arrived.
  std::string ReceiveChunk(int timeoutMs) const;

 private:
  int master_ = -1;
  int keeper_ = -1;  // keeps the slave side alive between opens by the code under test
  std::string slavePath_;
};
