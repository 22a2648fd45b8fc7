// "Restore Settings from File..." against a simulated LumiBar LB-60: a kept
// file written back setting by setting, what the box reports, the files and
// instruments it refuses, and a close that waits for the restore's end.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include <map>
#include <memory>

#include "comm_session.h"
#include "main_window.h"
#include "morv_protocol.h"
#include "shell_state.h"
#include "sim_instrument.h"
#include "window_sandbox.h"

namespace {

constexpr const char* kLocation = "48.85 2.35 Field 7";
constexpr const char* kSerial = "LB60-0042";

// A settings file as an update writes it: header, empty line, type, then
// every key an instrument's file carries, with the values given.
QByteArray SettingsFileText(const char* type, const QList<std::pair<const char*, const char*>>& values) {
  QByteArray text = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\ntype=\"";
  text += type;
  text += "\"\r\n";
  for (const char* key : {"name", "sn", "lang", "MorvBuild", "contr", "config", "fvals", "uvals", "units", "adc",
                          "adccal", "calprefs", "PCUnits", "sample", "adc15", "adc30", "location", "chai", "extCal",
                          "tadj", "tau", "hadj"}) {
    QByteArray value;
    for (const auto& [given, held] : values) {
      if (QByteArray(given) == key) value = held;
    }
    text += QByteArray(key) + "=\"" + value + "\"\r\n";
  }
  return text;
}

QByteArray LumiBarFile() {
  return SettingsFileText("LB60", {{"sn", kSerial}, {"contr", "40"}, {"location", kLocation}});
}

QAction* Item(QWidget& window, const char* name) {
  auto* item = window.findChild<QAction*>(name);
  if (item == nullptr) qFatal("no item %s", name);
  return item;
}

}  // namespace

class WindowRestoreTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowSandbox> sandbox_;
  std::unique_ptr<SimInstrument> sim_;

  // An LB-60 on 2.00 whose settings differ from the file's.
  void StartInstrument(const std::string& refusedCommand = {}) {
    SimConfig config;
    config.version = "2.00";
    config.serialNumber = kSerial;
    config.settings = {{"loc", "Somewhere else"}, {"contr", "50"}};
    config.faults.errorCommand = refusedCommand;
    sim_ = std::make_unique<SimInstrument>(config);
    QCOMPARE(sim_->Start(), 1);
  }

  std::unique_ptr<TfrmMain> OpenOn(const std::string& port, const QStringList& arguments) {
    qputenv("MORVBSL_EXTRA_PORTS", QByteArray::fromStdString(port));
    auto window = sandbox_->Open(arguments);
    qunsetenv("MORVBSL_EXTRA_PORTS");
    return window;
  }

  // A file in the data folder, named as a dated backup of the model's file.
  QString WriteKeptFile(const QByteArray& content) {
    const QString path = sandbox_->DataFolder() + "/LumiBar LB-60.settings.20240131-101500.txt";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
  }

  // Chooses path in the file dialog of the menu item; returns the last box.
  DialogRecord Restore(TfrmMain& window, const QString& path) {
    sandbox_->AnswerFile(path);
    Item(window, "RestoreSettingsFromFile1")->trigger();
    return sandbox_->Dialogs().back();
  }

  static void VerifyIdle(TfrmMain& window) {
    QVERIFY(window.findChild<QPushButton*>("btnStart")->isEnabled());
    QVERIFY(window.findChild<QPushButton*>("btnClose")->isEnabled());
    QVERIFY(Item(window, "RestoreSettingsFromFile1")->isEnabled());
    QVERIFY(Item(window, "OpenFirmwareFile1")->isEnabled());
    QVERIFY(!window.findChild<QLabel*>("statusText")->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

 private slots:
  void initTestCase() { sandbox_ = std::make_unique<WindowSandbox>(); }
  void init() { sandbox_->Reset(); }
  void cleanup() { sim_.reset(); }
  void cleanupTestCase() { sandbox_.reset(); }

  void writesTheFileAndReportsEachSetting_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusedCommand");
    QTest::addColumn<QString>("newSerial");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("serial");
    QTest::newRow("-rep, a dated backup")
        << QStringList{"-rep"} << "" << "" << "Settings Restored"
        << QStringList{"written: sn = \"LB60-0042\"", "written: contr = \"40\"",
                       "written: location = \"48.85 2.35 Field 7\""}
        << kLocation << kSerial;
    QTest::newRow("-factory, a new serial number")
        << QStringList{"-factory"} << "" << "LB60-0777" << "Settings Restored"
        << QStringList{"written: sn = \"LB60-0777\"", "written: location = \"48.85 2.35 Field 7\""} << kLocation
        << "LB60-0777";
    QTest::newRow("a setting the instrument refuses")
        << QStringList{"-rep"} << "set -loc" << "" << "Settings Restore Error"
        << QStringList{"FAILED: location = \"48.85 2.35 Field 7\" (the instrument has \"Somewhere else\")",
                       "written: contr = \"40\"", "The file is kept"}
        << "Somewhere else" << kSerial;
  }
  void writesTheFileAndReportsEachSetting() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusedCommand);
    QFETCH(QString, newSerial);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QFETCH(QString, location);
    QFETCH(QString, serial);
    StartInstrument(refusedCommand.toStdString());
    auto window = OpenOn(sim_->PortPath(), arguments);
    if (!newSerial.isEmpty()) {
      Item(*window, "PromptforSerialNumber1")->trigger();
      window->findChild<QLineEdit*>("newSNstr")->setText(newSerial);
    }
    const QString path = WriteKeptFile(LumiBarFile());

    const DialogRecord box = Restore(*window, path);

    const DialogRecord& chooser = sandbox_->Dialogs().at(sandbox_->Dialogs().size() - 2);
    QVERIFY(chooser.isFileDialog);
    QCOMPARE(chooser.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(chooser.fileMode, QFileDialog::ExistingFile);
    QCOMPARE(chooser.directory, sandbox_->DataFolder());
    QCOMPARE(chooser.nameFilters.first(), QString("Settings File (*.settings.txt *.settings.*.txt)"));
    QCOMPARE(box.title, title);
    QVERIFY2(box.text.contains(path), qPrintable(box.text));
    for (const QString& line : lines) QVERIFY2(box.text.contains(line), qPrintable(box.text));
    QCOMPARE(QString::fromStdString(sim_->Setting("loc")), location);
    QCOMPARE(QString::fromStdString(sim_->Setting("sn")), serial);
    QCOMPARE(sim_->Setting("contr"), std::string("40"));
    QVERIFY(QFile::exists(path));  // a file restored by hand stays
    // A new serial number goes into one instrument only.
    QCOMPARE(window->NewSerialNumber(), std::string());
    VerifyIdle(*window);
  }

  // Nothing is written when the file is not the connected type's or can't
  // be read, or when no instrument or only its loader answers.
  void refusesAndWritesNothing_data() {
    QTest::addColumn<QByteArray>("content");  // null: a pipe stands at the path
    QTest::addColumn<bool>("inLoader");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("a file of another type")
        << SettingsFileText("TQ", {{"sn", "SN07-0001"}, {"units", "2"}}) << false << "Settings File Error"
        << "holds no settings of a LumiBar LB-60";
    QTest::newRow("not a settings file") << QByteArray("location=\"Elsewhere\"\n") << false << "Settings File Error"
                                         << "holds no settings of a LumiBar LB-60";
    QTest::newRow("a pipe") << QByteArray() << false << "Settings File Error" << "can't be read";
    QTest::newRow("the loader answers") << LumiBarFile() << true << "Connection Error"
                                        << "is waiting for its firmware";
  }
  void refusesAndWritesNothing() {
    QFETCH(QByteArray, content);
    QFETCH(bool, inLoader);
    QFETCH(QString, title);
    QFETCH(QString, text);
    StartInstrument();
    if (inLoader) {
      Morv_protocol protocol(nullptr);
      InstrumentIdentity identity;
      QVERIFY(DPConnect(&protocol, sim_->PortPath().c_str(), kBaudCode9600, kConnectTries, &identity) > 0);
      char answer[64] = {};
      uint32_t length = sizeof answer;
      uint32_t elapsed = 0;
      DeviceCommand(&protocol.comm, "boot ZFGV\r", '>', 1000, answer, &length, &elapsed);
      DPDisconnect(&protocol, false);
      QTRY_VERIFY(sim_->InLoader());
    }
    const std::map<std::string, std::string> before = sim_->Settings();
    auto window = OpenOn(sim_->PortPath(), {"-rep"});
    QString path;
    if (content.isNull()) {
      path = sandbox_->DataFolder() + "/a pipe";
      QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
      path = WriteKeptFile(content);
    }

    const DialogRecord box = Restore(*window, path);

    QCOMPARE(box.title, title);
    QVERIFY2(box.text.contains(text), qPrintable(box.text));
    QCOMPARE(box.icon, QMessageBox::Critical);
    if (!inLoader) QCOMPARE(sim_->Settings(), before);
    VerifyIdle(*window);
  }

  void noInstrumentOnThePort() {
    auto window = OpenOn(QDir::temp().filePath("no-such-port").toStdString(), {"-rep"});
    const DialogRecord box = Restore(*window, WriteKeptFile(LumiBarFile()));
    QCOMPARE(box.title, QString("Connection Error"));
    QVERIFY2(box.text.contains("isn't available"), qPrintable(box.text));
    VerifyIdle(*window);
  }

  void cancellingTheChoiceDoesNothing() {
    auto window = OpenOn("pts/3", {"-rep"});
    Item(*window, "RestoreSettingsFromFile1")->trigger();  // the sandbox cancels file dialogs
    QCOMPARE(sandbox_->Dialogs().size(), size_t{1});
    QVERIFY(sandbox_->Dialogs().back().isFileDialog);
    VerifyIdle(*window);
  }

  // The window's engines serve the restore to its end: a close asked for in
  // the middle is carried out afterwards.
  void closeDuringARestoreWaitsForItsEnd() {
    StartInstrument();
    auto window = OpenOn(sim_->PortPath(), {"-rep"});
    const QString path = WriteKeptFile(LumiBarFile());
    bool visibleAfterClose = false;
    QTimer::singleShot(0, window.get(), [&] {
      window->close();
      visibleAfterClose = window->isVisible();
    });
    const DialogRecord box = Restore(*window, path);
    QVERIFY(visibleAfterClose);
    QCOMPARE(box.title, QString("Settings Restored"));
    QCOMPARE(sim_->Setting("loc"), std::string(kLocation));
    QVERIFY(!window->isVisible());
    QVERIFY(window->Protocol() == nullptr);
  }
};

int main(int argc, char* argv[]) {
  WindowSandbox::PrepareEnvironment();
  QApplication app(argc, argv);
  WindowRestoreTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_restore_test.moc"
