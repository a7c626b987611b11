// The two home banners (1920 × 1387 at 3x): a yellow poster with a framed
// portrait and the app's promise, and a blue one with a row of photo sizes.
#include "tools/artwork/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>

namespace {
constexpr double kWidth = 640, kHeight = 1387.0 / 3;

// Paints from back to front, with the figure measured in fractions of the frame's width. The white
// border reaches 8 points beyond the frame on each side, so callers have to leave room for it.
void portrait(QPainter& p, const QRectF& frame, const QColor& backdrop) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(frame.adjusted(-8, -8, 8, 8), 10, 10);
  p.setBrush(backdrop);
  p.drawRect(frame);
  const QPointF c = frame.center();
  const double w = frame.width();
  QPainterPath body;
  body.moveTo(frame.left() + w * 0.12, frame.bottom());
  body.cubicTo(frame.left() + w * 0.15, c.y() + w * 0.25, c.x() - w * 0.2, c.y() + w * 0.15, c.x(), c.y() + w * 0.15);
  body.cubicTo(c.x() + w * 0.2, c.y() + w * 0.15, frame.right() - w * 0.15, c.y() + w * 0.25, frame.right() - w * 0.12,
               frame.bottom());
  body.closeSubpath();
  p.setBrush(QColor(0x3A, 0x3F, 0x4A));
  p.drawPath(body);
  p.setBrush(QColor(0xF3, 0xC9, 0xA5));
  p.drawEllipse(QPointF(c.x(), c.y() - w * 0.12), w * 0.22, w * 0.27);
  p.setBrush(QColor(0x2B, 0x22, 0x1E));
  // Half a turn from three o'clock fills the upper half of the box, giving hair with a flat lower
  // edge 0.24 of the width above the centre. It comes after the face because it covers the top of
  // it.
  p.drawChord(QRectF(c.x() - w * 0.24, c.y() - w * 0.44, w * 0.48, w * 0.4), 0, 180 * 16);
}

// Only the box's left, top and width are used. The two lines have fixed heights and end 106 points
// below the top, whatever the box's height is.
void headline(QPainter& p, const QRectF& box, const QString& big, const QString& small, const QColor& colour) {
  QFont f("Noto Sans CJK SC");
  f.setPixelSize(44);
  f.setBold(true);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(QRectF(box.left(), box.top(), box.width(), 60), Qt::AlignLeft | Qt::AlignVCenter, big);
  f.setPixelSize(22);
  f.setBold(false);
  // The painter keeps its own copy of the font, so the changed size and weight need setting again.
  p.setFont(f);
  p.drawText(QRectF(box.left(), box.top() + 70, box.width(), 36), Qt::AlignLeft | Qt::AlignVCenter, small);
}
}  // namespace

ARTWORK(banner1, "banner1", kWidth, kHeight) {
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, artwork::kTheme);
  g.setColorAt(1, QColor(0xFF, 0xF1, 0xB8));
  p.fillRect(QRectF(QPointF(0, 0), size), g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 90));
  p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.2), 120, 120);
  headline(p, QRectF(40, 90, 340, 120), "证件照 一拍即得", "一寸 · 二寸 · 签证 · 考试报名", artwork::kDarkText);
  portrait(p, QRectF(430, 70, 150, 200), QColor(0x43, 0x8E, 0xDB));
}

ARTWORK(banner2, "banner2", kWidth, kHeight) {
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, QColor(0x43, 0x8E, 0xDB));
  g.setColorAt(1, QColor(0x9C, 0xD3, 0xF7));
  p.fillRect(QRectF(QPointF(0, 0), size), g);
  headline(p, QRectF(40, 60, 560, 120), "换底色 改尺寸", "白底 · 蓝底 · 红底，一键更换", Qt::white);
  const QColor backs[] = {Qt::white, QColor(0x43, 0x8E, 0xDB), QColor(0xD9, 0x3A, 0x3A)};
  // The frames start at x = 70, 250 and 430; with their borders they stand 59 points apart, and
  // the last ends at 543 of 640.
  for (int i = 0; i < 3; ++i) portrait(p, QRectF(70 + i * 180, 210, 105, 140), backs[i]);
}
