// Writes the window's icon as PNG files for the desktop's icon theme, so that
// the menu entry shows the same picture as the window:
//   morv_render_icon OUT_FOLDER NAME SIZE...  ->  OUT_FOLDER/SIZExSIZE/apps/NAME.png
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "product_icon.h"

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: morv_render_icon OUT_FOLDER NAME SIZE...\n");
    return 2;
  }
  // Drawing needs a GUI application but no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    if (size <= 0 || !QDir().mkpath(dir) || !ProductIcon(size).save(dir + "/" + name + ".png", "PNG")) {
      std::fprintf(stderr, "morv_render_icon: cannot write the %s icon\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
