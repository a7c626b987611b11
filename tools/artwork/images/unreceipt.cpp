// The shooting guide of the tips sheet: a person before a plain wall (a
// check), then the usual faults (a tilted head, a shadowed side, a busy
// background), each with a cross.
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

namespace {
void person(QPainter& p, const QSizeF& size, qreal dx, qreal tiltDegrees) {
  const qreal w = size.width(), h = size.height();
  const QPointF neck(w / 2 + dx, h * 0.66);
  // Shoulders and shirt.
  QPainterPath body;
  body.moveTo(neck.x() - 120, h);
  body.cubicTo(neck.x() - 118, h * 0.78, neck.x() - 60, h * 0.72, neck.x() - 22, h * 0.70);
  body.lineTo(neck.x() + 22, h * 0.70);
  body.cubicTo(neck.x() + 60, h * 0.72, neck.x() + 118, h * 0.78, neck.x() + 120, h);
  body.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3A, 0x4A, 0x5E));
  p.drawPath(body);
  p.setBrush(QColor(0xF2, 0xC9, 0xA8));
  p.drawRect(QRectF(neck.x() - 17, h * 0.58, 34, h * 0.13));
  // The head, turned about the neck for a tilt.
  p.save();
  p.translate(neck);
  p.rotate(tiltDegrees);
  p.setBrush(QColor(0xF5, 0xD0, 0xB0));
  p.drawEllipse(QPointF(0, -h * 0.26), 50, 62);
  p.setBrush(QColor(0x2B, 0x22, 0x1E));
  QPainterPath hair;
  hair.moveTo(-52, -h * 0.25);
  hair.cubicTo(-56, -h * 0.50, 56, -h * 0.50, 52, -h * 0.25);
  hair.cubicTo(40, -h * 0.36, -40, -h * 0.36, -52, -h * 0.25);
  p.drawPath(hair);
  p.drawEllipse(QPointF(-18, -h * 0.27), 4.5, 4.5);
  p.drawEllipse(QPointF(18, -h * 0.27), 4.5, 4.5);
  p.setPen(QPen(QColor(0xB0, 0x5A, 0x4A), 3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(-14, -h * 0.23, 28, 14), 200 * 16, 140 * 16);
  p.restore();
}

void badge(QPainter& p, const QSizeF& size, bool good) {
  const QPointF c(size.width() - 44, 44);
  p.setPen(Qt::NoPen);
  p.setBrush(good ? QColor(0x2E, 0xB8, 0x5C) : QColor(0xE5, 0x3E, 0x3E));
  p.drawEllipse(c, 28, 28);
  p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (good) {
    QPainterPath tick;
    tick.moveTo(c + QPointF(-13, 1));
    tick.lineTo(c + QPointF(-3, 11));
    tick.lineTo(c + QPointF(14, -10));
    p.drawPath(tick);
  } else {
    p.drawLine(c + QPointF(-11, -11), c + QPointF(11, 11));
    p.drawLine(c + QPointF(11, -11), c + QPointF(-11, 11));
  }
}
}  // namespace

ARTWORK_ANIMATION(unreceipt, "unreceipt.gif", 375, 340, 4, 120) {
  const QRectF all(QPointF(0, 0), size);
  const QColor wall(0xDC, 0xEB, 0xF7);
  p.fillRect(all, wall);
  switch (frame) {
    case 0:  // centred, upright, plain wall: right
      person(p, size, 0, 0);
      break;
    case 1:  // the head tilted
      person(p, size, 0, 14);
      break;
    case 2:  // one side in shadow
      person(p, size, 0, 0);
      p.fillRect(QRectF(size.width() / 2, 0, size.width() / 2, size.height()), QColor(0, 0, 0, 90));
      break;
    default:  // a busy background
      for (int i = 0; i < 8; ++i)
        p.fillRect(QRectF(i * size.width() / 8, 0, size.width() / 16, size.height()),
                   i % 2 ? QColor(0xE8, 0x9B, 0x3C) : QColor(0x5B, 0x8C, 0x3A));
      person(p, size, 0, 0);
      break;
  }
  badge(p, size, frame == 0);
}
