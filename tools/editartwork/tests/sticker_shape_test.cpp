// Where the stickers leave the photo showing, and the colour each suit card
// paints on the lids.
#include "tools/artwork/Artwork.h"
#include "tools/artwork/tests/ArtworkTestSupport.h"
#include "tools/editartwork/EditArtwork.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QImage sticker(const editartwork::Garment& g) {
  const QSizeF pt = editartwork::stickerSize();
  QImage img(int(pt.width() * 2), int(pt.height() * 2), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(2, 2);
  editartwork::drawGarment(p, pt, g);
  return img;
}

TEST(EditStickers, TheNeckIsOpenAndTheShouldersSlopeToTheSides) {
  // Pixels of the 660 × 400 picture.
  const struct {
    int x, y;
    bool covered;
    const char* what;
  } cases[] = {
      {330, 10, false, "the neck's middle"},
      {290, 20, false, "the neck opening's left part"},
      {370, 20, false, "the neck opening's right part"},
      {2, 180, false, "above the left shoulder"},
      {657, 180, false, "above the right shoulder"},
      {2, 220, true, "the left arm"},
      {657, 220, true, "the right arm"},
      {330, 396, true, "the chest"},
  };
  for (const auto& g : editartwork::garments()) {
    const QImage img = sticker(g);
    for (const auto& c : cases) {
      SCOPED_TRACE(g.name + ": " + c.what);
      EXPECT_EQ(qAlpha(img.pixel(c.x, c.y)), c.covered ? 255 : 0);
    }
  }
}

TEST(EditStickers, EachSuitCardShadesTheLidsInItsColour) {
  // Card point (54, 86), on the lid beside the left eye, is pixel (42, 67)
  // at 2x; the shadow lies over the skin F6D8C4 at its alpha.
  const struct {
    const char* card;
    int r, g, b;
  } cases[] = {
      {"makeup1", 202, 145, 135},  // rose (172, 96, 92) at 150
      {"makeup2", 236, 168, 130},  // peach (230, 140, 90) at 160
      {"makeup3", 189, 145, 182},  // lilac (160, 110, 175) at 170
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    const ArtworkImage* image = find(c.card);
    ASSERT_NE(image, nullptr);
    const QRgb lid = Artwork_render(*image, 2).pixel(42, 67);
    EXPECT_LE(std::abs(qRed(lid) - c.r), 6) << qRed(lid);
    EXPECT_LE(std::abs(qGreen(lid) - c.g), 6) << qGreen(lid);
    EXPECT_LE(std::abs(qBlue(lid) - c.b), 6) << qBlue(lid);
  }
}

}  // namespace
