// The larger pictures (app icons, banners, guides, checkerboard, tab strip,
// slider tip), checked where a user sees them: the ink of a fill at points
// well inside it, the edges of shapes, and the reach of dashed outlines.
#include "tools/artwork/Artwork.h"
#include "tools/artwork/tests/ArtworkTestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class PicturePointsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "artwork_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
};

QImage render(const char* name, int scale) {
  const ArtworkImage* image = find(name);
  EXPECT_NE(image, nullptr) << name;
  return image ? Artwork_render(*image, scale) : QImage();
}

// The colour (unpremultiplied) and opacity at a point given in points.
QColor at(const QImage& img, double x, double y, int scale) {
  return QColor::fromRgba(qUnpremultiply(img.pixel(int(x * scale), int(y * scale))));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The bounding box of every pixel with some ink, in points.
QRectF inkBox(const QImage& img, int scale) {
  int left = img.width(), top = img.height(), right = -1, bottom = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return QRectF(double(left) / scale, double(top) / scale, double(right + 1 - left) / scale,
                double(bottom + 1 - top) / scale);
}

TEST_F(PicturePointsTest, TheAppIconsShowAFramedPortraitOnTheirBackground) {
  // In fractions of the icon's side s: a rounded square of radius 0.22 s, a
  // card from (0.24, 0.16) to (0.76, 0.84), a head at (0.5, 0.4) of radii
  // 0.11 × 0.13 and the shoulders from 0.56 down to 0.79.
  const struct {
    const char* name;
    int side;
    QColor back, card, figure;
  } icons[] = {{"launchIcon", 128, artwork::kTheme, Qt::white, artwork::kDarkText},
               {"AppIcon_Grey", 120, QColor(0x9A, 0x9A, 0x9A), QColor(0xEE, 0xEE, 0xEE), QColor(0x55, 0x55, 0x55)}};
  const struct {
    double x, y;
    int part;  // 0 none, 1 background, 2 card, 3 figure
  } points[] = {
      {0.01, 0.01, 0}, {0.99, 0.99, 0}, {0.05, 0.05, 0}, {0.055, 0.055, 0}, {0.945, 0.055, 0},  // rounded corners
      {0.075, 0.075, 1}, {0.925, 0.925, 1}, {0.004, 0.5, 1}, {0.996, 0.5, 1}, {0.5, 0.004, 1}, {0.5, 0.996, 1},
      {0.248, 0.168, 1}, {0.752, 0.832, 1}, {0.258, 0.178, 2}, {0.742, 0.822, 2},  // the card's corners
      {0.37, 0.615, 3}, {0.63, 0.615, 3}, {0.37, 0.578, 2}, {0.63, 0.578, 2},     // the shoulders' curve
      {0.03, 0.5, 1},  {0.5, 0.02, 1},  {0.5, 0.98, 1},  {0.98, 0.5, 1}, {0.1, 0.1, 1},
      {0.2, 0.5, 1},   {0.8, 0.5, 1},   {0.5, 0.12, 1},  {0.5, 0.88, 1},  // around the card
      {0.27, 0.2, 2},  {0.73, 0.2, 2},  {0.27, 0.5, 2},  {0.73, 0.5, 2},  {0.5, 0.2, 2},
      {0.5, 0.545, 2}, {0.5, 0.815, 2}, {0.31, 0.7, 2},                     // card between and around the figure
      {0.5, 0.4, 3},   {0.5, 0.29, 3},  {0.5, 0.51, 3},  {0.41, 0.4, 3},  {0.59, 0.4, 3},  // head
      {0.5, 0.7, 3},   {0.35, 0.75, 3}, {0.65, 0.75, 3}, {0.5, 0.78, 3},                    // shoulders
  };
  for (const auto& icon : icons) {
    for (int scale : {2, 3}) {
      const QImage img = render(icon.name, scale);
      ASSERT_EQ(img.size(), QSize(icon.side * scale, icon.side * scale)) << icon.name;
      for (const auto& pt : points) {
        SCOPED_TRACE(::testing::Message() << icon.name << " @" << scale << "x at " << pt.x << ", " << pt.y);
        const QColor c = at(img, pt.x * icon.side, pt.y * icon.side, scale);
        if (pt.part == 0) {
          EXPECT_EQ(c.alpha(), 0);
        } else {
          const QColor& want = pt.part == 1 ? icon.back : pt.part == 2 ? icon.card : icon.figure;
          EXPECT_TRUE(near(c, want, 0)) << c.name(QColor::HexArgb).toStdString();
        }
      }
    }
  }
}

TEST_F(PicturePointsTest, TheBannersShowTheirGradientsPortraitsAndHeadlines) {
  // 640 × 462.33 points: 1920 × 1387 at 3x.
  for (const char* name : {"banner1", "banner2"}) {
    EXPECT_EQ(render(name, 3).size(), QSize(1920, 1387)) << name;
    EXPECT_EQ(render(name, 2).size(), QSize(1280, 925)) << name;
  }
  const QImage one = render("banner1", 2), two = render("banner2", 2);
  const struct {
    const QImage* img;
    double x, y;
    QColor colour;
    int tolerance;
  } points[] = {
      // banner1: theme yellow at the top fading to cream at the bottom.
      {&one, 5, 0.5, artwork::kTheme, 2},
      {&one, 5, 461.5, QColor(0xFF, 0xF1, 0xB8), 2},
      {&one, 5, 231, QColor((0xF9 + 0xFF) / 2, (0xD4 + 0xF1) / 2, (0x36 + 0xB8) / 2), 3},
      // a white disc at 90 of 255 about (544, 92.5) of radius 120, whose
      // left edge 40 points down is at 435.9 to 436.1
      {&one, 600, 40, QColor(251, 229, 132), 2},
      {&one, 436.6, 40, QColor(251, 229, 132), 2},
      {&one, 435.2, 40, QColor(250, 215, 65), 2},
      // its portrait in (430, 70, 150, 200): a white mount 8 points wide,
      // the blue backdrop, hair, face and shoulders.
      {&one, 426, 66, Qt::white, 0},
      {&one, 584, 274, Qt::white, 0},
      {&one, 435, 75, QColor(0x43, 0x8E, 0xDB), 0},
      {&one, 575, 265, QColor(0x43, 0x8E, 0xDB), 0},
      {&one, 505, 110, QColor(0x2B, 0x22, 0x1E), 0},
      {&one, 505, 150, QColor(0xF3, 0xC9, 0xA5), 0},
      {&one, 505, 250, QColor(0x3A, 0x3F, 0x4A), 0},
      {&one, 450, 265, QColor(0x3A, 0x3F, 0x4A), 0},
      {&one, 437, 265, QColor(0x43, 0x8E, 0xDB), 0},
      {&one, 422.3, 170, Qt::white, 0},  // the mount's edges, the gradient beyond them
      {&one, 421.7, 170, QColor(251, 223, 102), 3},
      {&one, 587.7, 170, Qt::white, 0},
      {&one, 588.3, 170, QColor(253, 234, 156), 3},  // under the light disc
      {&one, 505, 277.7, Qt::white, 0},
      {&one, 505, 278.3, QColor(253, 229, 132), 3},
      // the face's sides (radius 33 about (505, 152)) and the hair's (a half
      // ellipse 72 wide about (505, 134))
      {&one, 473.5, 152, QColor(0xF3, 0xC9, 0xA5), 0},
      {&one, 536.5, 152, QColor(0xF3, 0xC9, 0xA5), 0},
      {&one, 469.5, 152, QColor(0x43, 0x8E, 0xDB), 0},
      {&one, 540.5, 152, QColor(0x43, 0x8E, 0xDB), 0},
      {&one, 476, 120, QColor(0x2B, 0x22, 0x1E), 0},
      {&one, 534, 120, QColor(0x2B, 0x22, 0x1E), 0},
      {&one, 470, 120, QColor(0x43, 0x8E, 0xDB), 0},
      {&one, 540, 120, QColor(0x43, 0x8E, 0xDB), 0},
      // the shoulders' curves pass (466.9, 207.8) and (543.1, 207.8)
      {&one, 466.9, 211, QColor(0x3A, 0x3F, 0x4A), 0},
      {&one, 466.9, 204.5, QColor(0x43, 0x8E, 0xDB), 0},
      {&one, 543.1, 211, QColor(0x3A, 0x3F, 0x4A), 0},
      {&one, 543.1, 204.5, QColor(0x43, 0x8E, 0xDB), 0},
      // banner2: blue at the top left to light blue at the bottom right.
      {&two, 0.5, 0.5, QColor(0x43, 0x8E, 0xDB), 2},
      {&two, 639.5, 461.5, QColor(0x9C, 0xD3, 0xF7), 2},
      // three portraits of 105 × 140 from x = 70, 180 apart, on white, blue and red.
      {&two, 75, 215, Qt::white, 0},
      {&two, 255, 215, QColor(0x43, 0x8E, 0xDB), 0},
      {&two, 435, 215, QColor(0xD9, 0x3A, 0x3A), 0},
      {&two, 66, 206, Qt::white, 0},
      {&two, 431, 215, QColor(0xD9, 0x3A, 0x3A), 0},
      {&two, 534.7, 215, QColor(0xD9, 0x3A, 0x3A), 0},
      {&two, 535.3, 215, Qt::white, 0},
      {&two, 620, 280, QColor(142, 200, 243), 3},  // no fourth portrait
      {&two, 122.5, 280 - 105 * 0.12, QColor(0xF3, 0xC9, 0xA5), 0},
      {&two, 482.5, 340, QColor(0x3A, 0x3F, 0x4A), 0},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(::testing::Message() << (p.img == &one ? "banner1" : "banner2") << " at " << p.x << ", " << p.y);
    const QColor c = at(*p.img, p.x, p.y, 2);
    EXPECT_TRUE(near(c, p.colour, p.tolerance)) << c.name(QColor::HexArgb).toStdString();
  }
  // The headlines: dark on banner1, white on banner2, in their boxes.
  const auto inked = [](const QImage& img, const QRectF& box, const QColor& ink) {
    int n = 0;
    for (int y = int(box.top() * 2); y < int(box.bottom() * 2); ++y)
      for (int x = int(box.left() * 2); x < int(box.right() * 2); ++x) n += near(img.pixelColor(x, y), ink, 8);
    return n;
  };
  EXPECT_GT(inked(one, QRectF(40, 90, 340, 60), artwork::kDarkText), 500) << "banner1's headline";
  EXPECT_GT(inked(one, QRectF(40, 160, 340, 36), artwork::kDarkText), 100) << "banner1's line below";
  EXPECT_EQ(inked(one, QRectF(40, 200, 340, 40), artwork::kDarkText), 0) << "nothing under banner1's lines";
  EXPECT_GT(inked(two, QRectF(40, 60, 560, 60), Qt::white), 500) << "banner2's headline";
  EXPECT_GT(inked(two, QRectF(40, 130, 560, 36), Qt::white), 100) << "banner2's line below";
}

TEST_F(PicturePointsTest, TheGuidesReachWhereTheFrameExpectsThem) {
  // The camera's guide: a head of radii 0.22 w × 0.19 h about (w/2, 0.4 h)
  // and shoulders from 0.04 w to 0.96 w at the bottom, with a pen of 2.
  for (const auto& [name, h] : {std::pair{"辅助线", 493.0}, std::pair{"辅助线X", 580.0}}) {
    SCOPED_TRACE(name);
    const double w = 375;
    const QImage img = render(name, 2);
    ASSERT_EQ(img.size(), QSize(750, int(h * 2)));
    const QRectF box = inkBox(img, 2);
    EXPECT_NEAR(box.left(), w * 0.04 - 1, 0.6);
    EXPECT_NEAR(box.right(), w * 0.96 + 1, 0.6);
    EXPECT_NEAR(box.top(), h * 0.21 - 1, 0.6);
    EXPECT_DOUBLE_EQ(box.bottom(), h);
    // White strokes at 210 of 255; the eye line, a tenth of the head's
    // height above its middle, fainter at 120.
    // (Where the shoulders meet the head two dashes overlap, so the
    // strongest pixel says less than the most common one.)
    std::vector<int> count(256);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, y);
        ++count[qAlpha(c)];
        if (qAlpha(c) > 0) {
          ASSERT_EQ(qUnpremultiply(c) | 0xFF000000, 0xFFFFFFFF);
        }
      }
    EXPECT_EQ(std::max_element(count.begin() + 150, count.end()) - count.begin(), 210);
    const int eyeRow = int((h * 0.4 - h * 0.019) * 2);
    int eyeInk = 0, eyeStrongest = 0;
    for (int x = int(w * 0.35 * 2); x < int(w * 0.65 * 2); ++x) {
      eyeInk += qAlpha(img.pixel(x, eyeRow)) > 0;
      eyeStrongest = std::max(eyeStrongest, qAlpha(img.pixel(x, eyeRow)));
    }
    EXPECT_GT(eyeInk, 40) << "the eye line is dashed across the head";
    EXPECT_NEAR(eyeStrongest, 120, 8);
    // Its dashes are 3 points long with gaps of 5 from the head's left side
    // at 105: the sixth runs from 145 to 148, the gap after it to 153.
    EXPECT_GT(qAlpha(img.pixel(int(146.5 * 2), eyeRow)), 60);
    EXPECT_EQ(qAlpha(img.pixel(int(150.5 * 2), eyeRow)), 0);
    EXPECT_GT(qAlpha(img.pixel(int(154.5 * 2), eyeRow)), 60);
    EXPECT_EQ(qAlpha(img.pixel(int(w), int(h * 0.3 * 2))), 0) << "inside the head";
  }
  // The pre-edit frame's guide (324 × 424): head radii 0.24 w × 0.2 h about
  // (w/2, 0.38 h), yellow lines at its top and chin from 0.3 w to 0.7 w,
  // shoulders from 0.06 w to 0.94 w ending 12 points above the bottom.
  const double w = 324, h = 424;
  const QImage img = render("预览辅助线", 2);
  ASSERT_EQ(img.size(), QSize(648, 848));
  const QRectF box = inkBox(img, 2);
  EXPECT_NEAR(box.left(), w * 0.06 - 0.75, 0.6);
  EXPECT_NEAR(box.right(), w * 0.94 + 0.75, 0.6);
  EXPECT_NEAR(box.top(), h * 0.18 - 0.75, 0.6);
  EXPECT_NEAR(box.bottom(), h - 12 + 0.75, 0.6);
  {
    // White dashes at 200 of 255 (the yellow lines are at 200 too, so only
    // white pixels are counted).
    std::vector<int> count(256);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((qUnpremultiply(img.pixel(x, y)) | 0xFF000000) == 0xFFFFFFFF) ++count[qAlpha(img.pixel(x, y))];
    EXPECT_EQ(std::max_element(count.begin() + 150, count.end()) - count.begin(), 200);
  }
  for (double y : {h * 0.18, h * 0.58})
    for (double x : {w * 0.31, w * 0.36, w * 0.64, w * 0.69}) {
      SCOPED_TRACE(::testing::Message() << "line at " << x << ", " << y);
      EXPECT_TRUE(near(at(img, x, y, 2), QColor(0xF9, 0xD4, 0x36, 200), 2));
    }
  EXPECT_EQ(qAlpha(img.pixel(int(w * 0.29 * 2), int(h * 0.58 * 2))), 0) << "the chin line stops at 0.3 w";
  EXPECT_EQ(qAlpha(img.pixel(int(w * 0.71 * 2), int(h * 0.18 * 2))), 0) << "the top line stops at 0.7 w";
}

