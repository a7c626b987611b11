// The two tabs of the tab bar: a house and a person, outlined when the tab
// is not selected and filled in the theme yellow when it is.
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

namespace {
QPainterPath house() {
  QPainterPath path;
  path.moveTo(12, 3);
  path.lineTo(21, 11);
  path.lineTo(19, 11);
  path.lineTo(19, 21);
  path.lineTo(5, 21);
  path.lineTo(5, 11);
  path.lineTo(3, 11);
  path.closeSubpath();
  return path;
}

QPainterPath person() {
  QPainterPath path;
  path.addEllipse(QPointF(12, 8), 4.5, 4.5);
  path.moveTo(3.5, 21);
  path.cubicTo(4, 15, 8, 14, 12, 14);
  path.cubicTo(16, 14, 20, 15, 20.5, 21);
  path.closeSubpath();
  return path;
}

void outlined(QPainter& p, const QPainterPath& path) {
  p.setPen(QPen(artwork::kDarkText, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void filled(QPainter& p, const QPainterPath& path) {
  p.setPen(QPen(artwork::kDarkText, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(artwork::kTheme);
  p.drawPath(path);
}
}  // namespace

ARTWORK(home_normal, "home_normal", 24, 24) { outlined(p, house()); }
ARTWORK(home_highlight, "home_highlight", 24, 24) {
  filled(p, house());
  p.fillRect(QRectF(10, 15, 4, 6), artwork::kDarkText);
}
ARTWORK(account_normal, "account_normal", 24, 24) { outlined(p, person()); }
ARTWORK(account_highlight, "account_highlight", 24, 24) { filled(p, person()); }
