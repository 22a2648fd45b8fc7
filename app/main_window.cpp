/*
 * Builds the updater's window and drives its update and restore runs. The constructor lays out
 * fixed-position controls and the menu, creates three single-shot timers and registers the message
 * pump. The first show event calls FormShow, which reads the command line and stored options,
 * opens the log, creates the protocol and loader engines, fills the port list and arms the warning
 * or error timers. Start and the restore item hand the engines and state_ to RunUpdate or
 * RunRestore, which call back into the view methods at the end of the file. A close that arrives
 * during a run is held in closePending_ until the run returns; FormClose then saves options and
 * releases the engines before the log.
 */
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <new>
#include <vector>

#include "dialogs.h"
#include "image_files.h"
#include "image_selection.h"
#include "morv_serial.h"
#include "morv_status.h"
#include "port_list.h"
#include "product_icon.h"
#include "shell_state.h"
#include "shell_texts.h"
#include "stored_options.h"
#include "updater_names.h"
#include "restore_run.h"
#include "update_sequence.h"
#include "user_folders.h"

namespace {

// The client area has a fixed size, and every control below is placed at pixel offsets inside it.
constexpr int kClientWidth = 313;
constexpr int kClientHeight = 262;
// Delay before the erase warning opens, so FormShow returns and the window appears before the box
// blocks.
constexpr int kEraseWarnDelayMs = 500;
// Delay between a Start click and the run, so the disabled buttons are painted first.
constexpr int kStartDelayMs = 100;
constexpr int kConstructorErrorsDelayMs = 100;
// Longest serial number the field accepts.
constexpr int kSerialNumberCapacity = 15;
// Placeholder item shown when no port is found; it has no row in gPortTable.
constexpr const char* kNoPorts = "No Comm Ports Found";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Qt uses the first family in this list that is installed.
QFont WindowFont() {
  QFont font;
  font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Liberation Sans", "Arial", "DejaVu Sans"});
  font.setPointSize(8);
  return font;
}

QFont BoldFont(int pointSize) {
  QFont font = WindowFont();
  font.setPointSize(pointSize);
  font.setBold(true);
  return font;
}

// A stored on/off option, by the rule the command line shares. The store
// gives text from a file and integers from the registry (or from values this
// process wrote); a list or any other type reads as absent.
bool ReadFlag(const QSettings& settings, const char* key) {
  const QVariant value = settings.value(key);
  switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      // Numbers pass through their text form, so a stored 1 and a stored "1" read alike by
      // StoredFlagIsOn.
      return StoredFlagIsOn(value.toString().toStdString());
    default:
      return false;
  }
}

// The label is parented, so its parent widget owns and deletes it.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  return label;
}

// The per-user data folder is created if it is missing; when it is empty or cannot be made, the
// executable's folder is used instead.
std::string DataFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!folder.isEmpty() && QDir().mkpath(folder)) return QDir::toNativeSeparators(folder).toStdString();
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

}  // namespace

void PortComboBox::showPopup() {
  // Emitted before the popup opens, so the connected slot can refill the list that is about to be
  // shown.
  emit dropDown();
  QComboBox::showPopup();
}

TfrmMain::TfrmMain(const QStringList& arguments, QWidget* parent) : QWidget(parent), arguments_(arguments) {
  setObjectName("frmMain");
  // Only the title, system menu and close button are asked for, so the window has no minimise or
  // maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  setWindowIcon(ProductIcon(48));
  BuildControls();
  BuildMenu();

  timerStart = new QTimer(this);
  timerStart->setObjectName("timerStart");
  timerStart->setSingleShot(true);
  timerStart->setInterval(kStartDelayMs);
  connect(timerStart, &QTimer::timeout, this, &TfrmMain::timerStartTimer);
  timerEraseWarn = new QTimer(this);
  timerEraseWarn->setObjectName("timerEraseWarn");
  timerEraseWarn->setSingleShot(true);
  timerEraseWarn->setInterval(kEraseWarnDelayMs);
  connect(timerEraseWarn, &QTimer::timeout, this, &TfrmMain::timerEraseWarnTimer);
  timerConstructorErrors = new QTimer(this);
  timerConstructorErrors->setObjectName("timerConstructorErrors");
  timerConstructorErrors->setSingleShot(true);
  timerConstructorErrors->setInterval(kConstructorErrorsDelayMs);
  connect(timerConstructorErrors, &QTimer::timeout, this, &TfrmMain::timerConstructorErrorsTimer);

  // The size must be final before the window is centred, or the centre offset would be computed
  // from the wrong rectangle.
  adjustSize();
  move(screen()->availableGeometry().center() - rect().center());

  // The destructor unregisters pump_ before the member is destroyed.
  SetMessagePump(&pump_);
}

