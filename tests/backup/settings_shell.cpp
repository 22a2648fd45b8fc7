/*
 * Simulates an instrument shell for tests. The far end hands each line it hears to the
 * constructor's lambda. Answer adds the prompt, and the echo when asked for, to Reply's text.
 * Reply first applies the faults a test scripted (garbled answers, refused prefixes, changed
 * sets), then serves get and set from values_. Every setter takes mutex_, which Answer also holds
 * across Reply, so a test can change behaviour while the far end answers.
 */
#include "settings_shell.h"

namespace {

// The options whose entries are numbered: "get -cal 3", "set -cal 3 text".
bool Numbered(const std::string& option) {
  return option == "cal" || option == "user" || option == "eqn";
}

// Splits "-key rest" into the key ("cal 3" for a numbered entry) and the rest.
std::string KeyOf(const std::string& words, std::string* rest) {
  size_t end = words.find(' ');
  // Example: "-cal 3 0.1 1.1" gives key "cal" and rest "3 0.1 1.1". "cal" is numbered, so the key
  // becomes "cal 3" and the rest "0.1 1.1". With no space ("-ver") the whole word is the key and
  // the rest is empty.
  std::string key = words.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  std::string after = end == std::string::npos ? "" : words.substr(end + 1);
  if (Numbered(key)) {
    size_t indexEnd = after.find(' ');
    key += " " + after.substr(0, indexEnd);
    after = indexEnd == std::string::npos ? "" : after.substr(indexEnd + 1);
  }
  *rest = after;
  return key;
}

}  // namespace

SettingsShell::SettingsShell(std::string versionLine, std::map<std::string, std::string> values)
    : versionLine_(std::move(versionLine)),
      values_(std::move(values)),
      far_([this](const std::string& line) {
        std::string answer = Answer(line);
        // With a delay, the answer is sent later through the line and the lambda returns an empty
        // string in its place.
        if (answerDelayMs_ == 0) return answer;
        far_.line().Send(answer, answerDelayMs_);
        return std::string();
      }) {}

void SettingsShell::AnswerAfter(uint32_t ms) { answerDelayMs_ = ms; }

void SettingsShell::LeaveAnswerOf(const std::string& line) { far_.line().Send(Answer(line), 1); }

std::map<std::string, std::string> SettingsShell::Values() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

void SettingsShell::SetValue(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

void SettingsShell::Erase(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.erase(key);
}

std::vector<std::string> SettingsShell::TakeLines() {
  std::vector<std::string> all = far_.Units();
  // linesTaken_ counts the units already returned, so each call yields only new ones: with 5 heard
  // and 3 taken, the last 2 come back.
  std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(linesTaken_), all.end());
  linesTaken_ = all.size();
  return lines;
}

std::vector<std::string> SettingsShell::TakeSetLines() {
  std::vector<std::string> sets;
  for (const std::string& line : TakeLines()) {
    if (line.rfind("set ", 0) == 0) sets.push_back(line);
  }
  return sets;
}

void SettingsShell::AnswerSetsWith(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  setAnswer_ = text;
}

void SettingsShell::Refuse(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.push_back(prefix);
}

void SettingsShell::ChangeSets(const std::string& key, std::string stored, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  changedSets_[key] = {std::move(stored), times};
}

void SettingsShell::Echo() {
  std::lock_guard<std::mutex> lock(mutex_);
  echo_ = true;
}

// Answers end in the prompt; a value stands on its own line.
std::string SettingsShell::Answer(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (echo_) return line + "\r" + Reply(line) + ">";
  return Reply(line) + ">";
}

void SettingsShell::Garble(const std::string& line, std::vector<std::string> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  garbled_[line] = std::move(answers);
}

std::string SettingsShell::Reply(const std::string& line) {
  auto garbled = garbled_.find(line);
  // Scripted answers are spent one per ask, first in first out. Once the list is empty, the line
  // gets its usual answer. Answer still appends ">" to the raw text.
  if (garbled != garbled_.end() && !garbled->second.empty()) {
    std::string raw = garbled->second.front();
    garbled->second.erase(garbled->second.begin());
    return raw;
  }
  // Refusals are checked before get, set and login, so a refused "get -ver" also gets ERROR.
  // Garbled answers still take precedence.
  for (const std::string& prefix : refused_) {
    if (line.rfind(prefix, 0) == 0) return "\rERROR\r";
  }
  if (line.empty()) return "\r";  // a bare line end: the prompt alone
  if (line == "get -ver") return "\r" + versionLine_ + "\r";
  // The access login arrives as "login *7302" and a line feed.
  if (line.rfind("login", 0) == 0 || line == "logout") return "\rOK\r";
  std::string rest;
  if (line.rfind("get -", 0) == 0) {
    auto found = values_.find(KeyOf(line.substr(4), &rest));
    if (found == values_.end()) return "\rERROR\r";
    // An empty stored value answers a blank line, unlike a missing key, which answers ERROR.
    if (found->second.empty()) return "\r\r";  // a blank line: nothing stored
    return "\r" + found->second + "\r";
  }
  if (line.rfind("set -", 0) == 0) {
    std::string key = KeyOf(line.substr(4), &rest);
    auto changed = changedSets_.find(key);
    // With times 2, the first two sets store the scripted text and the third stores what was sent.
    // Each still gets setAnswer_.
    if (changed != changedSets_.end() && changed->second.second > 0) {
      --changed->second.second;
      rest = changed->second.first;
    }
    // A set of a key not yet held adds it, so sets never answer ERROR for an unknown key.
    values_[key] = rest;
    return "\r" + setAnswer_ + "\r";
  }
  return "\rERROR\r";
}
