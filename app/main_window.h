// The main window: port choice, Start, progress, the firmware-file commands,
// the options and the help. It owns the engines for its whole life and is the
// update sequence's view.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "message_pump.h"
#include "morv_bsl_host.h"
#include "morv_log.h"
#include "morv_protocol.h"
#include "shell_state.h"
#include "update_view.h"

class QAction;
class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

// A drop-down list that reports each opening, so the list can be refilled
// just before the user sees it.
class PortComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
 signals:
  void dropDown();
};

class TfrmMain : public QWidget, public UpdateView {
  Q_OBJECT
 public:
  // arguments: the command line without the program name.
  explicit TfrmMain(const QStringList& arguments, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The engines, created when the window is first shown; null before, and
  // after the window has closed.
  MorvLog* Log() const { return log_.get(); }
  Morv_protocol* Protocol() const { return protocol_.get(); }
  MorvBSLHost* Loader() const { return loader_.get(); }
  // The shell state: the options, the chosen port and image, whether a run
  // is going on.
  ShellState& State() { return state_; }

  // UpdateView
  void SetStatusText(const std::string& text) override;
  void ShowStatusText(bool visible) override;
  void SetProgress(int32_t position) override;
  void StepProgress(int32_t amount) override;
  void SetConnectText(const std::string& text) override;
  void EnableControl(ViewControl control, bool enabled) override;
  bool ControlEnabled(ViewControl control) const override;
  std::string ConnectText() const override;
  void SetDefaultButton(ViewControl control) override;
  std::string NewSerialNumber() const override;
  void ClearNewSerialNumber() override;
  void SetCursor(ViewCursor cursor) override;
  void Refresh() override;
  int32_t ShowMessage(const std::string& text, const std::string& title, int32_t kind) override;
  int32_t AskOkCancel(const std::string& text, const std::string& title) override;
  int32_t ChooseKeptSettings(const std::string& title, const std::vector<std::string>& questions) override;
  void Beep(int32_t kind) override;
  bool KeepGoing() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct LogCloser {
    void operator()(MorvLog* log) const { ErrorLogClose(log); }
  };

  void BuildControls();
  void BuildMenu();
  void FormShow();
  void ReadOptions();
  void FillPortList();
  void FormClose();
  // True when the window may close; false keeps it open (an update runs).
  bool RequestClose();
  std::string Caption() const;

  void cbCommPortDropDown();
  void cbCommPortChange(int index);
  void VerboseErrorFile1Click(bool checked);
  void ForceFindAllCommPorts1Click(bool checked);
  void DontEraseData1Click(bool checked);
  void PromptforSerialNumber1Click(bool checked);
  void Help2Click();
  void About1Click();
  void btnCloseClick();
  void btnStartClick();
  void UpdateFirmware1Click();
  void timerStartTimer();
  void timerEraseWarnTimer();
  void timerConstructorErrorsTimer();
  // The loader engine's construction code; a missing engine counts as out of memory.
  int32_t ConstructionCode() const;
  void OpenFirmwareFile1Click();
  void DumpFirmwareImage1Click();
  void RestoreSettingsFromFile1Click();
  // Writes the settings file at path into the instrument on the chosen port
  // (RunRestore) and shows what arrived.
  void RestoreSettingsFrom(const std::string& path);

  QStringList arguments_;
  ShellState state_;
  bool shown_ = false;
  bool closeApproved_ = false;
  bool closed_ = false;
  // A close the user insisted on during an update: carried out when the run
  // has ended, since the run still uses the engines that closing releases.
  bool closePending_ = false;
  // A restore by hand is talking to the instrument; like a run, it keeps the
  // engines (and so the window) until it ends.
  bool restoreRunning_ = false;
  InstrumentIdentity identity_;  // what the last run's instrument reported
  bool busyCursor_ = false;
  bool storedPortChoice_ = false;  // "CommPort" was in the stored options
  QtMessagePump pump_;             // what long waits run while the window lives

  // Declared so that the engines go before the log they write to.
  std::unique_ptr<MorvLog, LogCloser> log_;
  std::unique_ptr<MorvBSLHost> loader_;
  std::unique_ptr<Morv_protocol> protocol_;

  QLabel* Image1 = nullptr;
  QLabel* userText1 = nullptr;
  QLabel* userText2 = nullptr;
  QLabel* lblConnect = nullptr;
  QFrame* panel = nullptr;
  QLabel* commLabel = nullptr;
  PortComboBox* cbCommPort = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* statusText = nullptr;
  QProgressBar* statusBar = nullptr;
  QLabel* newSN = nullptr;
  QLineEdit* newSNstr = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnStart = nullptr;

  QAction* OpenFirmwareFile1 = nullptr;
  QAction* UpdateFirmware1 = nullptr;
  QAction* DumpFirmwareImage1 = nullptr;
  QAction* RestoreSettingsFromFile1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* VerboseErrorFile1 = nullptr;
  QAction* ForceFindAllCommPorts1 = nullptr;
  QAction* DontEraseData1 = nullptr;
  QAction* PromptforSerialNumber1 = nullptr;
  QAction* Help2 = nullptr;
  QAction* About1 = nullptr;

  QTimer* timerStart = nullptr;
  QTimer* timerEraseWarn = nullptr;
  QTimer* timerConstructorErrors = nullptr;
};
