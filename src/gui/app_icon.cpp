/*
 * Paints a blue rounded tile with three white bars, measuring everything as a fraction of the edge
 * length so that one drawing serves every size.
 */
#include "gui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>

namespace runner {

QImage DrawAppIcon(int size, QRgb light) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before painting.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  QLinearGradient gradient(0, 0, 0, s);
  gradient.setColorAt(0, QColor(0x2b, 0x7c, 0xd3));
  gradient.setColorAt(1, QColor(0x17, 0x47, 0x84));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(QRectF(0, 0, s, s).adjusted(s * 0.03, s * 0.03, -s * 0.03, -s * 0.03), s * 0.18,
                          s * 0.18);
  // A stack of three servers, each with its running light.
  for (int i = 0; i < 3; ++i) {
    // The bars start at 0.20, 0.42 and 0.64 of the height; the last ends at 0.80, leaving equal
    // space above and below.
    const QRectF bar(s * 0.2, s * (0.2 + i * 0.22), s * 0.6, s * 0.16);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(bar, s * 0.04, s * 0.04);
    painter.setBrush(QColor::fromRgb(light));
    painter.drawEllipse(QPointF(bar.right() - s * 0.1, bar.center().y()), s * 0.04, s * 0.04);
  }
  painter.end();
  return image;
}

}  // namespace runner
