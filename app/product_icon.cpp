/*
 * Paints the product icon on a transparent square pixmap whose side is size pixels. The drawing
 * uses a fixed 48-unit grid that is scaled to the requested size.
 */
#include "product_icon.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap ProductIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every coordinate below lies on the 48-unit grid. For size 96 the factor is 2, so the body's
  // corner at (8, 3) lands on pixel (16, 6).
  painter.scale(size / 48.0, size / 48.0);

  // A handheld instrument: body, display with a light bar, and a chip arrow
  // that stands for the new firmware going in.
  QLinearGradient body(0, 4, 0, 44);
  body.setColorAt(0, QColor(0x2f, 0x6f, 0xb3));
  body.setColorAt(1, QColor(0x17, 0x3f, 0x6e));
  painter.setPen(QPen(QColor(0x10, 0x2a, 0x4a), 1.5));
  painter.setBrush(body);
  painter.drawRoundedRect(QRectF(8, 3, 32, 42), 5, 5);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xd8, 0xf0, 0xd0));
  painter.drawRect(QRectF(12, 8, 24, 16));
  painter.setBrush(QColor(0x3a, 0x9a, 0x3a));
  painter.drawRect(QRectF(14, 18, 14, 3));

  painter.setBrush(QColor(0xf2, 0xb1, 0x34));
  // The arrow points down: its tip sits at (24, 42), its head spans x 15 to 33 at y 32, and its
  // stem runs x 20 to 28 up to y 27.
  QPainterPath arrow;
  arrow.moveTo(24, 42);
  arrow.lineTo(15, 32);
  arrow.lineTo(20, 32);
  arrow.lineTo(20, 27);
  arrow.lineTo(28, 27);
  arrow.lineTo(28, 32);
  arrow.lineTo(33, 32);
  arrow.closeSubpath();
  painter.drawPath(arrow);
  return pixmap;
}