TfrmMain::~TfrmMain() {
  SetMessagePump(nullptr);
  // Releases an override cursor that a run may have left set, since the override is held by the
  // application and not by the window.
  SetCursor(ViewCursor::kNormal);
}

void TfrmMain::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("client");
  client->setFixedSize(kClientWidth, kClientHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(client);
  // With a fixed client and SetFixedSize, the window cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Image1 = MakeLabel(client, "Image1", "", QRect(8, 8, 48, 48));
  Image1->setPixmap(ProductIcon(48));
  userText1 = MakeLabel(client, "userText1", "This utility updates instrument firmware to", QRect(64, 8, 245, 16));
  userText2 = MakeLabel(client, "userText2", "Instrument x.yy", QRect(64, 24, 224, 34));
  userText2->setFont(BoldFont(10));
  userText2->setWordWrap(true);
  userText2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblConnect = MakeLabel(client, "lblConnect", "Connect instrument to computer comm port.", QRect(8, 62, 301, 16));
  lblConnect->setFont(BoldFont(8));

  panel = new QFrame(client);
  panel->setObjectName("panel");
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setGeometry(4, 82, 305, 176);

  commLabel = MakeLabel(panel, "commLabel", "Use computer comm port:", QRect(8, 8, 288, 16));
  cbCommPort = new PortComboBox(panel);
  cbCommPort->setObjectName("cbCommPort");
  cbCommPort->setEditable(false);
  cbCommPort->setFont(BoldFont(8));
  cbCommPort->setToolTip("Pick your comm port from this list.");
  cbCommPort->setGeometry(8, 26, 288, 24);
  connect(cbCommPort, &PortComboBox::dropDown, this, &TfrmMain::cbCommPortDropDown);
  connect(cbCommPort, &QComboBox::activated, this, &TfrmMain::cbCommPortChange);

  Label1 = MakeLabel(panel, "Label1", "Status:", QRect(8, 58, 48, 16));
  Label1->setFont(BoldFont(8));
  statusText = MakeLabel(panel, "statusText", "", QRect(56, 58, 244, 16));
  // Hidden until a run calls ShowStatusText.
  statusText->hide();
  statusBar = new QProgressBar(panel);
  statusBar->setObjectName("statusBar");
  // SetProgress clamps every value to this range.
  statusBar->setRange(0, 100);
  statusBar->setValue(0);
  statusBar->setTextVisible(false);
  statusBar->setGeometry(8, 78, 288, 16);

  // The label and field stay hidden until Replace Serial Number is checked.
  newSN = MakeLabel(panel, "newSN", "New Serial Number", QRect(8, 108, 120, 16));
  newSN->hide();
  newSNstr = new QLineEdit(panel);
  newSNstr->setObjectName("newSNstr");
  newSNstr->setMaxLength(kSerialNumberCapacity);
  newSNstr->setGeometry(132, 104, 164, 22);
  newSNstr->hide();

  btnStart = new QPushButton("Start", panel);
  btnStart->setObjectName("btnStart");
  btnStart->setGeometry(140, 140, 75, 25);
  // keyPressEvent reads isDefault to choose which button Enter clicks.
  btnStart->setDefault(true);
  btnClose = new QPushButton("Close", panel);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(221, 140, 75, 25);
  connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
  connect(btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);

  // The progress bar takes focus so that the tab order runs through it as
  // the form defines it.
  statusBar->setFocusPolicy(Qt::TabFocus);
  setTabOrder(btnStart, cbCommPort);
  setTabOrder(cbCommPort, statusBar);
  setTabOrder(statusBar, newSNstr);
  setTabOrder(newSNstr, btnClose);
}

