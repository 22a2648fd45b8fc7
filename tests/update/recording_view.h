// An UpdateView that records what a run shows and answers its questions from
// a script, so tests can check texts, bar positions and boxes in order.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "update_view.h"

// One message box or question as shown; question is true for the AskOkCancel and
// ChooseKeptSettings entries, which return a scripted answer.
struct RecordedBox {
  std::string title;
  std::string text;
  int32_t kind = 0;
  bool question = false;
};

// Every call lands in the public fields below, and questions take their answers from answers and
// keptChoice. A test therefore sets the script before a run and reads the fields after it.
class RecordingView : public UpdateView {
 public:
  void SetStatusText(const std::string& text) override { statuses.push_back(text); }
  void ShowStatusText(bool visible) override { statusVisible = visible; }
  void SetProgress(int32_t to) override { Move(to); }
  void StepProgress(int32_t amount) override { Move(position + amount); }
  void SetConnectText(const std::string& text) override { connectText = text; }
  void EnableControl(ViewControl control, bool on) override { enabled[control] = on; }
  // A control the run never set counts as enabled.
  bool ControlEnabled(ViewControl control) const override {
    const auto found = enabled.find(control);
    return found == enabled.end() || found->second;
  }
  std::string ConnectText() const override { return connectText; }
  void SetDefaultButton(ViewControl control) override { defaultButton = control; }
  std::string NewSerialNumber() const override { return newSerial; }
  void ClearNewSerialNumber() override {
    newSerial.clear();
    serialCleared = true;
  }
  void SetCursor(ViewCursor to) override { cursor = to; }
  void Refresh() override { ++refreshes; }
  // Every plain message is answered with OK.
  int32_t ShowMessage(const std::string& text, const std::string& title, int32_t kind) override {
    boxes.push_back({title, text, kind, false});
    return kAnswerOk;
  }
  // Questions go into boxes with the messages, as warnings, so Titles() lists both in the order
  // shown.
  int32_t AskOkCancel(const std::string& text, const std::string& title) override {
    boxes.push_back({title, text, kMessageWarning, true});
    if (answers.empty()) return kAnswerOk;
    int32_t answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Each question becomes its own box under the one title, but a single keptChoice answers them
  // all, whatever their count.
  int32_t ChooseKeptSettings(const std::string& title, const std::vector<std::string>& questions) override {
    for (const std::string& question : questions) boxes.push_back({title, question, kMessageConfirmation, true});
    return keptChoice;
  }
  void Beep(int32_t kind) override { beeps.push_back(kind); }
  void Note(const std::string& text) override { notes.push_back(text); }

  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const RecordedBox& box : boxes) titles.push_back(box.title);
    return titles;
  }
  // Matches whole status texts only, not parts of them.
  bool ShowedStatus(const std::string& text) const {
    for (const std::string& status : statuses) {
      if (status == text) return true;
    }
    return false;
  }

  std::vector<std::string> statuses;
  std::vector<int32_t> positions;  // every bar position, in order
  int32_t position = 0;
  bool statusVisible = false;
  std::string connectText;
  std::map<ViewControl, bool> enabled;
  ViewControl defaultButton = ViewControl::kStartButton;
  std::string newSerial;
  bool serialCleared = false;
  ViewCursor cursor = ViewCursor::kNormal;
  int refreshes = 0;
  std::vector<RecordedBox> boxes;
  std::deque<int32_t> answers;  // for the questions; OK when empty
  int32_t keptChoice = kKeptStop;  // the answer to the kept-settings question
  std::vector<int32_t> beeps;
  std::vector<std::string> notes;

 private:
  // SetProgress and StepProgress both end here, so positions holds absolute bar values:
  // SetProgress(90) then StepProgress(2) records 90, then 92.
  void Move(int32_t to) {
    position = to;
    positions.push_back(to);
  }
};
