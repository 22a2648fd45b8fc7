// morvbsl-gui: the firmware updater's window.
#include <QApplication>

#include "main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The application's name and its maker's short name place the data folder.
  QApplication::setOrganizationName("Morvane");
  QApplication::setApplicationName("MorvBSL");
  TfrmMain frmMain(QApplication::arguments().mid(1));
  frmMain.show();
  QApplication::exec();
  return 0;
}