void TfrmMain::BuildMenu() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName("MainMenu1");
  // layout() is the QVBoxLayout made in BuildControls, so BuildControls must run first for this
  // cast to hold.
  static_cast<QVBoxLayout*>(layout())->setMenuBar(bar);

  auto makeAction = [this](QMenu* menu, const char* name, const char* text) {
    auto* action = menu->addAction(text);
    action->setObjectName(name);
    return action;
  };

  QMenu* file = bar->addMenu("&File");
  file->setObjectName("File1");
  OpenFirmwareFile1 = makeAction(file, "OpenFirmwareFile1", "&Open Firmware File...");
  OpenFirmwareFile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  // Enabled only in repair mode, by FormShow.
  OpenFirmwareFile1->setEnabled(false);
  UpdateFirmware1 = makeAction(file, "UpdateFirmware1", "&Update Firmware");
  UpdateFirmware1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(OpenFirmwareFile1, &QAction::triggered, this, &TfrmMain::OpenFirmwareFile1Click);
  connect(UpdateFirmware1, &QAction::triggered, this, &TfrmMain::UpdateFirmware1Click);
  DumpFirmwareImage1 = makeAction(file, "DumpFirmwareImage1", "&Dump Firmware Image...");
  DumpFirmwareImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  DumpFirmwareImage1->setVisible(false);
  // A hidden item's own shortcut is off with it; the command is reached here.
  auto* dumpShortcut = new QShortcut(DumpFirmwareImage1->shortcut(), this);
  connect(dumpShortcut, &QShortcut::activated, this, &TfrmMain::DumpFirmwareImage1Click);
  RestoreSettingsFromFile1 = makeAction(file, "RestoreSettingsFromFile1", "&Restore Settings from File...");
  // Made visible only in repair mode.
  RestoreSettingsFromFile1->setVisible(false);
  connect(RestoreSettingsFromFile1, &QAction::triggered, this, &TfrmMain::RestoreSettingsFromFile1Click);
  file->addSeparator();
  Exit1 = makeAction(file, "Exit1", "&Exit");
  Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Exit goes through close(), so closeEvent's checks and RequestClose apply to it as well.
  connect(Exit1, &QAction::triggered, this, &QWidget::close);

  QMenu* settings = bar->addMenu("&Settings");
  settings->setObjectName("Settings1");
  VerboseErrorFile1 = makeAction(settings, "VerboseErrorFile1", "&Verbose Error File");
  ForceFindAllCommPorts1 = makeAction(settings, "ForceFindAllCommPorts1", "Force Find All &Comm Ports");
  DontEraseData1 = makeAction(settings, "DontEraseData1", "&Don't Erase Data");
  PromptforSerialNumber1 = makeAction(settings, "PromptforSerialNumber1", "&Replace Serial Number");
  // For checkable items, triggered(bool) carries the new check state into the slots below.
  for (QAction* option : {VerboseErrorFile1, ForceFindAllCommPorts1, DontEraseData1, PromptforSerialNumber1}) {
    option->setCheckable(true);
  }
  // Shown only in factory mode.
  DontEraseData1->setVisible(false);
  PromptforSerialNumber1->setVisible(false);
  connect(VerboseErrorFile1, &QAction::triggered, this, &TfrmMain::VerboseErrorFile1Click);
  connect(ForceFindAllCommPorts1, &QAction::triggered, this, &TfrmMain::ForceFindAllCommPorts1Click);
  connect(DontEraseData1, &QAction::triggered, this, &TfrmMain::DontEraseData1Click);
  connect(PromptforSerialNumber1, &QAction::triggered, this, &TfrmMain::PromptforSerialNumber1Click);

  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("Help1");
  Help2 = makeAction(help, "Help2", "&Help");
  Help2->setShortcut(QKeySequence(Qt::Key_F1));
  help->addSeparator();
  About1 = makeAction(help, "About1", "&About...");
  connect(Help2, &QAction::triggered, this, &TfrmMain::Help2Click);
  connect(About1, &QAction::triggered, this, &TfrmMain::About1Click);
}

