// Choosing the firmware image from the window: the built-in image, opening a
// firmware file in repair mode (its name gives type, name and version), and
// dumping the held image through the hidden Ctrl+Alt+D command.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "main_window.h"
#include "morv_bsl_host.h"
#include "shell_state.h"
#include "shell_texts.h"
#include "window_sandbox.h"

namespace {

// A small sendable TI-TXT image: some code at 0x1100 and the vector section.
QByteArray TIText() {
  // Ten code bytes at 0x1100, then sixteen "00 11" pairs filling 0xFFE0 to 0xFFFF. The pairs are
  // split after the eighth into two lines, and the "q" end line follows.
  QByteArray text = "@1100\n31 40 00 03 B2 40 80 5A 20 01\n@FFE0\n";
  for (int i = 0; i < 16; ++i) text += i == 8 ? "\n00 11 " : "00 11 ";
  text += "\nq\n";
  return text;
}

// A TK3 Pro's firmware, whose own identification says so.
QByteArray TQFirmware() {
  // MORV_FIRMWARE_DIR comes from the build; a missing file ends the whole run through qFatal
  // rather than failing one test.
  QFile file(QString(MORV_FIRMWARE_DIR) + "/TQ 2-00.txt");
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read the TK3 Pro's firmware");
  return file.readAll();
}

}  // namespace

class FirmwareSelectionTest : public QObject {
  Q_OBJECT

 private:
  // The sandbox lives for the whole run and is reset before each test. The temporary folder is
  // replaced for each test, so files written by one test never reach the next.
  std::unique_ptr<WindowSandbox> sandbox_;
  std::unique_ptr<QTemporaryDir> files_;

