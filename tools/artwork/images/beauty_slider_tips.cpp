// The slider's tip bubble: a round head with a point towards the thumb; the
// value is written on it in white.
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

ARTWORK(beauty_slider_tips, "beauty_slider_tips", 33, 42) {
  const double cx = size.width() / 2, r = size.width() / 2 - 1;
  QPainterPath pin;
  pin.addEllipse(QPointF(cx, r + 1), r, r);
  QPainterPath point;
  point.moveTo(cx - 8, r + 10);
  point.quadTo(cx - 2, size.height() - 5, cx, size.height() - 1);
  point.quadTo(cx + 2, size.height() - 5, cx + 8, r + 10);
  point.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3A, 0x3A, 0x3A, 235));
  p.drawPath(pin.united(point).simplified());
}