std::string TfrmMain::Caption() const { return UpdaterCaption(); }

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event on every show after a hide, and FormShow must run only once.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfrmMain::FormShow() {
  // Type name of the default instrument; opening a firmware file may replace it.
  state_.gInstrumentName = InstrumentModelOf(kDefaultTypeCode).displayName;
  setWindowTitle(Q(UpdaterCaption()));
  // The taskbar text is the window's icon name: set as the application's
  // display name, the toolkit would append it to every title, the dialogs' too.
  setWindowIconText(Q(state_.gInstrumentName + " Updater"));
  About1->setText(Q(AboutTitle(state_.gInstrumentName)));

  std::vector<std::string> arguments;
  for (const QString& argument : arguments_) arguments.push_back(argument.toStdString());
  // The mode flags tested below come from state_ as ScanCommandLine leaves it.
  ScanCommandLine(arguments, &state_);
  if (state_.gRepMode) {
    OpenFirmwareFile1->setEnabled(true);
    RestoreSettingsFromFile1->setVisible(true);
  }
  if (state_.gFactoryMode) {
    PromptforSerialNumber1->setVisible(true);
    DontEraseData1->setVisible(true);
  }

  // Must come before the log is opened, which needs the verbose flag, and before FillPortList,
  // which uses the stored port and the find-all flag.
  ReadOptions();

  state_.gDataFolder = DataFolder();
  state_.gErrorFile = JoinPath(state_.gDataFolder, LogFileName());

  log_.reset(ErrorLogOpen(state_.gErrorFile.c_str(), state_.gVerboseLog ? LOG_VERBOSE : LOG_ERROR, false));
  // With nothrow, a failed allocation leaves the pointer null; ConstructionCode then reports
  // kOutOfMemory instead of an exception escaping.
  protocol_.reset(new (std::nothrow) Morv_protocol(log_.get()));
  loader_.reset(new (std::nothrow) MorvBSLHost(log_.get()));

  FillPortList();

  if (loader_) userText2->setText(loader_->image.name);
  userText1->setText(Q("This utility updates " + state_.gInstrumentName + " firmware to"));
  commLabel->setText(Q("Connect to " + state_.gInstrumentName + " with Comm Port"));
  lblConnect->setText(Q("Connect " + state_.gInstrumentName + " to computer comm port."));

  // Progress step, fraction and version come from the built-in image until a chosen file replaces
  // them.
  const ImageChoice builtIn = BuiltInImage();
  state_.gProgressStep = builtIn.progress.step;
  state_.gProgressFraction = builtIn.progress.fraction;
  state_.gFirmwareVersion = builtIn.firmwareVersion;

  // The erase warning is shown only in normal mode, and only when the default type loses its data
  // on update.
  if (UpdateErasesData(kDefaultTypeCode) && !state_.gRepMode && !state_.gFactoryMode) timerEraseWarn->start();
  // A negative code means an engine is missing or the image failed to load.
  if (ConstructionCode() < 0) timerConstructorErrors->start();
}

int32_t TfrmMain::ConstructionCode() const {
  // Either engine missing counts as out of memory; otherwise the image's own status is returned.
  if (!loader_ || !protocol_) return kOutOfMemory;
  return loader_->image.status;
}

void TfrmMain::timerConstructorErrorsTimer() {
  timerConstructorErrors->stop();
  const int32_t code = ConstructionCode();
  ShowMessage(LaunchErrorText(code, Caption()), "Application Launch Error", kMessageError);
  if (log_) ErrorLogPrint(log_.get(), LOG_ERROR, "MorvBSL frmMain", "HostBSL class got an constructor error (%d)", code);
  // Approved in advance, so RequestClose does not ask anything before the window closes.
  closeApproved_ = true;
  close();
}

void TfrmMain::ReadOptions() {
  // The same store that FormClose writes.
  QSettings settings(kOptionsStoreOrganization, kOptionsStoreApplication);
  state_.gFindAllComms = ReadFlag(settings, kFindAllCommsOption);
  state_.gVerboseLog = ReadFlag(settings, kVerboseLogOption);
  ForceFindAllCommPorts1->setChecked(state_.gFindAllComms);
  VerboseErrorFile1->setChecked(state_.gVerboseLog);

  const QVariant port = settings.value(kCommPortOption);
  // Only a text value counts as a stored port. Otherwise the name is empty and storedPortChoice_
  // is false, so FillPortList selects row 0.
  const bool stored = port.typeId() == QMetaType::QString;
  state_.gCommPortName = stored ? port.toString().toStdString() : std::string();

  storedPortChoice_ = stored;
}

