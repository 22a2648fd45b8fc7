// The main window on the offscreen platform: start-up, options, the port list,
// menus, keys, the close guard, the boxes and the view the update drives.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "main_window.h"
#include "instrument_models.h"
#include "morv_serial.h"
#include "options_store.h"
#include "shell_state.h"
#include "shell_texts.h"
#include "user_folders.h"
#include "window_sandbox.h"

namespace {

// Wraps Find, so a missing action ends the whole run through qFatal instead of failing one test.
QAction* Item(QWidget& window, const char* name) { return Find<QAction>(window, name); }

// Row texts in order, so a test compares the whole list in one QCOMPARE.
QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Key clicks and focus checks need an active window; a failed QVERIFY here returns from this
// helper only, and the calling test goes on with the failure already recorded.
void Activate(QWidget& window) {
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

}  // namespace

// One sandbox serves every test; init resets it, so no test sees another's options, ports, data
// folder or dialogs.
class WindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowSandbox> sandbox_;

 private slots:
  void initTestCase() { sandbox_ = std::make_unique<WindowSandbox>(); }
  void init() { sandbox_->Reset(); }
  void cleanupTestCase() { sandbox_.reset(); }

  // A first run with two ports and nothing stored: the defaults shown, and the options written
  // only when the window closes.
  void firstRunShowsDefaultsAndStoresThemAtClose() {
    sandbox_->AddPort("ttyUSB0");
    sandbox_->AddPort("ttyUSB1");
    auto window = sandbox_->Open();

    QCOMPARE(window->windowTitle(), QString("LumiBar LB-60 Firmware Updater"));
    QCOMPARE(Find<QWidget>(*window, "client")->size(), QSize(313, 262));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // Centred on the screen, give or take the window frame.
    QVERIFY((window->geometry().center() - window->screen()->availableGeometry().center()).manhattanLength() <= 8);
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // The taskbar text; never the application's display name, which the
    // toolkit would append to every title (window_titles_test reads them).
    QCOMPARE(window->windowIconText(), QString("LumiBar LB-60 Updater"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCOMPARE(Item(*window, "About1")->text(), QString("About LumiBar LB-60 Firmware Updater"));
    QCOMPARE(LabelText(*window, "userText1"), QString("This utility updates LumiBar LB-60 firmware to"));
    QCOMPARE(LabelText(*window, "commLabel"), QString("Connect to LumiBar LB-60 with Comm Port"));
    QCOMPARE(LabelText(*window, "lblConnect"), QString("Connect LumiBar LB-60 to computer comm port."));
    QVERIFY(!Item(*window, "VerboseErrorFile1")->isChecked());
    QVERIFY(!Item(*window, "ForceFindAllCommPorts1")->isChecked());
    QCOMPARE(window->Log()->threshold, LOG_ERROR);

    // Checks the focus chain pairwise, each widget's next being the following name: five names
    // give four comparisons.
    const char* tabOrder[] = {"btnStart", "cbCommPort", "statusBar", "newSNstr", "btnClose"};
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) {
      QCOMPARE(Find<QWidget>(*window, tabOrder[i])->nextInFocusChain()->objectName(), QString(tabOrder[i + 1]));
    }

    auto* ports = Find<QComboBox>(*window, "cbCommPort");
    // With no stored port, row 0 is chosen and both the index and the name in State follow it.
    QCOMPARE(Items(ports), QStringList({"ttyUSB0 Communications Port", "ttyUSB1 Communications Port"}));
    QCOMPARE(ports->currentIndex(), 0);
    QCOMPARE(window->State().gCommPortIndex, 0);
    QCOMPARE(window->State().gCommPortName, std::string("ttyUSB0"));
    QVERIFY(Find<QPushButton>(*window, "btnStart")->isEnabled());

    QCOMPARE(QString::fromStdString(window->State().gDataFolder), sandbox_->DataFolder());
    QVERIFY(QFileInfo(sandbox_->DataFolder()).isDir());
    QCOMPARE(QString::fromStdString(window->State().gErrorFile), sandbox_->ErrorFile());
    QCOMPARE(window->State().gInstrumentName, std::string("LumiBar LB-60"));
    QCOMPARE(window->State().gFirmwareVersion, 200);
    QCOMPARE(window->State().gProgressStep, 1);
    // QCOMPARE on floats is a fuzzy comparison, so a value computed in a different order still
    // matches.
    QCOMPARE(window->State().gProgressFraction, 0.296038f);
    QVERIFY(window->State().gSettingsFile.empty());

    // Nothing is stored while the window is open; the close below writes all three options.
    QVERIFY(!sandbox_->IsStored("CommPort"));
    QVERIFY(window->close());
    QCOMPARE(sandbox_->Stored("FindAllComms").toInt(), 0);
    QCOMPARE(sandbox_->Stored("VerboseLog").toInt(), 0);
    QCOMPARE(sandbox_->Stored("CommPort").toString(), QString("ttyUSB0"));
  }

  // The stored name must match a port exactly, letter case included. Otherwise row 0 is chosen and
  // its name is written back at close: for ports ttyACM0, ttyUSB1 and ttyUSB2, "TTYUSB1" gives
  // index 0 and "ttyACM0".
  void storedPortIsMatchedExactly_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("writtenBack");
    QTest::newRow("still there") << "ttyUSB1" << 1 << "ttyUSB1";
    QTest::newRow("gone") << "ttyUSB7" << 0 << "ttyACM0";
    QTest::newRow("other letter case") << "TTYUSB1" << 0 << "ttyACM0";
  }
  void storedPortIsMatchedExactly() {
    QFETCH(QString, stored);
    QFETCH(int, index);
    QFETCH(QString, writtenBack);
    for (const char* name : {"ttyACM0", "ttyUSB1", "ttyUSB2"}) sandbox_->AddPort(name);
    sandbox_->Store("CommPort", stored);
    auto window = sandbox_->Open();
    QCOMPARE(Find<QComboBox>(*window, "cbCommPort")->currentIndex(), index);
    QCOMPARE(window->State().gCommPortIndex, index);
    window->close();
    QCOMPARE(sandbox_->Stored("CommPort").toString(), writtenBack);
  }

