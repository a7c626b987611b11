// The three suit cards, point by point: each paints its background, the
// portrait's hair, skin, eyes and brows, and its suit's shadow, blush and
// lips (the translucent makeup blended over the skin).
#include "tools/artwork/Artwork.h"
#include "tools/artwork/tests/ArtworkTestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// c at alpha a over an opaque colour.
QColor over(const QColor& c, const QColor& below) {
  // Each channel is weighted by the alpha, and the added 0.5 turns truncation into rounding. The
  // shadow (172, 96, 92) at alpha 150 over the skin (246, 216, 196) has a = 0.588 and gives (202,
  // 145, 135).
  const double a = c.alpha() / 255.0;
  return QColor(int(c.red() * a + below.red() * (1 - a) + 0.5), int(c.green() * a + below.green() * (1 - a) + 0.5),
                int(c.blue() * a + below.blue() * (1 - a) + 0.5));
}

TEST(SuitCards, EachCardPaintsItsPortraitAndItsSuit) {
  static int argc = 1;
  static char name[] = "editartwork_tests";
  static char* argv[] = {name, nullptr};
  // QGuiApplication refers to argc and argv for as long as it lives, so both are static. Only one
  // instance may exist in a process, hence the check; it is left alive for tests that run later.
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);

  const QColor skin(0xF6, 0xD8, 0xC4), hair(0x3A, 0x2A, 0x22), eye(0x2A, 0x1C, 0x16), brow(0x4A, 0x32, 0x28);
  const struct {
    const char* card;
    // Background and lips are compared as they stand, while shadow and blush first go through
    // over(). A transparent blush leaves bare skin there, so the makeup3 row checks that this card
    // has no blush.
    QColor background, shadow, blush, lips;
  } suits[] = {
      {"makeup1", QColor(0xFC, 0xEE, 0xE6), QColor(172, 96, 92, 150), QColor(255, 78, 0, 110), QColor(236, 36, 36)},
      {"makeup2", QColor(0xFC, 0xF0, 0xE4), QColor(230, 140, 90, 160), QColor(245, 81, 151, 130),
       QColor(0xD8, 0x8C, 0x84)},
      {"makeup3", QColor(0xEF, 0xE8, 0xF6), QColor(160, 110, 175, 170), Qt::transparent, QColor(0xD8, 0x8C, 0x84)},
  };
  enum Part { Background, Hair, Skin, Eye, Brow, Shadow, Blush, Lips };
  // Points on the card's 162 × 204 grid, two or more points inside each part.
  const struct {
    double x, y;
    Part part;
  } points[] = {
      {5, 5, Background},   {157, 10, Background}, {10, 195, Background}, {152, 195, Background},
      {81, 30, Hair},       {29, 150, Hair},       {60, 155, Hair},       {133, 120, Hair},
      {81, 60, Skin},       {81, 150, Skin},       {40, 200, Skin},       {81, 112, Skin},
      {64, 91.5, Eye},      {98, 91.5, Eye},       {63, 74.5, Brow},      {99, 74.5, Brow},
      {64, 84.5, Shadow},   {98, 84.5, Shadow},    {54.5, 88.5, Shadow},  {107.5, 88.5, Shadow},
      {58, 111.5, Blush},   {104, 111.5, Blush},   {81, 127, Lips},       {74, 127, Lips},
  };
  for (const auto& s : suits) {
    const ArtworkImage* image = find(s.card);
    ASSERT_NE(image, nullptr) << s.card;
    const QImage img = Artwork_render(*image, 2);
    // The point mapping below scales the 162 × 204 grid to exactly this size, so a wrong size has
    // to stop the test before pixels are read.
    ASSERT_EQ(img.size(), QSize(126, 158));
    EXPECT_EQ(Artwork_render(*image, 3).size(), QSize(189, 237));
    for (const auto& pt : points) {
      SCOPED_TRACE(::testing::Message() << s.card << " at " << pt.x << ", " << pt.y);
      const QColor want = pt.part == Background ? s.background
                          : pt.part == Hair     ? hair
                          : pt.part == Skin     ? skin
                          : pt.part == Eye      ? eye
                          : pt.part == Brow     ? brow
                          : pt.part == Shadow   ? over(s.shadow, skin)
                          : pt.part == Blush    ? over(s.blush, skin)
                                                : s.lips;
      // Truncation picks the pixel that holds the point: (64, 91.5) maps to (49.8, 70.9) and reads
      // pixel (49, 70).
      const QColor got = img.pixelColor(int(pt.x * 126 / 162), int(pt.y * 158 / 204));
      // Two levels of tolerance per channel absorb rounding in the blends; the alpha below must
      // match exactly.
      EXPECT_LE(std::abs(got.red() - want.red()), 2) << got.name().toStdString() << " for " << want.name().toStdString();
      EXPECT_LE(std::abs(got.green() - want.green()), 2) << got.name().toStdString() << " for " << want.name().toStdString();
      EXPECT_LE(std::abs(got.blue() - want.blue()), 2) << got.name().toStdString() << " for " << want.name().toStdString();
      EXPECT_EQ(got.alpha(), 255);
    }
  }
}

}  // namespace