  // Writes content into the current test's temporary folder and returns its path, ready for
  // AnswerFile; a failed or short write stops the run.
  QString WriteFile(const QString& name, const QByteArray& content) {
    const QString path = files_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) qFatal("cannot write test file");
    return path;
  }

  // A snapshot of the four instrument labels and the shell state behind them. The defaulted ==
  // lets a test check in one comparison that a refused or declined open changed none of them.
  struct Shown {
    QString userText1, userText2, commLabel, lblConnect;
    std::string instrument, settingsFile;
    int32_t version;
    float fraction;
    bool operator==(const Shown&) const = default;
  };
  static Shown Capture(TfrmMain& window) {
    const ShellState& state = window.State();
    return {LabelText(window, "userText1"), LabelText(window, "userText2"), LabelText(window, "commLabel"),
            LabelText(window, "lblConnect"), state.gInstrumentName,               state.gSettingsFile,
            state.gFirmwareVersion,          state.gProgressFraction};
  }

 private slots:
  void initTestCase() { sandbox_ = std::make_unique<WindowSandbox>(); }
  void init() {
    sandbox_->Reset();
    files_ = std::make_unique<QTemporaryDir>();
  }
  void cleanupTestCase() { sandbox_.reset(); }

  // With no firmware file opened, the window shows the built-in image: type 8, 119336 bytes, and a
  // protocol object is present.
  void builtInImageIsShown() {
    auto window = sandbox_->Open();
    QCOMPARE(LabelText(*window, "userText2"), QString("LB60 2.00"));
    QCOMPARE(window->Loader()->image.typeCode, int8_t{8});
    QCOMPARE(window->Loader()->image.length, 119336u);
    QVERIFY(window->Protocol() != nullptr);
  }

  // Activating and waiting lets the key click reach the window; outside repair mode Ctrl+O must
  // open no dialog at all.
  void openIsOnlyAvailableInRepairMode() {
    auto window = sandbox_->Open();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(sandbox_->Dialogs().size(), size_t{0});
  }

  // Rows pair a file name with what the window derives from it. The hyphen inside the version
  // becomes a dot, and the case of the model word does not matter. A lower-case ".txt" is cut but
  // ".TXT" is kept. "2-10 build3" gives version 2103, while "RK20_2-03" gives 3 and "RK20-2-03"
  // gives 203.
  void fileNames_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("imageName");
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<int>("version");
    QTest::newRow("upper case") << "LB60 2-00.txt" << "LB60 2.00" << "LumiBar LB-60" << 8 << 200;
    QTest::newRow("lower case") << "lb60 2-00.txt" << "lb60 2.00" << "LumiBar LB-60" << 8 << 200;
    QTest::newRow("extension not cut") << "LB60 2-00.TXT" << "LB60 2.00.TXT" << "LumiBar LB-60" << 8 << 200;
    QTest::newRow("underscore") << "RK20_2-03.txt" << "RK20_2.03" << "Rk20" << 3 << 3;
    QTest::newRow("two hyphens") << "RK20-2-03.txt" << "RK20-2.03" << "Rk20" << 3 << 203;
    QTest::newRow("every digit counts") << "LB60 2-10 build3.txt" << "LB60 2.10 build3" << "LumiBar LB-60" << 8
                                        << 2103;
  }
  void fileNames() {
    QFETCH(QString, fileName);
    QFETCH(QString, imageName);
    QFETCH(QString, instrument);
    QFETCH(int, typeCode);
    QFETCH(int, version);
    // -rep starts repair mode, which the open command needs.
    auto window = sandbox_->Open({"-rep"});
    QVERIFY(!Find<QPushButton>(*window, "btnStart")->isEnabled());  // no ports
    // The sandbox hands this path to the next file dialog in place of a user's choice.
    sandbox_->AnswerFile(WriteFile(fileName, TIText()));
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();

    const DialogRecord& dialog = sandbox_->Dialogs().front();
    QVERIFY(dialog.isFileDialog);
    QCOMPARE(dialog.title, QString("Please select a firmware file"));
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(dialog.fileMode, QFileDialog::ExistingFile);
    QCOMPARE(dialog.nameFilters, QStringList({"Firmware File (*.txt)", "Any File (*)"}));
    QCOMPARE(dialog.defaultSuffix, QString("txt"));
    QCOMPARE(dialog.directory, QDir::currentPath());
    // Exactly one dialog: a good file brings no warning or question after the file dialog.
    QCOMPARE(sandbox_->Dialogs().size(), size_t{1});

    const std::string name = instrument.toStdString();
    QCOMPARE(LabelText(*window, "userText2"), imageName);
    QCOMPARE(LabelText(*window, "userText1"), QString("This utility updates %1 firmware to").arg(instrument));
    QCOMPARE(LabelText(*window, "commLabel"), QString("Connect to %1 with Comm Port").arg(instrument));
    QCOMPARE(LabelText(*window, "lblConnect"), QString("Connect %1 to computer comm port.").arg(instrument));
    QCOMPARE(window->State().gInstrumentName, name);
    QCOMPARE(window->State().gFirmwareVersion, version);
    QCOMPARE(window->Loader()->image.typeCode, static_cast<int8_t>(typeCode));
    // The settings file follows the opened file's instrument, not the build's: the data folder,
    // then "<instrument>.settings.txt".
    QCOMPARE(QString::fromStdString(window->State().gSettingsFile), sandbox_->DataFolder() + "/" + instrument + ".settings.txt");
    QCOMPARE(window->State().gProgressStep, 1);
    // The divisor is the opened image's length; for the built-in 119336 bytes the fraction would
    // be 35328/119336, about 0.296.
    QCOMPARE(window->State().gProgressFraction, 35328.0f / static_cast<float>(window->Loader()->image.length));
    // Once the file's image is held, the start button and the update command are enabled, though
    // the button began disabled.
    QVERIFY(Find<QPushButton>(*window, "btnStart")->isEnabled());
    QVERIFY(window->findChild<QAction*>("UpdateFirmware1")->isEnabled());
    // The caption and the log file stay those of the build's instrument.
    QCOMPARE(window->windowTitle(), QString("LumiBar LB-60 Firmware Updater"));
  }

  // Names whose model word is not recognised: "VELDA-TE" is cut at its hyphen, and "firmware" has
  // no model word at all.
  void unknownTypeTakesTheDefaultWithAWarning_data() {
    QTest::addColumn<QString>("fileName");
    QTest::newRow("token cut at the hyphen") << "VELDA-TE 1-20.txt";
    QTest::newRow("no model word") << "firmware.txt";
  }
  void unknownTypeTakesTheDefaultWithAWarning() {
    QFETCH(QString, fileName);
    auto window = sandbox_->Open({"-rep"});
    const Shown before = Capture(*window);
    sandbox_->AnswerFile(WriteFile(fileName, TIText()));
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();

    // Two dialogs, the file dialog and then the "File Name Error" warning; the type code stays 8,
    // the build's own.
    QCOMPARE(sandbox_->Dialogs().size(), size_t{2});
    const DialogRecord& warning = sandbox_->Dialogs().back();
    QCOMPARE(warning.title, QString("File Name Error"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.text.toStdString(),
             FileNameErrorText("LumiBar LB-60 Firmware Updater", fileName.toStdString(), "LumiBar LB-60"));
    QCOMPARE(window->Loader()->image.typeCode, int8_t{8});

    // Labels, name, version and settings file keep their old values. The fraction follows the new
    // image's length and start is enabled, so the image itself was taken.
    Shown after = Capture(*window);
    QCOMPARE(after.userText2, before.userText2);
    QCOMPARE(after.instrument, before.instrument);
    QCOMPARE(after.version, before.version);
    QCOMPARE(after.settingsFile, before.settingsFile);
    QCOMPARE(after.fraction, 35328.0f / static_cast<float>(window->Loader()->image.length));
    QVERIFY(Find<QPushButton>(*window, "btnStart")->isEnabled());
  }

  // Each row is a file the open must refuse, with the exact "File Error" text it shows.
  void failedOpenChangesNothing_data() {
    QTest::addColumn<QByteArray>("content");  // empty: the file is not there
    QTest::addColumn<QString>("message");
    QTest::newRow("not firmware") << QByteArray("hello\n")
                                  << "The file \"LB60 2-00.txt\" is not a valid firmware file:\n"
                                     "it does not start with \"@\" or has no \"q\" line.\n"
                                     "Please choose a new firmware file to open.";
    QTest::newRow("a garbled byte") << QByteArray("@1100\n31 40 G0 03\n@FFFE\n00 F0\nq\n")
                                    << "The file \"LB60 2-00.txt\" is not a valid firmware file:\n"
                                       "line 2: \"G0\" is not a byte (two hex digits).\n"
                                       "Please choose a new firmware file to open.";
    QTest::newRow("vanished") << QByteArray() << "The LumiBar LB-60 Firmware Updater could not opening "
                                                 "\"LB60 2-00.txt\".\nPlease try again.\nError -2";
    // @10000 has five hex digits, more than the four-digit loader can address.
    QTest::newRow("beyond the loader's addresses")
        << QByteArray("@1100\n01 02\n@10000\n03 04\n@FFFE\n00 F0\nq\n")
        << "The file \"LB60 2-00.txt\" cannot be written whole to a LumiBar LB-60:\n"
           "its data at 10000 lies beyond the four-digit addresses of the loader.\n"
           "Please choose a new firmware file to open.";
    // Four bytes from 0xF9FE run to 0xFA01. 0xF9FE and 0xF9FF pass, and the first refused byte,
    // 0xFA00, is the one the message names as 0FA00.
    QTest::newRow("into the loader's own area")
        << QByteArray("@F9FE\n01 02 03 04\n@FFFE\n00 F0\nq\n")
        << "The file \"LB60 2-00.txt\" cannot be written whole to a LumiBar LB-60:\n"
           "its data at 0FA00 lies outside the flash the loader can write.\n"
           "Please choose a new firmware file to open.";
    // The section at 1100 holds no bytes, so the only data is the vector at FFFE.
    QTest::newRow("only an empty code section") << QByteArray("@1100\n@FFFE\n00 F0\nq\n")
                                                << "The file \"LB60 2-00.txt\" is not a valid firmware file:\n"
                                                   "it has no code outside the loader's area.\n"
                                                   "Please choose a new firmware file to open.";
  }
  void failedOpenChangesNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    auto window = sandbox_->Open({"-rep"});
    const Shown before = Capture(*window);
    // An empty row writes no file, so the dialog returns a path that does not exist and the open
    // reports -2.
    const QString path = content.isEmpty() ? files_->filePath("LB60 2-00.txt") : WriteFile("LB60 2-00.txt", content);
    sandbox_->AnswerFile(path);
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();

    QCOMPARE(sandbox_->Dialogs().size(), size_t{2});
    const DialogRecord& error = sandbox_->Dialogs().back();
    QCOMPARE(error.title, QString("File Error"));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.text, message);
    // After any refused file, the snapshot, the built-in image's length and the disabled start
    // button are all as before.
    QVERIFY(Capture(*window) == before);
    QCOMPARE(window->Loader()->image.length, 119336u);
    QVERIFY(!Find<QPushButton>(*window, "btnStart")->isEnabled());
  }

  // A TK3 Pro's firmware under an LB-60's name: the window asks, No (the
  // default) keeps everything as it was, Yes takes the file and lets the
  // update send it.
  void firmwareOfAnotherModelIsAskedAbout_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
  }
  void firmwareOfAnotherModelIsAskedAbout() {
    QFETCH(bool, yes);
    auto window = sandbox_->Open({"-rep"});
    const Shown before = Capture(*window);
    sandbox_->AnswerFile(WriteFile("LB60 2-00.txt", TQFirmware()));
    // Answer gives the next message box its result, Yes or No as the row says.
    sandbox_->Answer([yes](QDialog&) { return static_cast<int>(yes ? QMessageBox::Yes : QMessageBox::No); });
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();

    QCOMPARE(sandbox_->Dialogs().size(), size_t{2});
    const DialogRecord& question = sandbox_->Dialogs().back();
    QCOMPARE(question.title, QString("Firmware of Another Model?"));
    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QCOMPARE(question.text.toStdString(),
             OtherModelQuestionText("LB60 2-00.txt",
                                    "its firmware identifies itself as \"TQ 2.00\", not as \"LB60 2.00\""));
    // The answer is recorded either way; only Yes leaves the image owned by the load and start
    // enabled.
    QCOMPARE(window->State().gAcceptModelMismatch, yes);
    if (yes) {
      QVERIFY(window->Loader()->image.ownedByLoad);
      QVERIFY(Find<QPushButton>(*window, "btnStart")->isEnabled());
    } else {
      QVERIFY(Capture(*window) == before);
      QVERIFY(!window->Loader()->image.ownedByLoad);
      QCOMPARE(window->Loader()->image.length, 119336u);
      QVERIFY(!Find<QPushButton>(*window, "btnStart")->isEnabled());
    }
  }

  // No path is queued, so the file dialog comes back cancelled: one dialog, nothing changed.
  void cancelledOpenChangesNothing() {
    auto window = sandbox_->Open({"-rep"});
    const Shown before = Capture(*window);
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();
    QCOMPARE(sandbox_->Dialogs().size(), size_t{1});
    QVERIFY(Capture(*window) == before);
    QVERIFY(!Find<QPushButton>(*window, "btnStart")->isEnabled());
  }

  // The hidden Ctrl+Alt+D writes the held image as TI-TXT; here that is the built-in image, with
  // its section at @FFE0.
  void dumpThroughTheHiddenShortcut() {
    auto window = sandbox_->Open({"-rep"});
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QString path = files_->filePath("dump.txt");
    sandbox_->AnswerFile(path);
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);

    QCOMPARE(sandbox_->Dialogs().size(), size_t{1});
    const DialogRecord& dialog = sandbox_->Dialogs().front();
    QVERIFY(dialog.isFileDialog);
    QCOMPARE(dialog.title, QString("Save Firmware Image"));
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(dialog.defaultSuffix, QString("txt"));
    QFile dump(path);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    QVERIFY(text.startsWith("@"));
    QVERIFY(text.contains("@FFE0"));

    // A folder that does not exist: the writer's code in a warning.
    sandbox_->AnswerFile(files_->filePath("no such folder/dump.txt"));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    // Three dialogs by now: the first save dialog, the second one, and the warning carrying -2.
    QCOMPARE(sandbox_->Dialogs().size(), size_t{3});
    const DialogRecord& error = sandbox_->Dialogs().back();
    QCOMPARE(error.title, QString("Error"));
    QCOMPARE(error.icon, QMessageBox::Warning);
    QCOMPARE(error.text, QString("Error saving firmware image: -2"));

    // Cancelled: nothing written, nothing shown.
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    // Only the save dialog is added, the fourth, since nothing was queued for it to return.
    QCOMPARE(sandbox_->Dialogs().size(), size_t{4});
  }

  // The image opened from RK20-2-03.txt replaces the built-in one, so the dump holds the test
  // image's bytes.
  void openedImageIsWhatGetsDumped() {
    auto window = sandbox_->Open({"-rep"});
    sandbox_->AnswerFile(WriteFile("RK20-2-03.txt", TIText()));
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();
    const QString path = files_->filePath("again.txt");
    sandbox_->AnswerFile(path);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    QFile dump(path);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // The test image's first bytes, 31 40 00 03, as the image holds them: words.
    QVERIFY(dump.readAll().contains("40310300"));
  }
};

// PrepareEnvironment runs before QApplication is built, so what it sets is in place when Qt
// starts.
int main(int argc, char* argv[]) {
  WindowSandbox::PrepareEnvironment();
  QApplication application(argc, argv);
  FirmwareSelectionTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "firmware_selection_test.moc"