  // With no ports the list shows one placeholder row with no current index, and the close stores
  // an empty CommPort instead of keeping the old "ttyUSB0".
  void noPortsDisablesStartAndStoresAnEmptyPort() {
    sandbox_->Store("CommPort", "ttyUSB0");
    auto window = sandbox_->Open();
    auto* ports = Find<QComboBox>(*window, "cbCommPort");
    QCOMPARE(Items(ports), QStringList({"No Comm Ports Found"}));
    QCOMPARE(ports->currentIndex(), -1);
    QVERIFY(!Find<QPushButton>(*window, "btnStart")->isEnabled());

    // Opening the list and picking its only row changes nothing.
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(Items(ports), QStringList({"No Comm Ports Found"}));
    // Picking the placeholder row must neither choose a port nor enable Start.
    emit ports->activated(0);
    QVERIFY(!Find<QPushButton>(*window, "btnStart")->isEnabled());
    QVERIFY(window->State().gCommPortName.empty());

    window->close();
    QVERIFY(sandbox_->IsStored("CommPort"));
    QCOMPARE(sandbox_->Stored("CommPort").toString(), QString());
  }

  // Extra ports from the colon-separated variable follow the enumerated ones with the suffix
  // "Extra Port", and a stored extra name is matched like any other: "pts/7" is row 1 here.
  void extraPortsFollowTheEnumeratedOnes() {
    sandbox_->AddPort("ttyUSB0");
    // Left set on purpose; the next Reset unsets it.
    qputenv("MORVBSL_EXTRA_PORTS", "pts/7:/dev/pts/8");
    sandbox_->Store("CommPort", "pts/7");
    auto window = sandbox_->Open();
    auto* ports = Find<QComboBox>(*window, "cbCommPort");
    QCOMPARE(Items(ports),
             QStringList({"ttyUSB0 Communications Port", "pts/7 Extra Port", "/dev/pts/8 Extra Port"}));
    QCOMPARE(ports->currentIndex(), 1);
    QCOMPARE(window->State().gCommPortName, std::string("pts/7"));
  }

