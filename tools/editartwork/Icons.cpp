// The edit screen's line icons (main bar, beauty and paint tools, compare,
// cancel, collapse) and the three makeup suit cards.
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

namespace {

void pen(QPainter& p, double width = 1.8, const QColor& colour = artwork::kDarkText) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
}

// Scales a drawing on a 24-point grid to the image.
void grid(QPainter& p, const QSizeF& size) { p.scale(size.width() / 24, size.height() / 24); }

// A face outline with two eyes, on the 24 grid.
void face(QPainter& p) {
  p.drawEllipse(QPointF(12, 12.5), 7.5, 8.5);
  p.drawPoint(QPointF(9.2, 11));
  p.drawPoint(QPointF(14.8, 11));
}

void sparkle(QPainter& p, QPointF c, double r) {
  QPainterPath s;
  s.moveTo(c.x(), c.y() - r);
  s.quadTo(c.x(), c.y(), c.x() + r, c.y());
  s.quadTo(c.x(), c.y(), c.x(), c.y() + r);
  s.quadTo(c.x(), c.y(), c.x() - r, c.y());
  s.quadTo(c.x(), c.y(), c.x(), c.y() - r);
  p.save();
  p.setBrush(artwork::kTheme);
  p.setPen(Qt::NoPen);
  p.drawPath(s);
  p.restore();
}

void brush(QPainter& p) {
  // Handle, ferrule and bristles, slanting up to the right.
  QPainterPath handle;
  handle.moveTo(20.5, 3.5);
  handle.lineTo(12.5, 11.5);
  p.drawPath(handle);
  QPainterPath tip;
  tip.moveTo(12.5, 11.5);
  tip.lineTo(9.5, 14.5);
  tip.cubicTo(6, 15, 5, 18, 3.5, 20.5);
  tip.cubicTo(6, 19.5, 9, 19, 9.5, 14.5);
  p.drawPath(tip);
}

}  // namespace

// ---- main bar (25 × 25) ----

ARTWORK(edit_beauty, "美颜", 25, 25) {
  grid(p, size);
  pen(p);
  face(p);
  QPainterPath smile;
  smile.moveTo(9, 15.5);
  smile.quadTo(12, 18, 15, 15.5);
  p.drawPath(smile);
  sparkle(p, QPointF(20, 4.5), 3.5);
}

ARTWORK(edit_makeup, "美妆", 25, 25) {
  grid(p, size);
  pen(p);
  // A lipstick: the case, the collar and the slanted bullet.
  p.drawRoundedRect(QRectF(8, 13, 8, 8.5), 1, 1);
  p.drawRect(QRectF(9, 10, 6, 3));
  QPainterPath bullet;
  bullet.moveTo(9.5, 10);
  bullet.lineTo(9.5, 5.5);
  bullet.lineTo(14.5, 3);
  bullet.lineTo(14.5, 10);
  p.save();
  p.setBrush(QColor(0xD6, 0x3A, 0x5A));
  p.drawPath(bullet);
  p.restore();
}

ARTWORK(edit_bgcolor, "背景色", 25, 25) {
  grid(p, size);
  pen(p);
  // Three overlapping swatches.
  const QColor colours[] = {QColor(0x43, 0x8E, 0xDB), QColor(0xFF, 0xFF, 0xFF), QColor(0xAB, 0x02, 0x0B)};
  for (int i = 0; i < 3; ++i) {
    p.save();
    p.setBrush(colours[i]);
    p.drawRoundedRect(QRectF(3 + i * 5, 4 + i * 3.5, 9, 12), 1.5, 1.5);
    p.restore();
  }
}

