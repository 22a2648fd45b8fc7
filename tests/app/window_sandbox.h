// A sandbox for window tests: the stored options, the data folder and the
// device tree live in a temporary directory, and every dialog is recorded and
// answered by the test instead of a user.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TfrmMain;

// The window's child of that type and object name; a missing one ends the run.
template <typename T>
T* Find(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(name);
  if (child == nullptr) qFatal("no child %s", name);
  return child;
}

inline QString LabelText(QWidget& window, const char* name) { return Find<QLabel>(window, name)->text(); }

struct DialogRecord {
  QString title;
  QString text;                 // message boxes
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  bool isFileDialog = false;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
  QStringList nameFilters;
  QString defaultSuffix;
  QString directory;
  bool onTop = false;
  QWidget* parent = nullptr;
};

using DialogAnswer = std::function<int(QDialog&)>;

class WindowSandbox {
 public:
  // Call before the QApplication exists. platform: the Qt platform plugin
  // ("xcb" for a real X server such as Xvfb).
  static void PrepareEnvironment(const char* platform = "offscreen");

  WindowSandbox();
  ~WindowSandbox();

  // Empties the options, the data folder, the device tree and the records.
  void Reset();

  void AddPort(const QString& name);
  void RemovePort(const QString& name);

  void Store(const QString& key, const QVariant& value);
  QVariant Stored(const QString& key) const;
  bool IsStored(const QString& key) const;

  // The options store's file, as the command line finds it too.
  QString OptionsFile() const;
  QString DataFolder() const;
  QString ErrorFile() const;

  // Creates the window with these arguments and shows it.
  std::unique_ptr<TfrmMain> Open(const QStringList& arguments = {});

  // The records of the dialogs shown so far, in order.
  const std::vector<DialogRecord>& Dialogs() const { return dialogs_; }
  int CountTitled(const QString& title) const;
  // The next dialog gets this answer; without one a message box answers OK
  // and a file dialog is cancelled.
  void Answer(DialogAnswer answer) { answers_.push_back(std::move(answer)); }
  // Answers the next file dialog by choosing path.
  void AnswerFile(const QString& path);
  // From now on each dialog is put on the screen, handed to inspect once the
  // window system shows it, and taken down again before it is answered.
  void ShowEachDialog(std::function<void(QDialog&)> inspect) { inspect_ = std::move(inspect); }

 private:
  int Run(QDialog& dialog);

  std::vector<DialogRecord> dialogs_;
  std::deque<DialogAnswer> answers_;
  std::function<void(QDialog&)> inspect_;
};
