// The clothing stickers: suits with shirts and ties for men, blazers,
// blouses and dresses for women, shirts and polos for children. Each is
// drawn on a 330 × 200 grid: the shoulders span the width, the neck opening
// is the transparent notch at the top centre.
#include "tools/artwork/Artwork.h"
#include "tools/editartwork/EditArtwork.h"

#include <QDir>
#include <QImage>
#include <QPainterPath>

#include <cstdio>

namespace editartwork {
namespace {

// Every helper below draws in these grid units, and drawGarment scales them to the size asked for,
// so no helper needs to know the output size.
constexpr double kW = 330, kH = 200;
// The edges sit 30 either side of the centre, 165. The curves' control points, such as 148 and
// 182, are literals, so they must be moved by hand if these change.
constexpr double kNeckL = 135, kNeckR = 195;  // the neck opening's edges at the top

QColor rgb(unsigned v) { return QColor((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff); }
// Zero alpha means "no inner shirt" to drawGarment. Keep this above registeredIcons, whose
// initializer builds the garment list from it.
const QColor kNone(0, 0, 0, 0);

// Shoulders and chest, the neckline dipping to `neckDepth` below the top.
QPainterPath bodyPath(double neckDepth) {
  QPainterPath b;
  b.moveTo(0, kH);
  b.lineTo(0, 120);
  b.cubicTo(0, 70, 30, 45, 80, 34);
  b.cubicTo(105, 28, 122, 20, kNeckL, 4);
  // neckDepth is the height of the control points, not the lowest point reached. The curve's
  // middle lies at 1 + 0.75 * neckDepth, so 30 dips to 23.5 and 44 to 34.
  b.cubicTo(148, neckDepth, 182, neckDepth, kNeckR, 4);
  // The right side mirrors the left, each x becoming 330 - x: 122 pairs with 208 and 80 with 250.
  // Change both sides together.
  b.cubicTo(208, 20, 225, 28, 250, 34);
  b.cubicTo(300, 45, kW, 70, kW, 120);
  b.lineTo(kW, kH);
  b.closeSubpath();
  return b;
}

// The V of an open jacket from the collar to its lowest point.
QPainterPath vPath(double bottom) {
  QPainterPath v;
  v.moveTo(kNeckL - 6, 6);
  v.lineTo(kW / 2, bottom);
  v.lineTo(kNeckR + 6, 6);
  // The top edge sags to y = 21 at the centre, just above the jacket's neckline at 23.5, so the
  // shirt covers that edge and the notch above stays transparent.
  v.cubicTo(182, 26, 148, 26, kNeckL - 6, 6);
  return v;
}

// Leaves its pen and brush set on the painter, so code that draws without shade must set its own
// first.
void shade(QPainter& p, const QPainterPath& path, const QColor& c) {
  p.setPen(QPen(c.darker(135), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(c);
  p.drawPath(path);
}

void drawShirtCollar(QPainter& p, const QColor& c) {
  // side mirrors the wing about the centre line. The two points end at x = 161 and 169, leaving a
  // small gap for a knot.
  for (int side : {-1, 1}) {
    QPainterPath wing;
    const double cx = kW / 2;
    wing.moveTo(cx + side * 30, 4);
    wing.lineTo(cx + side * 4, 40);
    wing.lineTo(cx + side * 40, 34);
    wing.closeSubpath();
    shade(p, wing, c);
  }
}

void drawTie(QPainter& p, const QColor& c) {
  const double cx = kW / 2;
  QPainterPath knot;
  knot.moveTo(cx - 9, 26);
  knot.lineTo(cx + 9, 26);
  knot.lineTo(cx + 6, 42);
  knot.lineTo(cx - 6, 42);
  knot.closeSubpath();
  QPainterPath blade;
  blade.moveTo(cx - 6, 42);
  blade.lineTo(cx + 6, 42);
  blade.lineTo(cx + 14, 140);
  blade.lineTo(cx, 156);
  blade.lineTo(cx - 14, 140);
  blade.closeSubpath();
  // The blade goes first so that the knot's outline lies over the edge they share at y = 42.
  shade(p, blade, c);
  shade(p, knot, c);
  // Diagonal stripes on the blade.
  p.save();
  // The stripes reach 20 either side while the blade is at most 14 wide on each, so the clip trims
  // them. The restore lifts the clip again, or later shapes would be cut to the blade.
  p.setClipPath(blade);
  p.setPen(QPen(c.lighter(150), 3));
  for (double y = 40; y < 170; y += 16) p.drawLine(QPointF(cx - 20, y), QPointF(cx + 20, y + 14));
  p.restore();
}

void drawBowTie(QPainter& p, const QColor& c) {
  const double cx = kW / 2, cy = 38;
  for (int side : {-1, 1}) {
    QPainterPath wing;
    wing.moveTo(cx, cy);
    wing.lineTo(cx + side * 22, cy - 11);
    wing.lineTo(cx + side * 22, cy + 11);
    wing.closeSubpath();
    shade(p, wing, c);
  }
  // Drawn last, to cover the point where the two wings meet.
  shade(p, [&] {
    QPainterPath k;
    k.addRoundedRect(QRectF(cx - 5, cy - 6, 10, 12), 3, 3);
    return k;
  }(), c.darker(115));
}

void drawButtons(QPainter& p, const QColor& on, double top) {
  p.setPen(QPen(on.darker(160), 1));
  p.setBrush(on.darker(110));
  // Buttons run every 34 units while still above the hem. From 46 they fall at 46, 80, 114, 148
  // and 182; a start of 168 gives just one, since 202 is past 200.
  for (double y = top; y < kH; y += 34) p.drawEllipse(QPointF(kW / 2, y), 3.2, 3.2);
}

void drawScarf(QPainter& p, const QColor& c) {
  QPainterPath knot;
  knot.moveTo(kNeckL - 4, 8);
  knot.cubicTo(150, 40, 180, 40, kNeckR + 4, 8);
  knot.cubicTo(185, 52, 145, 52, kNeckL - 4, 8);
  shade(p, knot, c);
  QPainterPath tail;
  // The tail starts at y = 38, inside the knot, whose lower edge reaches 41 at the centre, so no
  // gap shows between them.
  tail.moveTo(kW / 2 - 4, 38);
  tail.cubicTo(kW / 2 - 24, 70, kW / 2 - 10, 100, kW / 2 - 18, 128);
  tail.lineTo(kW / 2 + 2, 120);
  tail.cubicTo(kW / 2 + 6, 96, kW / 2 - 4, 70, kW / 2 + 8, 40);
  tail.closeSubpath();
  shade(p, tail, c);
}

// vBottom must be the value given to vPath, so that the lapels' inner tips meet at the point of
// the V.
void drawLapels(QPainter& p, const QColor& jacket, double vBottom) {
  for (int side : {-1, 1}) {
    const double cx = kW / 2;
    QPainterPath lapel;
    lapel.moveTo(cx + side * 36, 6);
    lapel.lineTo(cx + side * 2, vBottom);
    lapel.lineTo(cx + side * 30, vBottom - 56);
    lapel.lineTo(cx + side * 46, vBottom - 64);  // the notch
    lapel.lineTo(cx + side * 54, 22);
    lapel.closeSubpath();
    shade(p, lapel, jacket.darker(112));
  }
  // A pocket square on the left breast, in the jacket's own light tone.
  p.setPen(Qt::NoPen);
  p.setBrush(jacket.lighter(160));
  p.drawRect(QRectF(kW / 2 + 64, 104, 22, 6));
}

}  // namespace

const std::vector<Garment>& garments() {
  // Built on the first call, which lets registeredIcons use it during static initialization. Each
  // name also becomes a sticker's file name and an icon's name, and garments with Front::buttons
  // repeat the body colour as accent because drawButtons darkens it.
  static const std::vector<Garment> list = {
      // Men: dark suits, white shirts, ties or a bow.
      {"male_1", rgb(0x1f2a3a), rgb(0xffffff), Neck::shirtCollar, Front::tie, rgb(0x9b1b30), true},
      {"male_2", rgb(0x2b2b2b), rgb(0xffffff), Neck::shirtCollar, Front::tie, rgb(0x23407a), true},
      {"male_3", rgb(0x3b4250), rgb(0xdfe9f5), Neck::shirtCollar, Front::tie, rgb(0x5a5a5a), true},
      {"male_4", rgb(0x111111), rgb(0xffffff), Neck::shirtCollar, Front::bowTie, rgb(0x111111), true},
      {"male_5", rgb(0xffffff), kNone, Neck::shirtCollar, Front::buttons, rgb(0xffffff), false},
      {"male_6", rgb(0x24466b), kNone, Neck::mandarin, Front::buttons, rgb(0x24466b), false},
      // Women: blazers over blouses, a dress with a scarf, a plain blouse.
      {"female_1", rgb(0x1c1c1c), rgb(0xffffff), Neck::vNeck, Front::none, kNone, true},
      {"female_2", rgb(0x2f3e5c), rgb(0xf7f2ea), Neck::roundNeck, Front::none, kNone, true},
      {"female_3", rgb(0xffffff), kNone, Neck::shirtCollar, Front::buttons, rgb(0xffffff), false},
      {"female_4", rgb(0x7a1f2b), rgb(0xffffff), Neck::vNeck, Front::none, kNone, true},
      {"female_5", rgb(0x23324a), kNone, Neck::roundNeck, Front::scarf, rgb(0xc8a24a), false},
      {"female_6", rgb(0xe9e4da), kNone, Neck::vNeck, Front::none, kNone, false},
      {"female_7", rgb(0x3a3a3a), rgb(0xffffff), Neck::shirtCollar, Front::bowTie, rgb(0xb0242f), true},
      // Children: a white shirt with a red bow, a school polo, a navy shirt and tie.
      {"child_1", rgb(0xffffff), kNone, Neck::shirtCollar, Front::bowTie, rgb(0xd23a3a), false},
      {"child_2", rgb(0x3d7fcc), kNone, Neck::polo, Front::buttons, rgb(0x3d7fcc), false},
      {"child_3", rgb(0x2a3d66), rgb(0xffffff), Neck::shirtCollar, Front::tie, rgb(0xc23b3b), true},
  };
  return list;
}

// Paints from back to front: body, seams, inner shirt, collar, front piece, then lapels and jacket
// button. Later layers hide the edges of earlier ones, so the order matters.
void drawGarment(QPainter& p, const QSizeF& size, const Garment& g) {
  p.save();
  p.scale(size.width() / kW, size.height() / kH);
  // Both conditions are needed: with a transparent inner colour there is no shirt to show in the
  // V, and the garment is drawn as a single piece.
  const bool jacket = g.lapels && g.inner.alpha() > 0;
  const double neckDepth = g.neck == Neck::roundNeck ? 44 : g.neck == Neck::vNeck && !jacket ? 70 : 30;
  QPainterPath body = bodyPath(neckDepth);
  if (g.neck == Neck::vNeck && !jacket) {
    // A V-neck dress: the neckline runs straight to its point.
    body = QPainterPath();
    // The shoulder curves repeat those in bodyPath and must stay in step with them; only the
    // neckline differs, with its point at y = 78.
    body.moveTo(0, kH);
    body.lineTo(0, 120);
    body.cubicTo(0, 70, 30, 45, 80, 34);
    body.cubicTo(105, 28, 122, 20, kNeckL, 4);
    body.lineTo(kW / 2, 78);
    body.lineTo(kNeckR, 4);
    body.cubicTo(208, 20, 225, 28, 250, 34);
    body.cubicTo(300, 45, kW, 70, kW, 120);
    body.lineTo(kW, kH);
    body.closeSubpath();
  }
  shade(p, body, g.body);
  // Seams from the shoulders down, so the shape reads as sleeves and chest.
  p.setPen(QPen(g.body.darker(125), 1.4));
  p.drawLine(QPointF(70, 40), QPointF(60, kH));
  p.drawLine(QPointF(kW - 70, 40), QPointF(kW - 60, kH));

  const double vBottom = 150;
  if (jacket) {
    QPainterPath v = vPath(vBottom);
    shade(p, v, g.inner);
    if (g.neck == Neck::shirtCollar) drawShirtCollar(p, g.inner);
    if (g.neck == Neck::roundNeck) {
      p.setPen(QPen(g.inner.darker(130), 1.4));
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. From 200
      // through 140 degrees is the bottom of the ellipse, which gives a neckline dipping to y =
      // 36.
      p.drawArc(QRectF(kNeckL - 4, -24, kNeckR - kNeckL + 8, 60), 200 * 16, 140 * 16);
    }
  } else if (g.neck == Neck::shirtCollar || g.neck == Neck::polo) {
    // A near-white body has no room to lighten, so its collar is made slightly darker to stand
    // out; other colours get a lighter one.
    drawShirtCollar(p, g.body.lightness() > 200 ? g.body.darker(104) : g.body.lighter(115));
  } else if (g.neck == Neck::mandarin) {
    QPainterPath band;
    band.moveTo(kNeckL - 2, 2);
    // The lower edge is the same curve moved down 10 units, so the band keeps an even height along
    // the neckline.
    band.cubicTo(148, 32, 182, 32, kNeckR + 2, 2);
    band.lineTo(kNeckR + 2, 12);
    band.cubicTo(182, 42, 148, 42, kNeckL - 2, 12);
    band.closeSubpath();
    shade(p, band, g.body.darker(115));
  }
  switch (g.front) {
    case Front::tie: drawTie(p, g.accent); break;
    case Front::bowTie: drawBowTie(p, g.accent); break;
    case Front::buttons: drawButtons(p, g.accent, g.neck == Neck::polo ? 52 : 46); break;
    case Front::scarf: drawScarf(p, g.accent); break;
    case Front::none: break;
  }
  if (jacket) {
    // Comes after the tie or bow, so the lapels lie over it where they overlap.
    drawLapels(p, g.body, vBottom);
    drawButtons(p, g.body.lighter(140), vBottom + 18);
  }
  p.restore();
}

// Stops at the first failure, leaving the stickers already written in place. Missing parent
// folders are created too.
bool writeStickers(const std::string& folder) {
  if (!QDir().mkpath(QString::fromStdString(folder))) {
    std::fprintf(stderr, "cannot make %s\n", folder.c_str());
    return false;
  }
  const QSizeF pt = stickerSize();
  for (const Garment& g : garments()) {
    QImage img(int(pt.width() * 2), int(pt.height() * 2), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels, so it must be cleared for the neck opening and the
    // area above the shoulders to be transparent.
    img.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the image is saved. drawGarment still receives the
      // size in points; the scale of 2 turns it into 660 × 400 pixels.
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(2, 2);
      drawGarment(p, pt, g);
    }
    const std::string path = folder + "/" + g.name + "_image.png";
    if (!img.save(QString::fromStdString(path), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

// The panel's round icons: the garment on a light disc.
[[maybe_unused]] static const bool registeredIcons = [] {
  // Runs before main, so the icons are registered by the time it starts. Each lambda captures its
  // garment by value.
  for (const Garment& g : garments())
    Artwork_register(ArtworkImage{g.name + "_icon", QSizeF(50, 50), [g](QPainter& p, const QSizeF& size) {
                                    p.setPen(Qt::NoPen);
                                    p.setBrush(QColor(0xF2, 0xF2, 0xF2));
                                    p.drawEllipse(QRectF(QPointF(0, 0), size));
                                    p.save();
                                    p.translate(3, 15);
                                    // The height follows the width to keep the grid's proportions:
                                    // at 50 points the garment is 44 wide and about 26.7 high,
                                    // with a margin of 3 at each side.
                                    drawGarment(p, QSizeF(size.width() - 6, (size.width() - 6) * kH / kW), g);
                                    p.restore();
                                  }});
  return true;
}();

}  // namespace editartwork