TEST_F(PicturePointsTest, TheCheckerboardAlternatesTwelvePointSquares) {
  const QImage board = render("棋盘", 2);
  ASSERT_EQ(board.size(), QSize(720, 1560));
  const QRgb light = qRgb(255, 255, 255), dark = qRgb(0xDD, 0xDD, 0xDD);
  const struct {
    double x, y;  // points
    QRgb colour;
  } points[] = {{0.2, 0.2, light},  {11.8, 11.8, light}, {12.2, 0.2, dark},   {11.8, 12.2, dark},
                {12.2, 12.2, light}, {23.8, 23.8, light}, {24.2, 12.2, dark},  {18, 3, dark},
                {30, 3, light},      {354, 774, dark},    {359.8, 779.8, dark}, {347.8, 779.8, light}};
  for (const auto& p : points)
    EXPECT_EQ(board.pixel(int(p.x * 2), int(p.y * 2)), p.colour) << p.x << ", " << p.y;
}

TEST_F(PicturePointsTest, TheTabStripAndTheSliderTipHaveTheirOutlines) {
  // The strip: white from 10 points down, a shadow of four faint pens above
  // it, and an arch of radius 33 about (187.5, 33) whose top touches 0.
  const QImage strip = render("tabBar_background", 2);
  ASSERT_EQ(strip.size(), QSize(750, 80));
  const struct {
    double x, y;
    int alpha;  // -1: opaque white
  } strip_points[] = {{20, 10.1, -1}, {20, 39.9, -1}, {374.9, 20, -1}, {187.5, 1.2, -1},
                      {187.5 - 17.2, 5.1, -1}, {187.5 + 17.2, 5.1, -1}, {20, 2, 0}, {0.2, 0.2, 0}, {0.2, 20, -1}};
  for (const auto& p : strip_points) {
    SCOPED_TRACE(::testing::Message() << "strip at " << p.x << ", " << p.y);
    const QRgb c = strip.pixel(int(p.x * 2), int(p.y * 2));
    if (p.alpha < 0) {
      EXPECT_EQ(c, qRgb(255, 255, 255));
    } else {
      EXPECT_EQ(qAlpha(c), p.alpha);
    }
  }
  // 1 to 1.5 points above the edge three of the pens (6, 4.5 and 3 wide)
  // overlap, each black at 10 of 255: 1 − (1 − 10/255)³ of the way to black.
  const QRgb shade = strip.pixel(40, 17);
  EXPECT_NEAR(qAlpha(shade), 255 * (1 - std::pow(1 - 10 / 255.0, 3)), 2);
  EXPECT_EQ(qRed(shade), 0);
  // Just above the edge all four overlap; 2.5 to 3 points above only the
  // widest; 3.5 points above none.
  EXPECT_NEAR(qAlpha(strip.pixel(40, 19)), 255 * (1 - std::pow(1 - 10 / 255.0, 4)), 2);
  EXPECT_NEAR(qAlpha(strip.pixel(40, 14)), 10, 1);
  EXPECT_EQ(qAlpha(strip.pixel(40, 12)), 0);
  // Beside the arch at 5 points down there is only shadow.
  EXPECT_LT(qAlpha(strip.pixel(int((187.5 - 19.5) * 2), 10)), 128);

  // The tip: a disc of radius 15.5 about (16.5, 16.5) and a point down to
  // (16.5, 41), grey 3A3A3A at 235 of 255.
  const QImage tip = render("beauty_slider_tips", 2);
  ASSERT_EQ(tip.size(), QSize(66, 84));
  EXPECT_EQ(render("beauty_slider_tips", 3).size(), QSize(99, 126));
  const QColor grey(0x3A, 0x3A, 0x3A, 235);
  const struct {
    double x, y;
    bool inked;
  } tip_points[] = {{16.5, 16.5, true}, {1.7, 16.5, true},   {31.3, 16.5, true}, {16.5, 1.7, true},
                    {16.5, 31.8, true}, {0.7, 16.5, false},  {32.3, 16.5, false}, {16.5, 0.7, false},
                    {16.5, 38, true},   {16.5, 41.6, false}, {9, 33, false},     {24, 33, false},
                    {3, 3, false},      {30, 3, false}};
  for (const auto& p : tip_points) {
    SCOPED_TRACE(::testing::Message() << "tip at " << p.x << ", " << p.y);
    const QColor c = at(tip, p.x, p.y, 2);
    if (p.inked) {
      EXPECT_TRUE(near(c, grey, 0)) << c.name(QColor::HexArgb).toStdString();
    } else {
      EXPECT_EQ(c.alpha(), 0);
    }
  }
  EXPECT_GT(qAlpha(tip.pixel(33, 80)), 60) << "the point reaches 41 points down";
}

}  // namespace
