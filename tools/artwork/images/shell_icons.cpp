// Line icons of the shell screens: dark strokes on transparent (tools, rows,
// the save sheet's functions, arrows), drawn on a 24-point grid.
#include "tools/artwork/Artwork.h"

#include <QFont>
#include <QPainterPath>

namespace {
// Also clears the brush, so shapes drawn after it are outlines. Call it after a filled background,
// not before.
void pen(QPainter& p, double width = 1.8, const QColor& colour = artwork::kDarkText) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
}

// Scales a 24-point drawing to the image.
void grid(QPainter& p, const QSizeF& size) { p.scale(size.width() / 24, size.height() / 24); }

// Draws an arrow 7 wide and 14 high with its tip at y = 12. In both directions x is the left edge:
// with x = 8 the left-pointing tip is at 8, and with x = 9 the right-pointing one is at 16.
void chevron(QPainter& p, double x, bool right) {
  QPainterPath path;
  path.moveTo(x + (right ? 0 : 7), 5);
  path.lineTo(x + (right ? 7 : 0), 12);
  path.lineTo(x + (right ? 0 : 7), 19);
  p.drawPath(path);
}

// Uses 24-point coordinates and the caller's pen, so the pen must be set first, and an image of
// another size must be scaled first.
void photoFrame(QPainter& p) {
  p.drawRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
  QPainterPath hill;
  hill.moveTo(4, 18);
  hill.lineTo(10, 11);
  hill.lineTo(14, 15);
  hill.lineTo(16, 13);
  hill.lineTo(20, 17);
  p.drawPath(hill);
  p.drawEllipse(QPointF(16, 8.5), 1.6, 1.6);
}

// Shared by icons of 21, 24 and 40 points; as with photoFrame, the caller sets the scale and the
// pen.
void idCard(QPainter& p) {
  p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
  p.drawEllipse(QPointF(8, 10.5), 2.2, 2.2);
  p.drawLine(QPointF(5, 16), QPointF(11, 16));
  p.drawLine(QPointF(13.5, 9.5), QPointF(19, 9.5));
  p.drawLine(QPointF(13.5, 13), QPointF(19, 13));
}

// The text takes the pen's colour and is centred in the same rectangle that the HD and SD icons
// draw as their frame. The pixel size is cut to a whole number.
void letters(QPainter& p, const QString& text, double pixelSize) {
  QFont f("Noto Sans CJK SC");
  f.setPixelSize(int(pixelSize));
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(3, 4, 18, 16), Qt::AlignCenter, text);
}
}  // namespace

// Navigation and arrows.
ARTWORK(shell_back, "返回", 24, 24) {
  pen(p, 2);
  chevron(p, 8, false);
}
ARTWORK(shell_go, "前往", 12, 12) {
  grid(p, size);
  // The scale applies to the stroke too: 2.4 on the grid becomes 1.2 points in this 12-point
  // image.
  pen(p, 2.4, QColor(0xB0, 0xB0, 0xB0));
  chevron(p, 9, true);
}
ARTWORK(shell_more, "更多", 18, 18) {
  grid(p, size);
  pen(p, 2, QColor(0xB0, 0xB0, 0xB0));
  chevron(p, 9, true);
}
ARTWORK(shell_all, "全部", 16, 16) {
  grid(p, size);
  pen(p, 2, QColor(0x77, 0x77, 0x77));
  // The remainder picks the column and the quotient the row: i = 2 is column 0, row 1, at (4, 13).
  for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(4 + (i % 2) * 9, 4 + (i / 2) * 9, 7, 7), 1.5, 1.5);
}
ARTWORK(shell_search, "搜索", 24, 24) {
  pen(p, 2);
  p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
  // The circle's edge on the diagonal is at about 14.7, so the handle starts where the stroke
  // still covers the join.
  p.drawLine(QPointF(15, 15), QPointF(20, 20));
}
ARTWORK(shell_selected, "选中", 60, 60.0 * 0.6976744186046512) {
  // A check mark (drawn as a template: the album tints it).
  p.setPen(QPen(Qt::black, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  // The tick follows the image's height of about 41.9, running from (8, 21.8) through (24, 35.9)
  // to (54, 6). The 6-point margins leave room for half of the 7-point stroke.
  tick.moveTo(8, size.height() * 0.52);
  tick.lineTo(24, size.height() - 6);
  tick.lineTo(size.width() - 6, 6);
  p.drawPath(tick);
}

// The spec card's icon.
ARTWORK(shell_spec, "证件", 40, 40) {
  p.setPen(Qt::NoPen);
  p.setBrush(artwork::kTheme);
  p.drawRoundedRect(QRectF(0, 0, 40, 40), 9, 9);
  // The background above is in 40-point units; only from here on does the 24-point grid that
  // idCard expects apply. The 1.4 stroke comes out about 2.3 points wide.
  p.scale(40.0 / 24, 40.0 / 24);
  pen(p, 1.4);
  idCard(p);
}

// The home tools (drawn for a 21-point box).
ARTWORK(shell_all_sizes, "全部尺寸", 21, 21) {
  grid(p, size);
  pen(p);
  idCard(p);
}
ARTWORK(shell_gallery, "图库", 24, 24) {
  pen(p);
  photoFrame(p);
}
ARTWORK(shell_crop, "剪切", 24, 24) {
  pen(p);
  // The two corner pieces cross at (7, 7) and (17, 17) and enclose a 10-point square between them.
  p.drawPolyline(QPolygonF({QPointF(7, 2), QPointF(7, 17), QPointF(22, 17)}));
  p.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(17, 7), QPointF(17, 22)}));
}
ARTWORK(shell_size, "大小", 24, 24) {
  pen(p);
  p.drawRoundedRect(QRectF(3, 3, 18, 18), 2.5, 2.5);
  p.drawLine(QPointF(8, 16), QPointF(16, 8));
  p.drawPolyline(QPolygonF({QPointF(11, 8), QPointF(16, 8), QPointF(16, 13)}));
  p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(8, 16), QPointF(13, 16)}));
}
ARTWORK(shell_colour, "颜色", 24, 24) {
  pen(p);
  QPainterPath drop;
  drop.moveTo(12, 3);
  drop.cubicTo(16, 9, 19, 12, 19, 15);
  drop.cubicTo(19, 19, 15.5, 21, 12, 21);
  drop.cubicTo(8.5, 21, 5, 19, 5, 15);
  drop.cubicTo(5, 12, 8, 9, 12, 3);
  p.drawPath(drop);
  // A quarter turn from nine o'clock to six o'clock, which puts the highlight at the drop's lower
  // left.
  p.drawArc(QRectF(8, 12, 6, 6), 180 * 16, 90 * 16);
}