ARTWORK(edit_clothing, "服装", 25, 25) {
  grid(p, size);
  pen(p);
  QPainterPath shirt;
  shirt.moveTo(8.5, 3.5);
  shirt.lineTo(2.5, 7);
  shirt.lineTo(4.5, 11.5);
  shirt.lineTo(6.5, 10.5);
  shirt.lineTo(6.5, 20.5);
  shirt.lineTo(17.5, 20.5);
  shirt.lineTo(17.5, 10.5);
  shirt.lineTo(19.5, 11.5);
  shirt.lineTo(21.5, 7);
  shirt.lineTo(15.5, 3.5);
  shirt.quadTo(12, 7.5, 8.5, 3.5);
  p.drawPath(shirt);
  // The tie.
  QPainterPath tie;
  tie.moveTo(12, 6.5);
  tie.lineTo(13.2, 8);
  tie.lineTo(12.6, 15);
  tie.lineTo(12, 16.2);
  tie.lineTo(11.4, 15);
  tie.lineTo(10.8, 8);
  tie.closeSubpath();
  p.save();
  p.setBrush(artwork::kTheme);
  p.drawPath(tie);
  p.restore();
}

ARTWORK(edit_repair, "涂抹修复", 25, 25) {
  grid(p, size);
  pen(p);
  brush(p);
  sparkle(p, QPointF(6, 5.5), 3.5);
}

// ---- beauty panel (45 × 45: 0.6 of a fifth of the screen) ----

ARTWORK(edit_white, "美白", 45, 45) {
  grid(p, size);
  pen(p, 1.5);
  // A sun: the disc and eight rays.
  p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
  for (int i = 0; i < 8; ++i) {
    p.save();
    p.translate(12, 12);
    p.rotate(i * 45);
    p.drawLine(QPointF(0, -7.5), QPointF(0, -10));
    p.restore();
  }
}

ARTWORK(edit_smooth, "磨皮", 45, 45) {
  grid(p, size);
  pen(p, 1.5);
  // A drop of lotion with a highlight.
  QPainterPath drop;
  drop.moveTo(12, 3);
  drop.cubicTo(16, 9, 19, 12, 19, 15);
  drop.cubicTo(19, 19, 15.8, 21.5, 12, 21.5);
  drop.cubicTo(8.2, 21.5, 5, 19, 5, 15);
  drop.cubicTo(5, 12, 8, 9, 12, 3);
  p.drawPath(drop);
  QPainterPath shine;
  shine.moveTo(8.5, 15);
  shine.quadTo(8.5, 18, 11, 18.5);
  p.drawPath(shine);
}

ARTWORK(edit_thin, "瘦脸", 45, 45) {
  grid(p, size);
  pen(p, 1.5);
  // A narrow face between two inward arrows.
  p.drawEllipse(QPointF(12, 12), 5, 8);
  for (int side : {-1, 1}) {
    const double x0 = 12 + side * 11, x1 = 12 + side * 7.5;
    p.drawLine(QPointF(x0, 12), QPointF(x1, 12));
    p.drawLine(QPointF(x1, 12), QPointF(x1 + side * 1.8, 10.2));
    p.drawLine(QPointF(x1, 12), QPointF(x1 + side * 1.8, 13.8));
  }
}

// ---- paint panel (25 × 25) ----

ARTWORK(edit_brush, "画笔", 25, 25) {
  grid(p, size);
  pen(p, 1.8);
  brush(p);
}

ARTWORK(edit_eraser, "橡皮擦", 25, 25) {
  grid(p, size);
  pen(p, 1.8);
  // A slanted eraser block with its sleeve, over a base line.
  QPainterPath block;
  block.moveTo(13.5, 3.5);
  block.lineTo(21, 11);
  block.lineTo(12, 20);
  block.lineTo(7.5, 20);
  block.lineTo(3.5, 16);
  block.closeSubpath();
  p.drawPath(block);
  p.drawLine(QPointF(8.5, 8.5), QPointF(16, 16));
  p.drawLine(QPointF(12, 20), QPointF(21, 20));
}

// ---- tool bar and panels ----

ARTWORK(edit_compare, "对比", 34, 34) {
  grid(p, size);
  pen(p, 1.5);
  // Two halves of a frame, the right one filled: before and after.
  p.drawRoundedRect(QRectF(4, 5, 16, 14), 2, 2);
  p.drawLine(QPointF(12, 3), QPointF(12, 21));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kDarkText);
  p.drawRoundedRect(QRectF(12, 5, 8, 14), 2, 2);
  p.drawRect(QRectF(12, 5, 4, 14));
  p.restore();
}

