/*
 * Gives each window test a sealed world in one temporary directory. PrepareEnvironment, run before
 * the QApplication exists, points HOME, the XDG folders, both QSettings scopes and the device root
 * into it. The constructor installs Run as the dialog runner, so every dialog the window opens is
 * recorded as a DialogRecord and answered from a queue instead of waiting for a user. Reset
 * empties options, data, devices and records between tests. AddPort and RemovePort fake serial
 * ports as files, and tests read results back through Dialogs, CountTitled and the Stored
 * accessors.
 */
#include "window_sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "dialogs.h"
#include "main_window.h"
#include "user_folders.h"

namespace {

// A function-local static, created on first use and kept for the whole process, so
// PrepareEnvironment and every later call share one root.
QTemporaryDir& Root() {
  static QTemporaryDir root;
  return root;
}

QString Path(const QString& relative) { return Root().filePath(relative); }

// A fresh QSettings on each call, under the options store's names, so it reads and writes the
// user-scope path that PrepareEnvironment set with setPath.
std::unique_ptr<QSettings> OpenSettings() {
  return std::make_unique<QSettings>(kOptionsStoreOrganization, kOptionsStoreApplication);
}

}  // namespace

void WindowSandbox::PrepareEnvironment(const char* platform) {
  qputenv("QT_QPA_PLATFORM", platform);
  qputenv("HOME", Path("home").toUtf8());
  qputenv("XDG_RUNTIME_DIR", Root().path().toUtf8());
  qputenv("XDG_CONFIG_HOME", Path("config").toUtf8());
  qputenv("XDG_DATA_HOME", Path("data").toUtf8());
  qputenv("MORVBSL_DEVICE_ROOT", Path("devices").toUtf8());
  qunsetenv("MORVBSL_EXTRA_PORTS");
  // Both scopes are redirected, so neither the user's nor the machine's stored options reach a
  // test.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Path("config"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, Path("system-config"));
  // As the program's main does.
  QCoreApplication::setOrganizationName(kDataFolderMaker);
  QCoreApplication::setApplicationName(kDataFolderProgram);
}

WindowSandbox::WindowSandbox() {
  // The runner captures this, so the sandbox must outlive every window that opens dialogs; the
  // destructor removes it.
  SetDialogRunner([this](QDialog& dialog) { return Run(dialog); });
  // Starts from an empty state even for the first test.
  Reset();
}

// Clears the runner so no later dialog calls into a destroyed sandbox.
WindowSandbox::~WindowSandbox() { SetDialogRunner({}); }

void WindowSandbox::Reset() {
  OpenSettings()->clear();
  // The options are emptied through QSettings::clear above, and the data and device folders are
  // deleted outright.
  for (const char* folder : {"data", "devices"}) QDir(Path(folder)).removeRecursively();
  QDir().mkpath(Path("devices/sys/class/tty"));
  QDir().mkpath(Path("devices/dev"));
  // A test may point XDG_DATA_HOME at another place or set MORVBSL_EXTRA_PORTS, so both are
  // restored here before the next test.
  qputenv("XDG_DATA_HOME", Path("data").toUtf8());
  qunsetenv("MORVBSL_EXTRA_PORTS");
  dialogs_.clear();
  answers_.clear();
}

void WindowSandbox::AddPort(const QString& name) {
  // A port is two entries under the device root: a class/tty/<name>/device folder and an empty
  // dev/<name> file; RemovePort deletes both.
  QDir().mkpath(Path("devices/sys/class/tty/" + name + "/device"));
  QFile node(Path("devices/dev/" + name));
  // QVERIFY in a void helper records the failure and returns from the helper only.
  QVERIFY(node.open(QIODevice::WriteOnly));
}

void WindowSandbox::RemovePort(const QString& name) {
  QDir(Path("devices/sys/class/tty/" + name)).removeRecursively();
  QFile::remove(Path("devices/dev/" + name));
}

void WindowSandbox::Store(const QString& key, const QVariant& value) { OpenSettings()->setValue(key, value); }

QVariant WindowSandbox::Stored(const QString& key) const { return OpenSettings()->value(key); }

bool WindowSandbox::IsStored(const QString& key) const { return OpenSettings()->contains(key); }

QString WindowSandbox::OptionsFile() const { return Path("config/Morvane Devices, Inc/MorvBSL.conf"); }

QString WindowSandbox::DataFolder() const { return Path("data/Morvane/MorvBSL"); }

QString WindowSandbox::ErrorFile() const { return DataFolder() + "/LumiBar LB-60 Firmware Updater.errors.txt"; }

std::unique_ptr<TfrmMain> WindowSandbox::Open(const QStringList& arguments) {
  auto window = std::make_unique<TfrmMain>(arguments);
  window->show();
  return window;
}

// Counts every record whose title matches exactly, over all dialogs since the last Reset.
int WindowSandbox::CountTitled(const QString& title) const {
  int count = 0;
  for (const DialogRecord& record : dialogs_) count += record.title == title ? 1 : 0;
  return count;
}

void WindowSandbox::AnswerFile(const QString& path) {
  Answer([path](QDialog& dialog) {
    // Stands in for a user choosing path and pressing Open; the answer presumes the next dialog is
    // a QFileDialog.
    static_cast<QFileDialog&>(dialog).selectFile(path);
    return static_cast<int>(QDialog::Accepted);
  });
}

// Records the dialog first, then optionally shows it to inspect_, then answers it, so a record
// exists even when the answer closes the window.
int WindowSandbox::Run(QDialog& dialog) {
  DialogRecord record;
  record.title = dialog.windowTitle();
  record.onTop = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  record.parent = dialog.parentWidget();
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    record.text = box->text();
    record.icon = box->icon();
    record.buttons = box->standardButtons();
    // The default button is kept as its StandardButton, which lets tests compare it with
    // QMessageBox values.
    if (box->defaultButton() != nullptr) record.defaultButton = box->standardButton(box->defaultButton());
  } else if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
    record.isFileDialog = true;
    record.acceptMode = files->acceptMode();
    record.fileMode = files->fileMode();
    record.nameFilters = files->nameFilters();
    record.defaultSuffix = files->defaultSuffix();
    // Kept as an absolute path, so tests compare it with DataFolder directly.
    record.directory = files->directory().absolutePath();
  }
  dialogs_.push_back(record);

  // Only after ShowEachDialog; otherwise the dialog is never put on the screen.
  if (inspect_) {
    dialog.show();
    // A dialog never shown is never inspected, which the inspecting test sees.
    if (QTest::qWaitForWindowExposed(&dialog)) inspect_(dialog);
    dialog.hide();
  }

  // Answers are consumed in first-in, first-out order, one per dialog of any kind.
  if (!answers_.empty()) {
    DialogAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer(dialog);
  }
  // With no queued answer a message box gets Ok and a file dialog is cancelled, as the header
  // promises.
  return record.isFileDialog ? static_cast<int>(QDialog::Rejected) : static_cast<int>(QMessageBox::Ok);
}
