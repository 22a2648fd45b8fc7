// morvbsl-gui: the firmware updater's window.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "embedded_image.h"
#include "main_window.h"
#include "user_folders.h"
#include "version_text.h"

namespace {

constexpr char kUsage[] =
    "Usage: morvbsl-gui [-rep] [-factory] [Qt options]\n"
    "  or:  morvbsl-gui --help | --version\n\n"
    "Opens the firmware updater's window: choose the instrument's serial port and press Start.\n\n"
    "Options:\n"
    "  -rep       repair mode: also open a firmware file of another instrument type\n"
    "  -factory   as -rep, and also offer \"Don't Erase Data\" and \"Replace Serial Number\"\n"
    "  --help     show this text\n"
    "  --version  show the version and the built-in firmware image\n\n"
    "MORVBSL_EXTRA_PORTS names more ports to list (separated by \":\"), such as a\n"
    "simulator's pseudo-terminal.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(VersionText("morvbsl-gui", kEmbeddedImage.name).c_str(), stdout);
      return 0;
    }
  }
  QApplication application(argc, argv);
  // The application's name and its maker's short name place the data folder.
  QApplication::setOrganizationName(kDataFolderMaker);
  QApplication::setApplicationName(kDataFolderProgram);
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName("com.morvane.MorvBSL");
  TfrmMain frmMain(QApplication::arguments().mid(1));
  frmMain.show();
  QApplication::exec();
  return 0;
}