ARTWORK(edit_cancel, "取消", 30, 30) {
  grid(p, size);
  pen(p, 1.8);
  p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
  p.drawLine(QPointF(6, 18), QPointF(18, 6));
}

ARTWORK(edit_collapse, "收起", 40, 12) {
  // A wide, flat chevron pointing down.
  p.setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath v;
  v.moveTo(8, 3.5);
  v.lineTo(20, 8.5);
  v.lineTo(32, 3.5);
  p.drawPath(v);
}

// ---- makeup suits (162 : 204 cards) ----

namespace {
// A portrait card: hair, face, brows, eyes with shadow, blush and lips. Each
// card shows what its suit paints: its shadow's colour, its blush's colour and
// shape (a transparent brush paints none), its lip colour or the bare lip.
enum class Blush { Oval, Square };
void suitCard(QPainter& p, const QSizeF& size, const QColor& background, const QColor& shadow, const QColor& blush,
              Blush shape, const QColor& lips) {
  p.scale(size.width() / 162, size.height() / 204);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRect(QRectF(0, 0, 162, 204));
  p.setBrush(QColor(0x3A, 0x2A, 0x22));
  p.drawEllipse(QRectF(26, 22, 110, 150));
  p.drawRect(QRectF(26, 96, 110, 108));
  p.setBrush(QColor(0xF6, 0xD8, 0xC4));
  p.drawEllipse(QRectF(42, 44, 78, 104));
  p.drawRect(QRectF(68, 140, 26, 30));
  p.drawEllipse(QRectF(20, 164, 122, 80));
  // Eye shadow, then the eyes.
  p.setBrush(shadow);
  p.drawEllipse(QRectF(52, 82, 24, 13));
  p.drawEllipse(QRectF(86, 82, 24, 13));
  p.setBrush(QColor(0x2A, 0x1C, 0x16));
  p.drawEllipse(QRectF(58, 88, 12, 7));
  p.drawEllipse(QRectF(92, 88, 12, 7));
  p.setPen(QPen(QColor(0x4A, 0x32, 0x28), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(54, 76), QPointF(72, 73));
  p.drawLine(QPointF(90, 73), QPointF(108, 76));
  p.setPen(Qt::NoPen);
  p.setBrush(blush);
  for (const QRectF& cheek : {QRectF(48, 106, 20, 11), QRectF(94, 106, 20, 11)}) {
    if (shape == Blush::Square) {
      p.drawRect(cheek.adjusted(0, -2, 0, 2));
    } else {
      p.drawEllipse(cheek);
    }
  }
  p.setBrush(lips);
  QPainterPath mouth;
  mouth.moveTo(68, 126);
  mouth.quadTo(81, 119, 94, 126);
  mouth.quadTo(81, 137, 68, 126);
  p.drawPath(mouth);
}

const QColor kBareLips(0xD8, 0x8C, 0x84);
}  // namespace

// Suit 1: rose shadow, orange oval blush, red lips. Suit 2: peach shadow,
// pink square blush, bare lips. Suit 3: lilac shadow alone.
ARTWORK(edit_makeup1, "makeup1", 63, 79) {
  suitCard(p, size, QColor(0xFC, 0xEE, 0xE6), QColor(172, 96, 92, 150), QColor(255, 78, 0, 110), Blush::Oval,
           QColor(236, 36, 36));
}

ARTWORK(edit_makeup2, "makeup2", 63, 79) {
  suitCard(p, size, QColor(0xFC, 0xF0, 0xE4), QColor(230, 140, 90, 160), QColor(245, 81, 151, 130), Blush::Square,
           kBareLips);
}

ARTWORK(edit_makeup3, "makeup3", 63, 79) {
  suitCard(p, size, QColor(0xEF, 0xE8, 0xF6), QColor(160, 110, 175, 170), Qt::transparent, Blush::Oval, kBareLips);
}