// Example: with 3 rows and a stored name matching row 2, row 2 is selected and its name kept. With
// no match, row 0 is selected and its name replaces the stored one. With 0 rows, the placeholder
// is added, nothing is selected, the name is cleared and Start is disabled.
void TfrmMain::FillPortList() {
  cbCommPort->clear();
  const int32_t rows = ListCommPorts(&state_.gPortTable, state_.gFindAllComms);
  for (int32_t i = 0; i < rows; ++i) cbCommPort->addItem(state_.gPortTable[static_cast<size_t>(i)].displayName);

  state_.gCommPortIndex = 0;
  if (storedPortChoice_) {
    for (int32_t i = 0; i < rows; ++i) {
      if (state_.gCommPortName == state_.gPortTable[static_cast<size_t>(i)].name) {
        state_.gCommPortIndex = i;
        break;
      }
    }
  }
  cbCommPort->setCurrentIndex(state_.gCommPortIndex);

  if (rows > 0) {
    state_.gCommPortName = state_.gPortTable[static_cast<size_t>(state_.gCommPortIndex)].name;
  } else {
    cbCommPort->addItem(kNoPorts);
    // Index -1 shows no selection even though the placeholder item is in the list.
    cbCommPort->setCurrentIndex(-1);
    state_.gCommPortName.clear();
    btnStart->setEnabled(false);
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A close passes two gates: it must first be approved, then no run may be active.
  if (!closeApproved_ && !RequestClose()) {
    event->ignore();
    return;
  }
  // A close can arrive while a run is processing events. It is ignored here and recorded, and
  // timerStartTimer or RestoreSettingsFrom closes the window once the run returns.
  if (state_.gUpdateRunning || restoreRunning_) {
    closePending_ = true;
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

bool TfrmMain::RequestClose() {
  // During an update, OK on the warning refuses the close. Any other answer, or no running update,
  // clears gKeepGoing so a run polling KeepGoing stops, and the close goes on.
  if (state_.gUpdateRunning &&
      ShowWarningBox(this, DontQuitText(Caption(), state_.gInstrumentName), "Don't Quit Now!") == kAnswerOk) {
    return false;
  }
  state_.gKeepGoing = false;
  return true;
}

void TfrmMain::btnStartClick() {
  // The click is painted before the run blocks the window's thread.
  btnStart->setEnabled(false);
  btnClose->setEnabled(false);
  UpdateFirmware1->setEnabled(false);
  // timerStartTimer does the run after kStartDelayMs.
  timerStart->start();
}

void TfrmMain::UpdateFirmware1Click() { btnStartClick(); }

void TfrmMain::timerStartTimer() {
  timerStart->stop();
  // Missing engines, or a run already going, make the timer do nothing.
  if (!log_ || !protocol_ || !loader_ || state_.gUpdateRunning) return;
  const UpdateRequest request = RunRequest(state_, NewSerialNumber(), this);
  state_.gSettingsFile = request.settingsFile;
  // gUpdateRunning is set before RunUpdate, so a close during the run is deferred rather than
  // tearing down the engines in use.
  state_.gUpdateRunning = true;
  state_.gKeepGoing = true;
  const UpdateOutcome outcome = RunUpdate({log_.get(), protocol_.get(), loader_.get()}, request, &identity_);
  // A file of another instrument sends the run to this one's own file.
  state_.gSettingsFile = outcome.settingsFile;
  state_.gUpdateRunning = false;
  // Completes a close that was deferred while the run went on.
  if (closePending_) {
    closeApproved_ = true;
    close();
  }
}

void TfrmMain::FormClose() {
  // closed_ keeps the options from being saved and the engines from being released twice.
  if (closed_) return;
  closed_ = true;
  QSettings settings(kOptionsStoreOrganization, kOptionsStoreApplication);
  // Stored as 1 and 0 integers, which ReadFlag accepts as numbers.
  settings.setValue(kFindAllCommsOption, state_.gFindAllComms ? 1 : 0);
  settings.setValue(kVerboseLogOption, state_.gVerboseLog ? 1 : 0);
  settings.setValue(kCommPortOption, Q(state_.gCommPortName));
  settings.sync();

  // An empty log file is deleted, so only a log that holds entries is left behind.
  if (log_ && ErrorLogSize(log_.get()) == 0) QFile::remove(Q(state_.gErrorFile));
  // Closing an engine's open port may still write to the log.
  protocol_.reset();
  loader_.reset();
  log_.reset();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Close is disabled during a run, so Esc does nothing then.
      if (btnClose->isEnabled()) btnClose->click();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // As in a native dialog: the push button that has the focus, else the
      // default one. Enter on a focused Close must never start an update.
      auto* target = qobject_cast<QPushButton*>(focusWidget());
      // When focus is not on a push button (for example the port list or the serial field), the
      // default button is used.
      if (target == nullptr) target = btnClose->isDefault() ? btnClose : btnStart;
      if (target->isEnabled()) target->click();
      return;
    }
    default:
      QWidget::keyPressEvent(event);
  }
}

void TfrmMain::cbCommPortDropDown() {
  // The ports are listed again each time the list opens. The name is taken from gPortTable only
  // later, by cbCommPortChange when a row is picked.
  cbCommPort->clear();
  const int32_t rows = ListCommPorts(&state_.gPortTable, state_.gFindAllComms);
  if (rows <= 0) {
    // With no ports, only the placeholder is listed; the stored index and name are left as they
    // were.
    cbCommPort->addItem(kNoPorts);
    return;
  }
  for (int32_t i = 0; i < rows; ++i) cbCommPort->addItem(state_.gPortTable[static_cast<size_t>(i)].displayName);
  // Keeps the earlier row when it still exists. Example: index 4 with only 2 rows now selects row
  // 0.
  cbCommPort->setCurrentIndex(state_.gCommPortIndex < cbCommPort->count() ? state_.gCommPortIndex : 0);
}

void TfrmMain::cbCommPortChange(int index) {
  if (index < 0 || index >= kPortListCapacity) return;
  state_.gCommPortIndex = index;
  state_.gCommPortName = state_.gPortTable[static_cast<size_t>(index)].name;
  // Start is enabled only when the picked row has a name; an empty name leaves Start as it was.
  if (!state_.gCommPortName.empty()) btnStart->setEnabled(true);
}

void TfrmMain::VerboseErrorFile1Click(bool checked) {
  state_.gVerboseLog = checked;
  // Changes the level of the open log at once; the flag is saved to the store at close.
  if (log_) ErrorLogSetLevel(log_.get(), checked ? LOG_VERBOSE : LOG_ERROR);
}

void TfrmMain::ForceFindAllCommPorts1Click(bool checked) { state_.gFindAllComms = checked; }

void TfrmMain::DontEraseData1Click(bool checked) { state_.gDontEraseData = checked; }

void TfrmMain::PromptforSerialNumber1Click(bool checked) {
  state_.gReplaceSerial = checked;
  newSN->setVisible(checked);
  newSNstr->setVisible(checked);
  // Focus moves to the field so the number can be typed straight away.
  if (checked) newSNstr->setFocus();
}

void TfrmMain::Help2Click() {
  ShowMessage(HelpText(state_.gInstrumentName, Caption(), UpdateErasesData(kDefaultTypeCode)), "Help", kMessagePlain);
}

void TfrmMain::About1Click() {
  ShowMessage(AboutText(Caption(), MORVBSL_VERSION), AboutTitle(state_.gInstrumentName), kMessageInformation);
}

void TfrmMain::btnCloseClick() {
  // Approval skips RequestClose. It is reset afterwards so that a later title-bar close still
  // asks. A close during a run is still deferred by closeEvent.
  closeApproved_ = true;
  close();
  closeApproved_ = false;
}

void TfrmMain::timerEraseWarnTimer() {
  timerEraseWarn->stop();
  ShowMessage(EraseWarningText(Caption(), state_.gInstrumentName), "Data Erase Warning", kMessageWarning);
}

void TfrmMain::OpenFirmwareFile1Click() {
  if (!loader_) return;
  QFileDialog OpenDialog1(this, "Please select a firmware file", QDir::currentPath());
  OpenDialog1.setObjectName("OpenDialog1");
  OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1.setFileMode(QFileDialog::ExistingFile);
  OpenDialog1.setNameFilters({"Firmware File (*.txt)", "Any File (*)"});
  OpenDialog1.setDefaultSuffix("txt");
  // Any result other than Accepted, or an empty selection, leaves everything unchanged.
  if (RunDialog(OpenDialog1) != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty()) return;

  // encodeName gives the file system's byte form of the path for the std::string engine calls.
  const QString path = OpenDialog1.selectedFiles().constFirst();
  const ImageChoice current{state_.gInstrumentName, state_.gFirmwareVersion,
                            {state_.gProgressStep, state_.gProgressFraction}};
  // Lets SelectFirmwareImage ask Yes/No questions, such as whether to accept another instrument's
  // file.
  const auto confirm = [this](const ImageNotice& question) { return AskYesNo(this, question.text, question.title); };
  const ImageSelection selected =
      SelectFirmwareImage(loader_.get(), QFile::encodeName(path).toStdString(), Caption(), current, confirm);
  if (selected.notice) ShowMessage(selected.notice->text, selected.notice->title, selected.notice->kind);
  // A negative status returns after any notice is shown, before state_ or the labels change.
  if (selected.status < 0) return;
  state_.gAcceptModelMismatch = selected.otherModelAccepted;

  // When the file names another instrument type, the labels, instrument name and version switch to
  // it.
  if (selected.typeFromName) {
    const std::string& type = selected.choice.instrumentName;
    userText2->setText(loader_->image.name);
    userText1->setText(Q("This utility updates " + type + " firmware to"));
    commLabel->setText(Q("Connect to " + type + " with Comm Port"));
    state_.gInstrumentName = type;
    lblConnect->setText(Q("Connect " + state_.gInstrumentName + " to computer comm port."));
    state_.gFirmwareVersion = selected.choice.firmwareVersion;
    // Computed after the name and version are set, since SettingsFilePath reads them from state_.
    state_.gSettingsFile = SettingsFilePath(state_);
  }
  // The progress step and fraction always follow the chosen file, whatever its type.
  state_.gProgressStep = selected.choice.progress.step;
  state_.gProgressFraction = selected.choice.progress.fraction;
  Beep(kMessageInformation);
  btnStart->setEnabled(true);
  UpdateFirmware1->setEnabled(true);
}

void TfrmMain::DumpFirmwareImage1Click() {
  if (!loader_) return;
  QFileDialog SaveDialog1(this, "Save Firmware Image");
  SaveDialog1.setObjectName("SaveDialog1");
  SaveDialog1.setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1.setDefaultSuffix("txt");
  if (RunDialog(SaveDialog1) != QDialog::Accepted || SaveDialog1.selectedFiles().isEmpty()) return;
  const QString path = SaveDialog1.selectedFiles().constFirst();
  // Writes the loader's current image to the chosen path; a negative result is shown as an error.
  const int32_t result = BSLWriteTIFile(loader_.get(), QFile::encodeName(path).constData());
  if (result < 0) ShowMessage(DumpErrorText(result), "Error", kMessageWarning);
}

void TfrmMain::RestoreSettingsFromFile1Click() {
  // Not beside a run, nor between a Start click and the run it sets off.
  if (!protocol_ || state_.gUpdateRunning || restoreRunning_ || timerStart->isActive()) return;
  QFileDialog RestoreDialog1(this, "Please select a settings file", Q(state_.gDataFolder));
  RestoreDialog1.setObjectName("RestoreDialog1");
  RestoreDialog1.setAcceptMode(QFileDialog::AcceptOpen);
  RestoreDialog1.setFileMode(QFileDialog::ExistingFile);
  // Both settings-file name forms are offered, plus any file.
  RestoreDialog1.setNameFilters({"Settings File (*.settings.txt *.settings.*.txt)", "Any File (*)"});
  if (RunDialog(RestoreDialog1) != QDialog::Accepted || RestoreDialog1.selectedFiles().isEmpty()) return;
  RestoreSettingsFrom(QFile::encodeName(RestoreDialog1.selectedFiles().constFirst()).toStdString());
}

void TfrmMain::RestoreSettingsFrom(const std::string& path) {
  // The instrument is spoken to as in a run: a close waits for the end.
  restoreRunning_ = true;
  // The serial number from the field goes into the restore request, as it does for an update.
  RunRestore({log_.get(), protocol_.get(), loader_.get()}, RestoreRequestFor(state_, path, NewSerialNumber(), this));
  restoreRunning_ = false;
  // Completes a close that was deferred while the restore ran.
  if (closePending_) {
    closeApproved_ = true;
    close();
  }
}

void TfrmMain::SetStatusText(const std::string& text) { statusText->setText(Q(text)); }

void TfrmMain::ShowStatusText(bool visible) { statusText->setVisible(visible); }

void TfrmMain::SetProgress(int32_t position) {
  // Example: a value of 95 stepped by 10 is stored as 100.
  statusBar->setValue(std::clamp(position, statusBar->minimum(), statusBar->maximum()));
}

void TfrmMain::StepProgress(int32_t amount) { SetProgress(statusBar->value() + amount); }

void TfrmMain::SetConnectText(const std::string& text) { lblConnect->setText(Q(text)); }

void TfrmMain::EnableControl(ViewControl control, bool enabled) {
  switch (control) {
    case ViewControl::kStartButton: btnStart->setEnabled(enabled); break;
    case ViewControl::kCloseButton: btnClose->setEnabled(enabled); break;
    case ViewControl::kUpdateFirmwareItem: UpdateFirmware1->setEnabled(enabled); break;
    case ViewControl::kPortList: cbCommPort->setEnabled(enabled); break;
    case ViewControl::kRunSettings:
      // The firmware file item is re-enabled only in repair mode, since it stays disabled
      // otherwise.
      OpenFirmwareFile1->setEnabled(enabled && state_.gRepMode);
      RestoreSettingsFromFile1->setEnabled(enabled);
      DontEraseData1->setEnabled(enabled);
      PromptforSerialNumber1->setEnabled(enabled);
      // The serial field is made read-only rather than disabled.
      newSNstr->setReadOnly(!enabled);
      break;
  }
}

bool TfrmMain::ControlEnabled(ViewControl control) const {
  switch (control) {
    case ViewControl::kStartButton: return btnStart->isEnabled();
    case ViewControl::kCloseButton: return btnClose->isEnabled();
    case ViewControl::kUpdateFirmwareItem: return UpdateFirmware1->isEnabled();
    case ViewControl::kPortList: return cbCommPort->isEnabled();
    // The restore item stands for the whole group of run settings.
    case ViewControl::kRunSettings: return RestoreSettingsFromFile1->isEnabled();
  }
  // Reached only for a value outside the listed controls.
  return false;
}

std::string TfrmMain::ConnectText() const { return lblConnect->text().toStdString(); }

void TfrmMain::SetDefaultButton(ViewControl control) {
  // At most one of the two buttons ends up as the default.
  btnStart->setDefault(control == ViewControl::kStartButton);
  btnClose->setDefault(control == ViewControl::kCloseButton);
}

std::string TfrmMain::NewSerialNumber() const { return newSNstr->text().toStdString(); }

void TfrmMain::ClearNewSerialNumber() {
  // setChecked does not emit triggered, so PromptforSerialNumber1Click does not run and
  // gReplaceSerial is left unchanged.
  PromptforSerialNumber1->setChecked(false);
  newSN->hide();
  newSNstr->hide();
  newSNstr->clear();
}

void TfrmMain::SetCursor(ViewCursor cursor) {
  const bool busy = cursor == ViewCursor::kBusy;
  // busyCursor_ makes each busy state push the override cursor once and each return pop it once.
  // Example: Busy, Busy, Normal gives one set and one restore.
  if (busy == busyCursor_) return;
  busyCursor_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TfrmMain::Refresh() {
  repaint();
  // Processing events here is what lets clicks and close requests reach the window while a run
  // blocks its thread.
  QCoreApplication::processEvents();
}

int32_t TfrmMain::ShowMessage(const std::string& text, const std::string& title, int32_t kind) {
  return ShowMessageDialog(this, text, title, kind);
}

int32_t TfrmMain::AskOkCancel(const std::string& text, const std::string& title) {
  return ::AskOkCancel(this, text, title);
}

int32_t TfrmMain::ChooseKeptSettings(const std::string& title, const std::vector<std::string>& questions) {
  // Asks each question in order. The first Yes returns its index; Cancel or Esc returns kKeptStop;
  // all No returns kKeptNone. Example: No and then Yes on three questions returns 1.
  for (size_t i = 0; i < questions.size(); ++i) {
    const int32_t answer = AskYesNoCancel(this, questions[i], title);
    if (answer == kAnswerOk) return static_cast<int32_t>(i);
    if (answer == kKeptStop) return kKeptStop;
  }
  return kKeptNone;
}

// The kind is ignored; the same system beep sounds for every kind.
void TfrmMain::Beep(int32_t /*kind*/) { SystemBeep(); }

// Becomes false once RequestClose accepts a close, so a run polling this stops.
bool TfrmMain::KeepGoing() { return state_.gKeepGoing; }