// The save sheet's functions.
ARTWORK(shell_hd, "高清", 24, 24) {
  pen(p);
  p.drawRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
  letters(p, "HD", 9);
}
ARTWORK(shell_sd, "标清", 24, 24) {
  pen(p);
  p.drawRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
  letters(p, "SD", 9);
}
ARTWORK(shell_typeset, "排版", 24, 24) {
  pen(p);
  p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2, 2);
  // Columns start every 3.8 points, at 5, 8.8, 12.6 and 16.4, so the last ends at 19.2, inside the
  // frame's right edge at 21.5.
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(5 + i * 3.8, 7, 2.8, 4));
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(5 + i * 3.8, 13, 2.8, 4));
}
ARTWORK(shell_share, "分享", 24, 24) {
  pen(p);
  // The box is left open between x = 8 and 16 at the top, where the arrow's shaft passes through.
  p.drawPolyline(QPolygonF({QPointF(8, 10), QPointF(5, 10), QPointF(5, 21), QPointF(19, 21), QPointF(19, 10),
                            QPointF(16, 10)}));
  p.drawLine(QPointF(12, 3), QPointF(12, 15));
  p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(12, 3), QPointF(16, 7)}));
}
ARTWORK(shell_home, "返回首页", 24, 24) {
  pen(p);
  p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(12, 3), QPointF(21, 11)}));
  // The walls begin just below the roof line, which is at about y = 8.8 there, so the strokes
  // meet.
  p.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(5.5, 21), QPointF(18.5, 21), QPointF(18.5, 9.5)}));
  p.drawRect(QRectF(10, 14, 4, 7));
}

// The profile rows (drawn as templates: the rows tint them yellow).
ARTWORK(shell_orders, "订单", 24, 24) {
  pen(p, 1.8, Qt::black);
  idCard(p);
}
ARTWORK(shell_tutorial, "教程", 24, 24) {
  pen(p, 1.8, Qt::black);
  p.drawRoundedRect(QRectF(2.5, 5, 15, 14), 2.5, 2.5);
  p.drawPolyline(QPolygonF({QPointF(17.5, 10), QPointF(21.5, 7), QPointF(21.5, 17), QPointF(17.5, 14)}));
  p.drawEllipse(QPointF(10, 12), 3, 3);
}
ARTWORK(shell_feedback, "吐槽", 24, 24) {
  pen(p, 1.8, Qt::black);
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
  // The tail is a subpath of its own and is left open: it starts and ends on the bubble's lower
  // edge at y = 17.
  bubble.moveTo(8, 17);
  bubble.lineTo(7, 21);
  bubble.lineTo(12, 17);
  p.drawPath(bubble);
  // A point takes the size and cap of the pen, so these are round dots 1.8 wide at x = 8, 12 and
  // 16.
  for (int i = 0; i < 3; ++i) p.drawPoint(QPointF(8 + i * 4, 10.5));
}
ARTWORK(shell_like, "点赞", 24, 24) {
  pen(p, 1.8, Qt::black);
  QPainterPath heart;
  heart.moveTo(12, 20);
  heart.cubicTo(4, 14, 2.5, 10.5, 3.5, 7.5);
  // The curves run from the bottom point up the left side to the notch at (12, 7.5), then down the
  // right as a mirror image about x = 12.
  heart.cubicTo(4.5, 4.5, 9.5, 3.5, 12, 7.5);
  heart.cubicTo(14.5, 3.5, 19.5, 4.5, 20.5, 7.5);
  heart.cubicTo(21.5, 10.5, 20, 14, 12, 20);
  p.drawPath(heart);
}
ARTWORK(shell_about, "关于我们", 24, 24) {
  pen(p, 1.8, Qt::black);
  p.drawEllipse(QPointF(12, 12), 9, 9);
  p.drawLine(QPointF(12, 11), QPointF(12, 17));
  // The dot is as wide as the pen, so a thicker pen makes it stand out from the 1.8 stem.
  p.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawPoint(QPointF(12, 7.5));
}