  // Flags are matched exactly and case-sensitively, at any position and any number of times.
  // -factory also gives what -rep gives, and the erase warning is armed only when neither flag is
  // present.
  void commandLineFlags_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("openFile");
    QTest::addColumn<bool>("factoryItems");
    QTest::addColumn<bool>("eraseWarning");
    QTest::newRow("none") << QStringList() << false << false << true;
    QTest::newRow("-rep") << QStringList({"-rep"}) << true << false << false;
    QTest::newRow("-factory") << QStringList({"-factory"}) << true << true << false;
    QTest::newRow("both, repeated, with others") << QStringList({"x", "-rep", "-factory", "-rep"}) << true
                                                 << true << false;
    QTest::newRow("letter case") << QStringList({"-REP", "-Factory"}) << false << false << true;
    QTest::newRow("other prefix") << QStringList({"/rep", "--rep", "-rep "}) << false << false << true;
  }
  void commandLineFlags() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, openFile);
    QFETCH(bool, factoryItems);
    QFETCH(bool, eraseWarning);
    auto window = sandbox_->Open(arguments);
    QCOMPARE(Item(*window, "OpenFirmwareFile1")->isEnabled(), openFile);
    QCOMPARE(Item(*window, "RestoreSettingsFromFile1")->isVisible(), openFile);
    QCOMPARE(Item(*window, "DontEraseData1")->isVisible(), factoryItems);
    QCOMPARE(Item(*window, "PromptforSerialNumber1")->isVisible(), factoryItems);
    QCOMPARE(window->State().gRepMode, openFile);
    QCOMPARE(window->State().gFactoryMode, factoryItems);

    // A run locks and then restores them as the flags left them.
    window->EnableControl(ViewControl::kRunSettings, false);
    window->EnableControl(ViewControl::kRunSettings, true);
    QCOMPARE(Item(*window, "OpenFirmwareFile1")->isEnabled(), openFile);
    QCOMPARE(Item(*window, "RestoreSettingsFromFile1")->isVisible(), openFile);
    QCOMPARE(Item(*window, "DontEraseData1")->isVisible(), factoryItems);
    QCOMPARE(Item(*window, "PromptforSerialNumber1")->isVisible(), factoryItems);

    // The warning comes from a timer, so QTRY_COMPARE lets the event loop run until the box has
    // been recorded once.
    auto* timer = window->findChild<QTimer*>("timerEraseWarn");
    QVERIFY(timer != nullptr);
    QCOMPARE(timer->isActive(), eraseWarning);
    if (!eraseWarning) return;
    QTRY_COMPARE(sandbox_->CountTitled("Data Erase Warning"), 1);
    QVERIFY(!timer->isActive());
    const DialogRecord& warning = sandbox_->Dialogs().back();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.text.toStdString(), EraseWarningText(window->windowTitle().toStdString(), "LumiBar LB-60"));
  }

  // Stored options turn both items on and raise the log threshold to verbose; toggling them off is
  // written back at close.
  void storedOptionsAreReadAndWrittenBack() {
    sandbox_->Store("VerboseLog", 1);
    sandbox_->Store("FindAllComms", 1);
    auto window = sandbox_->Open();
    QVERIFY(window->State().gVerboseLog);
    QVERIFY(window->State().gFindAllComms);
    QVERIFY(Item(*window, "VerboseErrorFile1")->isChecked());
    QVERIFY(Item(*window, "ForceFindAllCommPorts1")->isChecked());
    QCOMPARE(window->Log()->threshold, LOG_VERBOSE);

    Item(*window, "VerboseErrorFile1")->trigger();
    QVERIFY(!window->State().gVerboseLog);
    QCOMPARE(window->Log()->threshold, LOG_ERROR);
    Item(*window, "ForceFindAllCommPorts1")->trigger();
    QVERIFY(!window->State().gFindAllComms);
    window->close();
    QCOMPARE(sandbox_->Stored("VerboseLog").toInt(), 0);
    QCOMPARE(sandbox_->Stored("FindAllComms").toInt(), 0);
  }

  // A stored value of the wrong type counts as absent: both flags stay off and the port falls back
  // to row 0 instead of taking the first entry of a list.
  void storedValuesOfAnotherTypeReadAsAbsent() {
    sandbox_->AddPort("ttyUSB0");
    sandbox_->AddPort("ttyUSB1");
    sandbox_->Store("VerboseLog", "yes");
    sandbox_->Store("FindAllComms", QStringList({"1", "1"}));
    sandbox_->Store("CommPort", QStringList({"ttyUSB1", "ttyUSB0"}));
    auto window = sandbox_->Open();
    QVERIFY(!window->State().gVerboseLog);
    QVERIFY(!window->State().gFindAllComms);
    QCOMPARE(window->State().gCommPortIndex, 0);
    QCOMPARE(window->State().gCommPortName, std::string("ttyUSB0"));
  }

  // Both front ends read a stored on/off option by one rule: a nonzero
  // integer is on, anything that is not an integer is off.
  void storedFlagsReadAlikeInWindowAndCommandLine_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("one") << QByteArray("1") << true;
    QTest::newRow("two") << QByteArray("2") << true;
    QTest::newRow("minus one") << QByteArray("-1") << true;
    QTest::newRow("quoted one") << QByteArray("\"1\"") << true;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("quoted true") << QByteArray("\"true\"") << false;
    QTest::newRow("list") << QByteArray("1, 1") << false;
    QTest::newRow("empty") << QByteArray("") << false;
  }
  // Writes the options file as raw text, so each value reaches both readers exactly as written and
  // not as QSettings would encode it. The path check first proves the command-line reader opens
  // this same file.
  void storedFlagsReadAlikeInWindowAndCommandLine() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    QFile file(sandbox_->OptionsFile());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // [General] is the group QSettings uses for keys that have no group.
    file.write("[General]\nVerboseLog=" + stored + "\nFindAllComms=" + stored + "\n");
    file.close();

    QCOMPARE(QString::fromStdString(OptionsStorePath()), sandbox_->OptionsFile());
    const StoredOptions cli = ReadWindowOptions();
    QCOMPARE(cli.verboseLog, on);
    QCOMPARE(cli.findAllComms, on);
    auto window = sandbox_->Open();
    QCOMPARE(window->State().gVerboseLog, on);
    QCOMPARE(window->State().gFindAllComms, on);
    QCOMPARE(Item(*window, "VerboseErrorFile1")->isChecked(), on);
  }

  // A run that logs nothing leaves no error file. Two runs that each log one line keep the file,
  // and both lines are in it, so a later run appends and does not overwrite.
  void logFileIsDeletedOnlyWhenEmpty() {
    {
      auto window = sandbox_->Open();
      window->close();
      QVERIFY(!QFile::exists(sandbox_->ErrorFile()));
    }
    for (int run = 1; run <= 2; ++run) {
      auto window = sandbox_->Open();
      // The test requires a positive return for a record written at LOG_ERROR, the default
      // threshold.
      QVERIFY(ErrorLogPrint(window->Log(), LOG_ERROR, "test", "run %d", run) > 0);
      window->close();
      QVERIFY(QFile::exists(sandbox_->ErrorFile()));
    }
    QFile log(sandbox_->ErrorFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().count("test: run"), 2);
  }

  void dataFolderFallsBackToTheProgramFolder() {
    // A file where the data folder's parent should be: the folder can't be made.
    const QString blocker = sandbox_->DataFolder() + "/../../blocker";
    // DataFolder is data/Morvane/MorvBSL, so this makes data, and the blocker is the plain file
    // data/blocker. With XDG_DATA_HOME pointing at that file, no folder can be made below it and
    // the window falls back to its program folder.
    QVERIFY(QDir().mkpath(sandbox_->DataFolder() + "/../.."));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    qputenv("XDG_DATA_HOME", QFileInfo(blocker).absoluteFilePath().toUtf8());
    auto window = sandbox_->Open();
    // The error file's name is appended to the program folder as given, so the expected path is
    // built the same way.
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    QCOMPARE(QString::fromStdString(window->State().gDataFolder), program);
    QCOMPARE(QString::fromStdString(window->State().gErrorFile), program + "/LumiBar LB-60 Firmware Updater.errors.txt");
  }

  // After a refresh the list keeps the old index, not the old name, and the chosen name changes
  // only when a row is picked.
  void dropDownReselectsByIndex() {
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) sandbox_->AddPort(name);
    sandbox_->Store("CommPort", "ttyUSB1");
    auto window = sandbox_->Open();
    auto* ports = Find<QComboBox>(*window, "cbCommPort");

    // The order changed under the list: the same index now shows another port,
    // and the chosen name stays until the user picks a row.
    sandbox_->RemovePort("ttyUSB0");
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(Items(ports), QStringList({"ttyUSB1 Communications Port", "ttyUSB2 Communications Port"}));
    QCOMPARE(ports->currentIndex(), 1);
    QCOMPARE(window->State().gCommPortName, std::string("ttyUSB1"));

    // An index beyond the new list shows row 0.
    sandbox_->RemovePort("ttyUSB2");
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(Items(ports), QStringList({"ttyUSB1 Communications Port"}));
    QCOMPARE(ports->currentIndex(), 0);

    emit ports->activated(0);
    QCOMPARE(window->State().gCommPortIndex, 0);
    QCOMPARE(window->State().gCommPortName, std::string("ttyUSB1"));
  }

  // The port list is read again when it opens, so a port added after start-up can be chosen and
  // enables Start.
  void choosingAPortEnablesStart() {
    auto window = sandbox_->Open();
    auto* start = Find<QPushButton>(*window, "btnStart");
    QVERIFY(!start->isEnabled());
    sandbox_->AddPort("ttyACM3");
    auto* ports = Find<QComboBox>(*window, "cbCommPort");
    ports->showPopup();
    ports->hidePopup();
    emit ports->activated(0);
    QCOMPARE(window->State().gCommPortName, std::string("ttyACM3"));
    QVERIFY(start->isEnabled());
  }

  // Expected state with no command-line flags; an item the flags hide is disabled as well.
  void menuItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("enabled");  // a hidden item is disabled with it
    QTest::addColumn<bool>("visible");
    // An empty key sequence means the item has no shortcut.
    const QKeySequence none;
    QTest::newRow("open") << "OpenFirmwareFile1" << "&Open Firmware File..." << QKeySequence("Ctrl+O") << false
                          << false << true;
    QTest::newRow("update") << "UpdateFirmware1" << "&Update Firmware" << QKeySequence("Ctrl+F") << false << true
                            << true;
    QTest::newRow("dump") << "DumpFirmwareImage1" << "&Dump Firmware Image..." << QKeySequence("Ctrl+Alt+D")
                          << false << false << false;
    QTest::newRow("restore") << "RestoreSettingsFromFile1" << "&Restore Settings from File..." << none << false
                             << false << false;
    QTest::newRow("exit") << "Exit1" << "&Exit" << QKeySequence("Ctrl+Q") << false << true << true;
    QTest::newRow("verbose") << "VerboseErrorFile1" << "&Verbose Error File" << none << true << true << true;
    QTest::newRow("find all") << "ForceFindAllCommPorts1" << "Force Find All &Comm Ports" << none << true << true
                              << true;
    QTest::newRow("don't erase") << "DontEraseData1" << "&Don't Erase Data" << none << true << false << false;
    QTest::newRow("serial") << "PromptforSerialNumber1" << "&Replace Serial Number" << none << true << false
                            << false;
    QTest::newRow("help") << "Help2" << "&Help" << QKeySequence("F1") << false << true << true;
  }
  void menuItems() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, checkable);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    auto window = sandbox_->Open();
    QAction* item = Item(*window, name.toUtf8().constData());
    QCOMPARE(item->text(), text);
    QCOMPARE(item->shortcut(), shortcut);
    QCOMPARE(item->isCheckable(), checkable);
    QCOMPARE(item->isEnabled(), enabled);
    QCOMPARE(item->isVisible(), visible);
  }

  // -factory makes DontEraseData1 visible, so it can be triggered; each trigger flips its flag.
  void optionItemsToggleTheirFlags() {
    auto window = sandbox_->Open({"-factory"});
    Item(*window, "DontEraseData1")->trigger();
    QVERIFY(window->State().gDontEraseData);
    Item(*window, "DontEraseData1")->trigger();
    QVERIFY(!window->State().gDontEraseData);
    Item(*window, "ForceFindAllCommPorts1")->trigger();
    QVERIFY(window->State().gFindAllComms);
  }

  // The field accepts at most fifteen characters: "SN-0123456789ABCDEF" has nineteen and keeps its
  // first fifteen, "SN-0123456789AB".
  void serialNumberFieldShowsTakesFifteenAndKeepsItsText() {
    auto window = sandbox_->Open({"-factory"});
    // The focus check below needs an active window.
    Activate(*window);
    auto* field = Find<QLineEdit>(*window, "newSNstr");
    auto* label = Find<QLabel>(*window, "newSN");
    QVERIFY(!field->isVisible());

    Item(*window, "PromptforSerialNumber1")->trigger();
    QVERIFY(window->State().gReplaceSerial);
    QVERIFY(field->isVisible());
    QVERIFY(label->isVisible());
    QVERIFY(field->hasFocus());
    QTest::keyClicks(field, "SN-0123456789ABCDEF");
    QCOMPARE(field->text(), QString("SN-0123456789AB"));
    QCOMPARE(window->NewSerialNumber(), std::string("SN-0123456789AB"));

    // Unchecking hides the field and its label but keeps the typed text.
    Item(*window, "PromptforSerialNumber1")->trigger();
    QVERIFY(!window->State().gReplaceSerial);
    QVERIFY(!field->isVisible());
    QVERIFY(!label->isVisible());
    QCOMPARE(field->text(), QString("SN-0123456789AB"));
  }

  // Return clicks Start, the default button at start-up, and the run it schedules disables Close
  // at once.
  void enterActivatesTheDefaultButtonAndEscCloses() {
    sandbox_->AddPort("ttyUSB0");
    auto window = sandbox_->Open({"-rep"});
    Activate(*window);
    QSignalSpy start(Find<QPushButton>(*window, "btnStart"), &QPushButton::clicked);
    QSignalSpy close(Find<QPushButton>(*window, "btnClose"), &QPushButton::clicked);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(start.count(), 1);
    QVERIFY(!Find<QPushButton>(*window, "btnClose")->isEnabled());  // a run is on its way

    // As the end of a run leaves it: Close enabled and the default button.
    window->EnableControl(ViewControl::kCloseButton, true);
    // Enter, the keypad key, now clicks Close and the window closes; Start gets no second click.
    window->SetDefaultButton(ViewControl::kCloseButton);
    QTest::keyClick(window.get(), Qt::Key_Enter);
    QCOMPARE(start.count(), 1);
    QCOMPARE(close.count(), 1);
    QVERIFY(!window->isVisible());

    auto again = sandbox_->Open({"-rep"});
    Activate(*again);
    // Escape closes the window like Close does, and that close writes the options.
    QTest::keyClick(again.get(), Qt::Key_Escape);
    QVERIFY(!again->isVisible());
    QVERIFY(sandbox_->IsStored("CommPort"));
  }

  // Enter clicks the push button that has the focus, and the default button
  // only when no push button has it: a stray Enter never starts an update.
  void enterClicksTheFocusedButtonElseTheDefault_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("clicked");
    QTest::newRow("Close focused") << "btnClose" << "btnStart" << "btnClose";
    QTest::newRow("Start focused, Close default") << "btnStart" << "btnClose" << "btnStart";
    QTest::newRow("Start focused and default") << "btnStart" << "btnStart" << "btnStart";
    QTest::newRow("port list focused") << "cbCommPort" << "btnStart" << "btnStart";
    QTest::newRow("port list focused, Close default") << "cbCommPort" << "btnClose" << "btnClose";
  }
  // Each key is tried on a fresh window, so a click from the first pass can't affect the second.
  void enterClicksTheFocusedButtonElseTheDefault() {
    QFETCH(QString, focus);
    QFETCH(QString, defaultButton);
    QFETCH(QString, clicked);
    sandbox_->AddPort("ttyUSB0");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      auto window = sandbox_->Open({"-rep"});
      Activate(*window);
      window->SetDefaultButton(defaultButton == "btnStart" ? ViewControl::kStartButton : ViewControl::kCloseButton);
      // A tab focus reason gives focus as keyboard navigation would, which is how a push button
      // comes to hold it.
      Find<QWidget>(*window, focus.toUtf8().constData())->setFocus(Qt::TabFocusReason);
      QVERIFY(QApplication::focusWidget() != nullptr);
      QCOMPARE(QApplication::focusWidget()->objectName(), focus);
      QSignalSpy start(Find<QPushButton>(*window, "btnStart"), &QPushButton::clicked);
      QSignalSpy close(Find<QPushButton>(*window, "btnClose"), &QPushButton::clicked);
      // Where the key goes: the focused widget, and on to the window when it passes it on.
      QTest::keyClick(QApplication::focusWidget(), key);
      // The click on Start only arms timerStart; stopping it keeps a real run from starting after
      // the test.
      window->findChild<QTimer*>("timerStart")->stop();  // no run: the click is what counts
      QCOMPARE(start.count(), clicked == "btnStart" ? 1 : 0);
      QCOMPARE(close.count(), clicked == "btnClose" ? 1 : 0);
    }
  }

  // A close during an update is refused with one warning box and leaves the options unsaved. Only
  // a box answered with something other than OK clears gKeepGoing.
  void closeDuringAnUpdateOnlyWarns() {
    auto window = sandbox_->Open({"-rep"});
    // Set directly, so the test needs no instrument and no run.
    window->State().gUpdateRunning = true;
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QVERIFY(window->State().gKeepGoing);
    QCOMPARE(sandbox_->CountTitled("Don't Quit Now!"), 1);
    const DialogRecord& box = sandbox_->Dialogs().back();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.text.toStdString(), DontQuitText("LumiBar LB-60 Firmware Updater", "LumiBar LB-60"));
    QVERIFY(!sandbox_->IsStored("CommPort"));

    // The Exit item takes the same road as the system close.
    Activate(*window);
    // Ctrl+Q is the Exit item's shortcut, and it shows the same box a second time.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(sandbox_->CountTitled("Don't Quit Now!"), 2);
    QVERIFY(window->isVisible());

    // A box that comes back without OK stops the run at its next progress
    // report; the window closes once the run has ended, never under it.
    sandbox_->Answer([](QDialog&) { return 0; });
    QVERIFY(!window->close());
    QVERIFY(!window->State().gKeepGoing);
    QVERIFY(window->isVisible());
    QVERIFY(window->Protocol() != nullptr);
    QVERIFY(!sandbox_->IsStored("CommPort"));
  }

  // With no run, Exit closes at once, shows no box and leaves gKeepGoing false.
  void closeWhenIdleAsksNothing() {
    auto window = sandbox_->Open({"-rep"});
    Item(*window, "Exit1")->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(sandbox_->Dialogs().empty());
    QVERIFY(!window->State().gKeepGoing);
  }

  void helpAndAbout() {
    auto window = sandbox_->Open({"-rep"});
    Activate(*window);
    // F1 reaches the Help item through its shortcut, which is why the window is activated first.
    QTest::keyClick(window.get(), Qt::Key_F1);
    QCOMPARE(sandbox_->Dialogs().size(), size_t{1});
    DialogRecord help = sandbox_->Dialogs().back();
    QCOMPARE(help.title, QString("Help"));
    QCOMPARE(help.icon, QMessageBox::NoIcon);
    QCOMPARE(help.text.toStdString(), HelpText("LumiBar LB-60", "LumiBar LB-60 Firmware Updater", true));

    Item(*window, "About1")->trigger();
    DialogRecord about = sandbox_->Dialogs().back();
    QCOMPARE(about.title, QString("About LumiBar LB-60 Firmware Updater"));
    QCOMPARE(about.icon, QMessageBox::Information);
    QVERIFY(about.text.contains("Version 1.10.0.77"));
  }

  // Kinds 0 to 3 map to the four icons; any other kind, a negative one included, shows none.
  void messageDialogKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("warning") << 0 << QMessageBox::Warning;
    QTest::newRow("error") << 1 << QMessageBox::Critical;
    QTest::newRow("information") << 2 << QMessageBox::Information;
    QTest::newRow("confirmation") << 3 << QMessageBox::Question;
    QTest::newRow("plain") << 4 << QMessageBox::NoIcon;
    QTest::newRow("negative") << -1 << QMessageBox::NoIcon;
  }
  void messageDialogKinds() {
    QFETCH(int, kind);
    QFETCH(QMessageBox::Icon, icon);
    auto window = sandbox_->Open({"-rep"});
    // No answer is queued, so the sandbox's Ok comes back as kAnswerOk.
    QCOMPARE(window->ShowMessage("text", "title", kind), kAnswerOk);
    const DialogRecord& box = sandbox_->Dialogs().back();
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.title, QString("title"));
    QCOMPARE(box.text, QString("text"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Each message box stays on top and is parented to the window.
    QVERIFY(box.onTop);
    QCOMPARE(box.parent, static_cast<QWidget*>(window.get()));
  }

  // The first question takes the queued Cancel; the second has no queued answer, so the sandbox's
  // default Ok gives kAnswerOk.
  void questionAnswersOkOrCancel() {
    auto window = sandbox_->Open({"-rep"});
    sandbox_->Answer([](QDialog&) { return static_cast<int>(QMessageBox::Cancel); });
    QCOMPARE(window->AskOkCancel("Sure?", "Newer Firmware"), kAnswerCancel);
    const DialogRecord& box = sandbox_->Dialogs().back();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel));
    QCOMPARE(window->AskOkCancel("Sure?", "Newer Firmware"), kAnswerOk);
  }

  // Kept settings nothing proves: one Yes/No/Cancel box per file, No the
  // default; Yes picks that file, No goes to the next, Cancel stops.
  void keptSettingsAreAskedFileByFile() {
    // No then Yes returns index 1 after two boxes, so the third question is never asked. Three Nos
    // give kKeptNone, and No then Cancel gives kKeptStop.
    auto window = sandbox_->Open();
    const std::vector<std::string> questions = {"Restore the first?", "Restore the second?", "Restore the third?"};
    const auto answer = [this](QMessageBox::StandardButton button) {
      sandbox_->Answer([button](QDialog&) { return static_cast<int>(button); });
    };
    answer(QMessageBox::No);
    answer(QMessageBox::Yes);
    const size_t before = sandbox_->Dialogs().size();
    QCOMPARE(window->ChooseKeptSettings("Kept Settings", questions), 1);
    QCOMPARE(sandbox_->Dialogs().size(), before + 2);
    const DialogRecord& box = sandbox_->Dialogs().back();
    QCOMPARE(box.title, QString("Kept Settings"));
    QCOMPARE(box.text, QString("Restore the second?"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
    QCOMPARE(box.defaultButton, QMessageBox::No);

    for (int i = 0; i < 3; ++i) answer(QMessageBox::No);
    QCOMPARE(window->ChooseKeptSettings("Kept Settings", questions), kKeptNone);
    answer(QMessageBox::No);
    answer(QMessageBox::Cancel);
    QCOMPARE(window->ChooseKeptSettings("Kept Settings", questions), kKeptStop);
  }

  void viewDrivesTheControls() {
    sandbox_->AddPort("ttyUSB0");
    auto window = sandbox_->Open({"-factory"});
    auto* status = Find<QLabel>(*window, "statusText");
    auto* bar = Find<QProgressBar>(*window, "statusBar");
    QVERIFY(!status->isVisible());
    window->SetStatusText("Checking new firmware...");
    window->ShowStatusText(true);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QString("Checking new firmware..."));

    // 6 plus 2 gives 8; 99 plus 2 is held at 100, the bar's top.
    window->SetProgress(6);
    window->StepProgress(2);
    QCOMPARE(bar->value(), 8);
    window->SetProgress(99);
    window->StepProgress(2);
    QCOMPARE(bar->value(), 100);

    window->SetConnectText("Do NOT disconnect LumiBar LB-60 until finished.");
    QCOMPARE(LabelText(*window, "lblConnect"), QString("Do NOT disconnect LumiBar LB-60 until finished."));

    window->EnableControl(ViewControl::kStartButton, false);
    window->EnableControl(ViewControl::kCloseButton, false);
    window->EnableControl(ViewControl::kUpdateFirmwareItem, false);
    window->EnableControl(ViewControl::kPortList, false);
    // kRunSettings disables the four file and factory items and makes the serial field read-only,
    // while the option, Help and About items stay usable.
    window->EnableControl(ViewControl::kRunSettings, false);
    QVERIFY(!Find<QPushButton>(*window, "btnStart")->isEnabled());
    QVERIFY(!Find<QPushButton>(*window, "btnClose")->isEnabled());
    QVERIFY(!Item(*window, "UpdateFirmware1")->isEnabled());
    QVERIFY(!Find<QComboBox>(*window, "cbCommPort")->isEnabled());
    for (const char* item :
         {"OpenFirmwareFile1", "RestoreSettingsFromFile1", "DontEraseData1", "PromptforSerialNumber1"}) {
      QVERIFY2(!Item(*window, item)->isEnabled(), item);
    }
    QVERIFY(Find<QLineEdit>(*window, "newSNstr")->isReadOnly());
    for (const char* item : {"VerboseErrorFile1", "ForceFindAllCommPorts1", "Help2", "About1"}) {
      QVERIFY2(Item(*window, item)->isEnabled(), item);
    }
    window->EnableControl(ViewControl::kRunSettings, true);
    QVERIFY(Item(*window, "OpenFirmwareFile1")->isEnabled());
    QVERIFY(Item(*window, "RestoreSettingsFromFile1")->isEnabled());
    QVERIFY(!Find<QLineEdit>(*window, "newSNstr")->isReadOnly());

    window->SetDefaultButton(ViewControl::kCloseButton);
    QVERIFY(Find<QPushButton>(*window, "btnClose")->isDefault());
    QVERIFY(!Find<QPushButton>(*window, "btnStart")->isDefault());

    Item(*window, "PromptforSerialNumber1")->trigger();
    Find<QLineEdit>(*window, "newSNstr")->setText("A1234");
    // Clearing unchecks the item, hides the field and empties it, but gReplaceSerial stays set.
    window->ClearNewSerialNumber();
    QVERIFY(!Item(*window, "PromptforSerialNumber1")->isChecked());
    QVERIFY(!Find<QLineEdit>(*window, "newSNstr")->isVisible());
    QVERIFY(!Find<QLabel>(*window, "newSN")->isVisible());
    QVERIFY(window->NewSerialNumber().empty());
    QVERIFY(window->State().gReplaceSerial);

    // Two kBusy calls and one kNormal must leave no override cursor, so a repeated busy call can't
    // push a second entry onto Qt's override cursor stack.
    window->SetCursor(ViewCursor::kBusy);
    window->SetCursor(ViewCursor::kBusy);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    window->SetCursor(ViewCursor::kNormal);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // Every text a single-line label may show, for every instrument name a
  // firmware file can bring, must fit the label. With MORVBSL_SCREENSHOT set
  // the window as it starts is saved there as a PNG.
  void textsFitTheirLabels() {
    // A selected extra port gives the window its normal ready state before the screenshot and the
    // measurements.
    qputenv("MORVBSL_EXTRA_PORTS", "pts/3");
    sandbox_->Store("CommPort", "pts/3");
    auto window = sandbox_->Open({"-rep"});
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QByteArray screenshot = qgetenv("MORVBSL_SCREENSHOT");
    if (!screenshot.isEmpty()) QVERIFY(window->grab().save(QString::fromUtf8(screenshot), "PNG"));

    // Measures the text in the label's own font against its contents width; a failed QVERIFY2
    // returns from the lambda only, so every text that doesn't fit is reported.
    auto fits = [&](const char* name, const std::string& text) {
      auto* label = Find<QLabel>(*window, name);
      const int width = label->fontMetrics().horizontalAdvance(QString::fromStdString(text));
      QVERIFY2(width <= label->contentsRect().width(),
               qPrintable(QString("%1: \"%2\" needs %3 of %4 pixels")
                              .arg(name, QString::fromStdString(text))
                              .arg(width)
                              .arg(label->contentsRect().width())));
    };
    // Each instrument code from 1 up to below kInstrumentTypeCount, with its display name put into
    // every text.
    for (int code = 1; code < kInstrumentTypeCount; ++code) {
      const std::string n = InstrumentModelOf(code).displayName;
      fits("userText1", "This utility updates " + n + " firmware to");
      fits("commLabel", "Connect to " + n + " with Comm Port");
      fits("lblConnect", "Connect " + n + " to computer comm port.");
      fits("lblConnect", "Do NOT disconnect " + n + " until finished.");
      fits("lblConnect", "You may disconnect your " + n + " now.");
      for (const std::string& status :
           {"Connecting to " + n + "...", "Saving settings for this " + n + "...",
            "Restarting the " + n + ", please wait...", std::string("Checking battery power..."),
            std::string("Starting the firmware loader..."), std::string("Erasing firmware memory..."),
            std::string("Uploading new firmware code..."), std::string("Checking new firmware..."),
            std::string("Restoring settings..."), std::string("Erasing old data..."),
            std::string("Successfully updated firmware in 9999 seconds.")}) {
        fits("statusText", status);
      }
    }
    fits("newSN", "New Serial Number");
    fits("Label1", "Status:");
  }

  // DSDelay must keep handling events: a 40 ms timer fires inside a 300 ms wait, and the wait
  // takes at least 300 ms but less than a second.
  void longWaitsKeepTheWindowAlive() {
    auto window = sandbox_->Open({"-rep"});
    bool handled = false;
    QTimer::singleShot(40, [&handled] { handled = true; });
    QElapsedTimer clock;
    clock.start();
    DSDelay(300);
    QVERIFY(handled);
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(clock.elapsed() < 1000);
  }
};

// The environment is set first because the QApplication constructor reads the platform variable.
int main(int argc, char* argv[]) {
  WindowSandbox::PrepareEnvironment();
  QApplication application(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
