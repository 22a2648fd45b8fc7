// An instrument shell for the settings tests, on the scripted far end: it
// keeps its settings in a map and answers "get -key" and "set -key value"
// (and the identification and login a connection needs) as an instrument
// does.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "far_end.h"

class SettingsShell {
 public:
  // versionLine is the answer to "get -ver", e.g. "LB60 2.00".
  SettingsShell(std::string versionLine, std::map<std::string, std::string> values);

  // Makes engine talk to this shell; it then opens the line by port().
  void Lend(MorvSerial* engine) const { far_.Lend(engine); }
  const std::string& port() const { return far_.port(); }

  // Keys as the shell names them: "sn", "contr", "cal 2".
  std::map<std::string, std::string> Values() const;
  void SetValue(const std::string& key, const std::string& value);
  void Erase(const std::string& key);
  // Every line heard since the last call, without its carriage return.
  std::vector<std::string> TakeLines();
  // The "set" lines among them.
  std::vector<std::string> TakeSetLines();
  // Answers "set" lines with this text instead of "OK".
  void AnswerSetsWith(const std::string& text);
  // Answers lines that start with prefix with "ERROR".
  void Refuse(const std::string& prefix);
  // Echoes every line before its answer, as a broken line does.
  void Echo();
  // Answers the next asks of line (e.g. "get -loc") with these raw texts, one
  // each, as a noisy line would deliver them; then answers as usual.
  void Garble(const std::string& line, std::vector<std::string> answers);
  // Stores the next times sets of key (e.g. "loc") arrive as stored, answering
  // "OK", as when a byte of the value changed on the line.
  void ChangeSets(const std::string& key, std::string stored, int times);
  // Every answer arrives ms after its command, as on a line at 9600 baud.
  void AnswerAfter(uint32_t ms);
  // Puts the answer to line on its way now, as a program killed after
  // sending line leaves it: it arrives 1 ms from now, before the answer to
  // anything asked after it.
  void LeaveAnswerOf(const std::string& line);

 private:
  std::string Answer(const std::string& line);
  std::string Reply(const std::string& line);  // without its prompt; the lock is held

  std::string versionLine_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::string setAnswer_ = "OK";
  std::vector<std::string> refused_;
  bool echo_ = false;
  std::map<std::string, std::vector<std::string>> garbled_;
  std::map<std::string, std::pair<std::string, int>> changedSets_;
  size_t linesTaken_ = 0;
  uint32_t answerDelayMs_ = 0;
  FarEnd far_;  // last: it answers through the members above
};
