// The titles of the window and of its dialogs as the X server holds them, read
// by a client of its own: what a window manager draws and a taskbar lists.
// Runs on the xcb platform under Xvfb. With MORVBSL_SCREENSHOT_DIR set, each
// dialog is also saved there as a PNG of the screen, frame included when a
// window manager draws one.
#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <vector>

#include "main_window.h"
#include "shell_state.h"
#include "window_sandbox.h"

namespace {

// A second connection to the X server, so that properties are read as any
// other client (a window manager, a taskbar) reads them.
class XClient {
 public:
  XClient() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~XClient() { xcb_disconnect(connection_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

  // The text of a window's property; empty when it is not set.
  QString Text(WId window, const char* name) {
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection_, atomCookie, nullptr), &std::free);
    if (!atom) return {};
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection_, 0, static_cast<xcb_window_t>(window), atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8) return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
  }

 private:
  xcb_connection_t* connection_;
};

// Waits until the toolkit's requests so far have reached the server.
void SyncWithServer() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  QVERIFY(x11 != nullptr);
  xcb_connection_t* connection = x11->connection();
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

struct SeenTitle {
  QString toolkit;    // windowTitle()
  QString netWmName;  // _NET_WM_NAME, what current window managers show
  QString wmName;     // WM_NAME, the older property
};

}  // namespace

class WindowTitlesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowSandbox> sandbox_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<QTemporaryDir> files_;
  std::vector<SeenTitle> seen_;

  SeenTitle Read(QWidget& window) {
    SyncWithServer();
    return {window.windowTitle(), x_->Text(window.winId(), "_NET_WM_NAME"), x_->Text(window.winId(), "WM_NAME")};
  }

  void Inspect(QDialog& dialog) {
    seen_.push_back(Read(dialog));
    const QByteArray folder = qgetenv("MORVBSL_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QTest::qWait(200);  // the frame of a window manager, if one runs
    // The whole screen: not every window manager reports its frame's size.
    const QPixmap shot = dialog.screen()->grabWindow(0);
    QString name = dialog.windowTitle();
    name.replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
    QVERIFY(shot.save(QDir(QString::fromUtf8(folder)).filePath(name + ".png"), "PNG"));
  }

  // Every dialog shown so far had exactly its title on the screen.
  void CheckSeen(const QStringList& titles) {
    QCOMPARE(static_cast<qsizetype>(seen_.size()), titles.size());
    for (size_t i = 0; i < seen_.size(); ++i) {
      const QString& title = titles[static_cast<qsizetype>(i)];
      QCOMPARE(seen_[i].toolkit, title);
      QCOMPARE(seen_[i].netWmName, title);
      if (!seen_[i].wmName.isEmpty()) QCOMPARE(seen_[i].wmName, title);
    }
  }

 private slots:
  void initTestCase() {
    sandbox_ = std::make_unique<WindowSandbox>();
    x_ = std::make_unique<XClient>();
    QVERIFY2(x_->Connected(), "no X server: run under xvfb-run");
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
  }
  void init() {
    sandbox_->Reset();
    sandbox_->ShowEachDialog([this](QDialog& dialog) { Inspect(dialog); });
    files_ = std::make_unique<QTemporaryDir>();
    seen_.clear();
  }
  void cleanupTestCase() { sandbox_.reset(); }

  void mainWindowHasItsCaptionAndTheTaskbarText() {
    auto window = sandbox_->Open({"-rep"});
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const SeenTitle title = Read(*window);
    QCOMPARE(title.netWmName, QString("LumiBar LB-60 Firmware Updater"));
    if (!title.wmName.isEmpty()) QCOMPARE(title.wmName, QString("LumiBar LB-60 Firmware Updater"));
    SyncWithServer();
    QCOMPARE(x_->Text(window->winId(), "_NET_WM_ICON_NAME"), QString("LumiBar LB-60 Updater"));
  }

  void dataEraseWarningAtStartUp() {
    auto window = sandbox_->Open();
    QTRY_COMPARE(sandbox_->CountTitled("Data Erase Warning"), 1);
    CheckSeen({"Data Erase Warning"});
  }

  void menuBoxes() {
    auto window = sandbox_->Open({"-rep"});
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->findChild<QAction*>("Help2")->trigger();
    window->findChild<QAction*>("About1")->trigger();
    window->State().gUpdateRunning = true;
    QVERIFY(!window->close());
    window->State().gUpdateRunning = false;
    CheckSeen({"Help", "About LumiBar LB-60 Firmware Updater", "Don't Quit Now!"});
  }

  void firmwareFileDialogs() {
    auto window = sandbox_->Open({"-rep"});
    const QString path = files_->filePath("firmware.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("@1100\n4D 4F 52 56\n@FFE0\n00 11 00 11 00 11 00 11 00 11 00 11 00 11 00 11\n"
               "00 11 00 11 00 11 00 11 00 11 00 11 00 11 00 11\nq\n");
    file.close();
    sandbox_->AnswerFile(path);
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();
    // A TK3 Pro's firmware under an LB-60's name is asked about.
    const QString mislabelled = files_->filePath("LB60 2-00.txt");
    QVERIFY(QFile::copy(QString(MORV_FIRMWARE_DIR) + "/TQ 2-00.txt", mislabelled));
    sandbox_->AnswerFile(mislabelled);
    window->findChild<QAction*>("OpenFirmwareFile1")->trigger();
    CheckSeen({"Please select a firmware file", "File Name Error", "Please select a firmware file",
               "Firmware of Another Model?"});
  }

  // The update's boxes go through the window's view: an error box and a question.
  void updateBoxes() {
    auto window = sandbox_->Open({"-rep"});
    UpdateView& view = *window;
    view.ShowMessage("text", "Connection Error", kMessageError);
    view.ShowMessage("text", "Please Calibrate Your LB-60", kMessageWarning);
    sandbox_->Answer([](QDialog&) { return static_cast<int>(QMessageBox::Cancel); });
    QCOMPARE(view.AskOkCancel("text", "Newer Firmware"), kAnswerCancel);
    CheckSeen({"Connection Error", "Please Calibrate Your LB-60", "Newer Firmware"});
  }
};

int main(int argc, char* argv[]) {
  WindowSandbox::PrepareEnvironment("xcb");
  QApplication application(argc, argv);
  WindowTitlesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_titles_test.moc"
