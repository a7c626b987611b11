// Pictures of the tool screens: the checkerboard of "no background", the
// "none" and add-photo icons, and the guide over the pre-edit frame.
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

ARTWORK(checkerboard, "棋盘", 360, 780) {
  const qreal cell = 12;
  p.fillRect(QRectF(QPointF(0, 0), size), QColor(255, 255, 255));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xDD, 0xDD, 0xDD));
  // Squares whose column and row add up to an even number keep the white laid down above: (0, 0)
  // stays white, (1, 0) and (0, 1) turn grey. At 360 × 780 this gives 30 columns by 65 rows, with
  // no square cut off.
  for (int y = 0; y * cell < size.height(); ++y)
    for (int x = 0; x * cell < size.width(); ++x)
      if ((x + y) % 2) p.drawRect(QRectF(x * cell, y * cell, cell, cell));
}

ARTWORK(none_icon, "无", 24, 24) {
  p.setPen(QPen(artwork::kDarkText, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 9, 9);
  // The slash reaches 6.4 points from the centre on both axes, 6.4 × √2 ≈ 9.05, so its ends meet
  // the ring.
  p.drawLine(QPointF(5.6, 18.4), QPointF(18.4, 5.6));
}

ARTWORK(pick_photo, "选择照片", 72, 72) {
  QPen dash(artwork::kDarkText, 2.5);
  // Dash lengths count in pen widths: at 2.5 points the dashes are 7.5 long and the gaps 5.
  dash.setDashPattern({3, 2});
  p.setPen(dash);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(4, 4, 64, 64), 12, 12);
  p.setPen(QPen(artwork::kDarkText, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(36, 22), QPointF(36, 50));
  p.drawLine(QPointF(22, 36), QPointF(50, 36));
}

// For a frame of 300 × 400 pt: the guide reaches 12 pt past it on each side.
ARTWORK(preview_guide, "预览辅助线", 324, 424) {
  const qreal w = size.width(), h = size.height();
  QPen pen(QColor(255, 255, 255, 200), 1.5);
  pen.setDashPattern({4, 4});
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF head(w / 2, h * 0.38);
  const qreal rx = w * 0.24, ry = h * 0.20;
  p.drawEllipse(head, rx, ry);
  QPainterPath shoulders;
  // The chin's height, 0.38 h + 0.20 h = 0.58 h, about 246 of 424 points.
  const qreal neckY = head.y() + ry;
  shoulders.moveTo(w * 0.06, h - 12);
  shoulders.cubicTo(w * 0.08, neckY + h * 0.12, w * 0.30, neckY + h * 0.05, w / 2 - rx * 0.4, neckY);
  // A second subpath, so no stroke joins the shoulders; the neck stays open for 0.8 rx, about 62
  // points.
  shoulders.moveTo(w / 2 + rx * 0.4, neckY);
  shoulders.cubicTo(w * 0.70, neckY + h * 0.05, w * 0.92, neckY + h * 0.12, w * 0.94, h - 12);
  p.drawPath(shoulders);
  // Top of the head and chin lines.
  QPen line(QColor(0xF9, 0xD4, 0x36, 200), 1);
  p.setPen(line);
  p.drawLine(QPointF(w * 0.30, head.y() - ry), QPointF(w * 0.70, head.y() - ry));
  p.drawLine(QPointF(w * 0.30, head.y() + ry), QPointF(w * 0.70, head.y() + ry));
}

ARTWORK(palette_add, "hvpalette_color_add", 16, 16) {
  p.setPen(QPen(QColor(45, 45, 45), 1.8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8, 3), QPointF(8, 13));
  p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

ARTWORK(palette_chosen, "hvpalette_color_choosed", 24, 24) {
  QPainterPath tick;
  tick.moveTo(6, 12.5);
  tick.lineTo(10.5, 17);
  tick.lineTo(18.5, 7.5);
  p.setBrush(Qt::NoBrush);
  // The wider translucent black goes first and shows 0.8 points on either side of the white, which
  // keeps the tick readable on a pale colour. In the other order it would darken the white.
  p.setPen(QPen(QColor(0, 0, 0, 70), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  p.setPen(QPen(QColor(255, 255, 255), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}
