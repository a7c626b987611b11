// The raised centre button of the tab bar: a yellow disc with a camera.
#include "tools/artwork/Artwork.h"

#include <QPainterPath>
#include <QRadialGradient>

ARTWORK(post_normal, "post_normal", 60, 60) {
  const QPointF c(size.width() / 2, size.height() / 2);
  // A soft shadow under the disc.
  QRadialGradient shadow(c + QPointF(0, 2), 30);
  shadow.setColorAt(0.80, QColor(0, 0, 0, 40));
  shadow.setColorAt(1.00, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(c + QPointF(0, 2), 30, 30);

  QLinearGradient disc(0, 2, 0, 58);
  disc.setColorAt(0, QColor(0xFF, 0xE3, 0x6E));
  disc.setColorAt(0.55, artwork::kTheme);
  disc.setColorAt(1, artwork::kHighlight);
  p.setBrush(disc);
  p.setPen(QPen(QColor(255, 255, 255), 2));
  p.drawEllipse(c, 26, 26);

  // The camera: body with a viewfinder hump, a lens and a flash dot.
  const QColor ink = artwork::kDarkText;
  QPainterPath body;
  body.addRoundedRect(QRectF(c.x() - 13, c.y() - 7, 26, 18), 4, 4);
  body.addRoundedRect(QRectF(c.x() - 5.5, c.y() - 11, 11, 6), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPath(body.simplified());
  p.setBrush(artwork::kTheme);
  p.drawEllipse(QPointF(c.x(), c.y() + 2), 6.2, 6.2);
  p.setBrush(ink);
  p.drawEllipse(QPointF(c.x(), c.y() + 2), 3.6, 3.6);
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(QPointF(c.x() + 9, c.y() - 3.5), 1.3, 1.3);
}
