// The tab bar's strip: white from 10 points down, with an arch rising behind
// the centre button and a soft shadow along the top. The bar stretches it
// below its top 20 points and across its whole width.
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

ARTWORK(tabBar_background, "tabBar_background", 375, 40) {
  const double top = 10;  // where the bar itself begins
  QPainterPath strip;
  strip.addRect(QRectF(0, top, size.width(), size.height() - top));
  QPainterPath arch;
  arch.addEllipse(QPointF(size.width() / 2, 33), 33, 33);
  QPainterPath shape = strip.united(arch).simplified();

  p.setBrush(Qt::NoBrush);
  for (int i = 4; i >= 1; --i) {
    p.setPen(QPen(QColor(0, 0, 0, 10), i * 1.5));
    p.drawPath(shape);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255));
  p.drawPath(shape);
}
