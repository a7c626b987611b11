// The camera screen's pictures: the guide over the preview and the icons of
// its buttons (drawn in one ink: the buttons tint them).
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

namespace {
// A head-and-shoulders outline centred in the area, dashed white.
void portraitGuide(QPainter& p, const QSizeF& size) {
  const qreal w = size.width(), h = size.height();
  const QPointF head(w / 2, h * 0.40);
  // The head's width follows the image's width and its height the image's height, so the taller
  // guide gets a longer head: at 375 × 493 the radii are 82.5 and 93.7, at 375 × 580 they are 82.5
  // and 110.2.
  const qreal rx = w * 0.22, ry = h * 0.19;
  QPen pen(QColor(255, 255, 255, 210), 2);
  // Dash lengths count in pen widths: with a 2-point pen, 5 and 4 mean 10 points drawn and 8
  // skipped.
  pen.setDashPattern({5, 4});
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(head, rx, ry);
  QPainterPath shoulders;
  // The neck starts just above the bottom of the head ellipse, at about y = 289 in the 493-point
  // guide.
  const qreal neckY = head.y() + ry * 0.98;
  shoulders.moveTo(w * 0.04, h);
  shoulders.cubicTo(w * 0.06, neckY + h * 0.10, w * 0.30, neckY + h * 0.04, w / 2 - rx * 0.45, neckY);
  // A new subpath begins here, so the left and right shoulders are not joined by a line across the
  // neck.
  shoulders.moveTo(w / 2 + rx * 0.45, neckY);
  shoulders.cubicTo(w * 0.70, neckY + h * 0.04, w * 0.94, neckY + h * 0.10, w * 0.96, h);
  p.drawPath(shoulders);
  // The eye line.
  QPen eye(QColor(255, 255, 255, 120), 1);
  eye.setDashPattern({3, 5});
  p.setPen(eye);
  p.drawLine(QPointF(head.x() - rx, head.y() - ry * 0.1), QPointF(head.x() + rx, head.y() - ry * 0.1));
}

// Returns the outline in fractions of the given box, leaving the fill to the caller; a narrower
// box squeezes the bolt.
QPainterPath bolt(const QSizeF& s) {
  const qreal w = s.width(), h = s.height();
  QPainterPath b;
  b.moveTo(w * 0.58, h * 0.06);
  b.lineTo(w * 0.22, h * 0.56);
  b.lineTo(w * 0.47, h * 0.56);
  b.lineTo(w * 0.40, h * 0.94);
  b.lineTo(w * 0.78, h * 0.42);
  b.lineTo(w * 0.53, h * 0.42);
  b.closeSubpath();
  return b;
}
}  // namespace

ARTWORK(camera_guide, "辅助线", 375, 493) { portraitGuide(p, size); }
ARTWORK(camera_guide_x, "辅助线X", 375, 580) { portraitGuide(p, size); }

ARTWORK(flash_on, "闪光灯", 24, 24) {
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  p.drawPath(bolt(size));
}

ARTWORK(flash_off, "闪光灯关闭", 24, 24) {
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  p.drawPath(bolt(size));
  // The slash, with a cut beside it so it reads over the bolt.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  // Clear mode erases whatever the colour is. The cut is 4.2 wide and the slash drawn over it 1.8,
  // which leaves 1.2 points transparent on each side.
  p.setPen(QPen(Qt::black, 4.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(4, 3), QPointF(21, 21));
  // Without going back to normal painting, the slash itself would erase as well.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setPen(QPen(artwork::kDarkText, 1.8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(4, 3), QPointF(21, 21));
}

ARTWORK(flash_auto, "闪光灯自动", 24, 24) {
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  // A box 20 wide instead of 24 moves the bolt's right tip from x = 18.7 to 15.6 and makes room
  // for the letter.
  p.drawPath(bolt(QSizeF(20, 24)));
  // A small "A" at the lower right.
  QPainterPath a;
  a.moveTo(15.5, 22);
  a.lineTo(18.5, 13);
  a.lineTo(21.5, 22);
  p.setPen(QPen(artwork::kDarkText, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(a);
  // At y = 19 the legs of the letter are at x = 16.5 and 20.5, so the bar ends just inside them.
  p.drawLine(QPointF(16.6, 19), QPointF(20.4, 19));
}

ARTWORK(question, "问号", 24, 24) {
  p.setPen(QPen(artwork::kDarkText, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
  QPainterPath q;
  q.moveTo(9, 9.5);
  q.cubicTo(9, 6.8, 15, 6.8, 15, 9.6);
  q.cubicTo(15, 11.8, 12, 11.8, 12, 14.2);
  p.setPen(QPen(artwork::kDarkText, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(q);
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  p.drawEllipse(QPointF(12, 17.3), 1.3, 1.3);
}

ARTWORK(switch_camera, "镜头切换", 32, 32) {
  QPainterPath body;
  body.addRoundedRect(QRectF(3, 9, 26, 18), 4, 4);
  body.addRoundedRect(QRectF(11, 5.5, 10, 5), 1.5, 1.5);
  p.setPen(QPen(artwork::kDarkText, 2));
  p.setBrush(Qt::NoBrush);
  // Merging the two overlapping rectangles removes the edges inside the body, which the pen would
  // otherwise stroke.
  p.drawPath(body.simplified());
  // Two arrows turning round the lens.
  p.drawArc(QRectF(10, 12, 12, 12), 30 * 16, 150 * 16);
  // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arcs cover 30
  // to 180 and 210 to 360 degrees, and the arrowheads sit near the two gaps.
  p.drawArc(QRectF(10, 12, 12, 12), 210 * 16, 150 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  p.drawPolygon(QPolygonF({QPointF(20.5, 11.5), QPointF(23.5, 15.5), QPointF(18.5, 16)}));
  p.drawPolygon(QPolygonF({QPointF(11.5, 24.5), QPointF(8.5, 20.5), QPointF(13.5, 20)}));
}

ARTWORK(album, "相册", 32, 32) {
  p.setPen(QPen(artwork::kDarkText, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(4, 6, 24, 20), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  p.drawEllipse(QPointF(11, 12.5), 2.4, 2.4);
  QPainterPath hills;
  // The hills span x = 5 to 27 and end at y = 25, exactly the inner edge of the frame's 2-point
  // stroke.
  hills.moveTo(5, 25);
  hills.lineTo(13, 16.5);
  hills.lineTo(18, 21);
  hills.lineTo(21.5, 17.5);
  hills.lineTo(27, 25);
  hills.closeSubpath();
  p.drawPath(hills);
}

ARTWORK(shutter, "拍照", 66, 66) {
  p.setPen(QPen(artwork::kDarkText, 4));
  p.setBrush(Qt::NoBrush);
  // The 4-point stroke covers radii 28 to 32, inside the image's 33 and 5 points clear of the
  // disc.
  p.drawEllipse(QPointF(33, 33), 30, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  p.drawEllipse(QPointF(33, 33), 23, 23);
}
