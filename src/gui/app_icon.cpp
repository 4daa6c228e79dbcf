/*
 * Paints the icon at a given pixel size, with all shapes placed as fractions of that size. For a
 * state icon, BadgeOf picks the colours, DrawAppIcon paints the base with the matching lights, and
 * DrawStateIcon lays a badge and its mark on top. The greying of the stopped look has to come
 * before the badge, which would otherwise lose its own colours.
 */
#include "gui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace runner {

QImage DrawAppIcon(int size, QRgb light) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels; without this the corners outside the rounded square
  // would show them.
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
    // The bars start at 0.20, 0.42 and 0.64 of the height and are 0.16 high, which leaves gaps of
    // 0.06 and ends the stack at 0.80, centred in the icon.
    const QRectF bar(s * 0.2, s * (0.2 + i * 0.22), s * 0.6, s * 0.16);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(bar, s * 0.04, s * 0.04);
    painter.setBrush(QColor::fromRgb(light));
    painter.drawEllipse(QPointF(bar.right() - s * 0.1, bar.center().y()), s * 0.04, s * 0.04);
  }
  painter.end();
  return image;
}

namespace {

struct Badge {
  QColor fill;
  QColor mark;
  QRgb light;  // the servers' lights under it
};

Badge BadgeOf(IconLook look) {
  switch (look) {
    case IconLook::Stopped:
      return {QColor(0x5f, 0x63, 0x68), Qt::white, 0xff9a9a9a};
    case IconLook::Changing:
      return {QColor(0x1e, 0x88, 0xe5), Qt::white, 0xff9a9a9a};
    case IconLook::Running:
      return {QColor(0x1f, 0x9d, 0x45), Qt::white, kRunningLight};
    case IconLook::Partial:
      return {QColor(0xf5, 0xa6, 0x23), QColor(0x3a, 0x26, 0x00), 0xfff0a020};
  }
  // Reached only for a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new look has no colours here.
  return {Qt::black, Qt::white, kRunningLight};
}

}  // namespace

QImage DrawStateIcon(int size, IconLook look) {
  const Badge badge = BadgeOf(look);
  QImage image = DrawAppIcon(size, badge.light);
  if (look == IconLook::Stopped) {
    // Stopped is also greyed as a whole: the blue of the running icon goes.
    for (int y = 0; y < image.height(); ++y) {
      // The format stores each pixel as 32 bits, so a row can be read and written as QRgb values.
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(line[x]);  // premultiplied: stays within the alpha
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
      }
    }
  }
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const qreal d = s * 0.64;
  // Flush with the lower right corner: at 16 pixels the circle is 10.24 wide and starts at 5.76.
  const QRectF circle(s - d, s - d, d, d);
  // A dark ring keeps the badge apart from the icon beneath it.
  painter.setPen(QPen(QColor(0, 0, 0, 170), std::max<qreal>(1.0, s / 24)));
  painter.setBrush(badge.fill);
  // A pen straddles its outline. Moving the edge in by half a pixel keeps a ring one pixel wide,
  // its width up to size 24, inside the image.
  painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  // The mark, in the badge's own coordinates: 0..1 across the circle.
  painter.translate(circle.topLeft());
  painter.scale(d, d);
  painter.setPen(Qt::NoPen);
  painter.setBrush(badge.mark);
  switch (look) {
    case IconLook::Stopped:
      painter.drawRect(QRectF(0.3, 0.3, 0.4, 0.4));
      break;
    case IconLook::Changing: {
      QPolygonF hourglass;
      // The path passes through the centre twice, which makes two triangles meeting at their tips.
      hourglass << QPointF(0.28, 0.24) << QPointF(0.72, 0.24) << QPointF(0.5, 0.5) << QPointF(0.72, 0.76)
                << QPointF(0.28, 0.76) << QPointF(0.5, 0.5);
      painter.drawPolygon(hourglass);
      break;
    }
    case IconLook::Running: {
      // Pen widths are scaled like the coordinates: 0.15 of the badge is about 1.5 pixels in the
      // 16-pixel icon.
      QPen tick(badge.mark, 0.15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(tick);
      painter.setBrush(Qt::NoBrush);
      QPolygonF mark;
      mark << QPointF(0.26, 0.52) << QPointF(0.44, 0.7) << QPointF(0.75, 0.32);
      painter.drawPolyline(mark);
      break;
    }
    case IconLook::Partial:
      painter.drawRoundedRect(QRectF(0.41, 0.18, 0.18, 0.42), 0.06, 0.06);
      painter.drawEllipse(QRectF(0.405, 0.66, 0.19, 0.19));
      break;
  }
  painter.end();
  return image;
}

}  // namespace runner
