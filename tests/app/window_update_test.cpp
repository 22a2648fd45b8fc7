// One whole update through the window, against a simulated LumiBar LB-60:
// Start, the run with its boxes, the close guard during the run, the end.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "main_window.h"
#include "shell_state.h"
#include "sim_instrument.h"
#include "window_sandbox.h"

class WindowUpdateTest : public QObject {
  Q_OBJECT

 private slots:
  void startUpdatesTheInstrumentAndGuardsTheClose() {
    WindowSandbox sandbox;
    SimConfig config;
    config.type = 8;
    config.version = "1.50";
    config.rebootScale = 0.05;
    config.settings = {{"loc", "48.85 2.35 Field 7"}, {"x", "0.93"}};
    SimInstrument sim(config);
    QCOMPARE(sim.Start(), 1);
    qputenv("MORVBSL_EXTRA_PORTS", QByteArray::fromStdString(sim.PortPath()));
    auto window = sandbox.Open();
    qunsetenv("MORVBSL_EXTRA_PORTS");
    QCOMPARE(QString::fromStdString(window->State().gCommPortName), QString::fromStdString(sim.PortPath()));

    auto* start = window->findChild<QPushButton*>("btnStart");
    auto* close = window->findChild<QPushButton*>("btnClose");
    auto* bar = window->findChild<QProgressBar*>("statusBar");
    auto* status = window->findChild<QLabel*>("statusText");
    QVERIFY(start->isEnabled());

    // A close request in the middle of the run: the guard's box answers OK
    // and the run goes on.
    bool guardTried = false;
    QTimer::singleShot(3000, window.get(), [&] {
      guardTried = window->State().gUpdateRunning;
      window->close();
    });
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!start->isEnabled());
    QVERIFY(!close->isEnabled());
    // The run happens inside the timer's handler, within this wait.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Successfully"), 60000);

    QVERIFY(guardTried);
    QVERIFY(window->isVisible());
    QCOMPARE(sandbox.CountTitled("Don't Quit Now!"), 1);
    QCOMPARE(sandbox.CountTitled("Please Calibrate Your LB-60"), 1);
    QVERIFY(!window->State().gUpdateRunning);
    QCOMPARE(bar->value(), 100);
    QCOMPARE(sim.FirmwareVersion(), std::string("LB60 2.00"));
    QCOMPARE(sim.Setting("loc"), std::string("48.85 2.35 Field 7"));
    QVERIFY(start->isEnabled());
    QVERIFY(close->isEnabled());
    QVERIFY(close->isDefault());
    QVERIFY(!start->isDefault());
    window->close();
  }

  // The user insists on closing mid-run: the run stops at its next progress
  // report and the window closes after it, with its engines still alive
  // until then.
  void insistedCloseWaitsForTheRunToEnd() {
    WindowSandbox sandbox;
    SimConfig config;
    config.rebootScale = 0.05;
    SimInstrument sim(config);
    QCOMPARE(sim.Start(), 1);
    qputenv("MORVBSL_EXTRA_PORTS", QByteArray::fromStdString(sim.PortPath()));
    auto window = sandbox.Open();
    qunsetenv("MORVBSL_EXTRA_PORTS");

    bool visibleAfterClose = false;
    bool runningAfterClose = false;
    QTimer::singleShot(2500, window.get(), [&] {
      sandbox.Answer([](QDialog&) { return 0; });
      window->close();
      visibleAfterClose = window->isVisible();
      runningAfterClose = window->State().gUpdateRunning;
    });
    QTest::mouseClick(window->findChild<QPushButton*>("btnStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 60000);

    QVERIFY(runningAfterClose);
    QVERIFY(visibleAfterClose);
    QVERIFY(!window->State().gUpdateRunning);
    QCOMPARE(sandbox.CountTitled("Don't Quit Now!"), 1);
    QVERIFY(window->Protocol() == nullptr);  // released by the close, after the run
  }
};

int main(int argc, char* argv[]) {
  WindowSandbox::PrepareEnvironment();
  QApplication app(argc, argv);
  WindowUpdateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_update_test.moc"
