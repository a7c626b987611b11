// The app's icon: a framed portrait on the theme yellow (the profile's
// launchIcon) and the same in greys for sharing (AppIcon_Grey).
#include "tools/artwork/Artwork.h"

#include <QPainterPath>

namespace {
// Each measure is a fraction of the width and the height is not read, so the image has to be
// square.
void icon(QPainter& p, const QSizeF& size, const QColor& back, const QColor& frame, const QColor& figure) {
  const double s = size.width();
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
  const QRectF card(s * 0.24, s * 0.16, s * 0.52, s * 0.68);
  p.setBrush(frame);
  p.drawRoundedRect(card, s * 0.05, s * 0.05);
  p.setBrush(figure);
  p.drawEllipse(QPointF(s * 0.5, s * 0.4), s * 0.11, s * 0.13);
  QPainterPath body;
  // The figure stops 0.05 of the size above the card's lower edge, leaving a strip of the frame
  // colour below it.
  body.moveTo(card.left() + s * 0.06, card.bottom() - s * 0.05);
  body.cubicTo(card.left() + s * 0.08, s * 0.58, s * 0.4, s * 0.56, s * 0.5, s * 0.56);
  // Mirrors the curve before it about the vertical centre line; change both together to keep the
  // shoulders even.
  body.cubicTo(s * 0.6, s * 0.56, card.right() - s * 0.08, s * 0.58, card.right() - s * 0.06, card.bottom() - s * 0.05);
  body.closeSubpath();
  p.drawPath(body);
}
}  // namespace

ARTWORK(shell_launch_icon, "launchIcon", 128, 128) {
  icon(p, size, artwork::kTheme, Qt::white, artwork::kDarkText);
}
ARTWORK(shell_app_icon_grey, "AppIcon_Grey", 120, 120) {
  icon(p, size, QColor(0x9A, 0x9A, 0x9A), QColor(0xEE, 0xEE, 0xEE), QColor(0x55, 0x55, 0x55));
}
