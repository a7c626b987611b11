// The edit screen's artwork: every image the screen names is drawn at its
// size, and every clothing sticker is a picture whose neck opening lets the
// photo show while its shoulders cover the bottom corners.
#include "tools/artwork/Artwork.h"
#include "tools/artwork/tests/ArtworkTestSupport.h"
#include "tools/editartwork/EditArtwork.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class EditArtworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "editartwork_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
};

TEST_F(EditArtworkTest, TheScreensNamedImagesAreDrawn) {
  struct Case {
    const char* name;
    int width, height;
    bool card = false;  // opaque all over
  } cases[] = {{"收起", 40, 12},        {"取消", 30, 30},        {"对比", 34, 34},    {"美颜", 25, 25},
               {"美妆", 25, 25},        {"背景色", 25, 25},      {"服装", 25, 25},    {"涂抹修复", 25, 25},
               {"美白", 45, 45},        {"磨皮", 45, 45},        {"瘦脸", 45, 45},    {"画笔", 25, 25},
               {"橡皮擦", 25, 25},      {"makeup1", 63, 79, true}, {"makeup2", 63, 79, true},
               {"makeup3", 63, 79, true}};
  EXPECT_TRUE(Artwork_duplicates().empty());
  for (const auto& c : cases) {
    const ArtworkImage* image = find(c.name);
    ASSERT_NE(image, nullptr) << c.name;
    const QImage img = Artwork_render(*image, 2);
    EXPECT_EQ(img.width(), c.width * 2) << c.name;
    EXPECT_EQ(img.height(), c.height * 2) << c.name;
    const double k = coverage(img);
    if (c.card) {
      EXPECT_DOUBLE_EQ(k, 1.0) << c.name;
    } else {
      EXPECT_GT(k, 0.02) << c.name << " draws something";
      EXPECT_LT(k, 0.8) << c.name << " is a line icon over transparency";
    }
  }
  // Each card shows what its suit paints (at twice the size, pixel (x, y) is
  // card point (x · 162 / 126, y · 204 / 158)): suit 1 an orange oval blush
  // and red lips, suit 2 a pink square blush and bare lips, suit 3 neither.
  const QRgb skin = qRgb(0xF6, 0xD8, 0xC4), bareLips = qRgb(0xD8, 0x8C, 0x84);
  const QPoint cheek(45, 86), squareCorner(38, 81), lips(63, 99);
  const struct {
    const char* card;
    bool blushOnCheek, blushInCorner;
    QRgb lips;  // 0: a colour of its own
  } suits[] = {{"makeup1", true, false, 0}, {"makeup2", true, true, bareLips}, {"makeup3", false, false, bareLips}};
  for (const auto& s : suits) {
    SCOPED_TRACE(s.card);
    const QImage img = Artwork_render(*find(s.card), 2);
    EXPECT_EQ(img.pixel(cheek) != skin, s.blushOnCheek);
    EXPECT_EQ(img.pixel(squareCorner) != skin, s.blushInCorner);
    if (s.lips) {
      EXPECT_EQ(img.pixel(lips), s.lips);
    } else {
      EXPECT_GT(qRed(img.pixel(lips)), qGreen(img.pixel(lips)) + 150) << "red lips";
    }
  }
  // Suit 1's blush is orange, suit 2's pink.
  const QRgb orange = Artwork_render(*find("makeup1"), 2).pixel(cheek),
             pink = Artwork_render(*find("makeup2"), 2).pixel(cheek);
  EXPECT_GT(qGreen(orange), qBlue(orange));
  EXPECT_GT(qBlue(pink), qGreen(pink));
}

TEST_F(EditArtworkTest, EveryStickerHasAPictureAndARoundIcon) {
  const std::set<std::string> expected = {"male_1",   "male_2",   "male_3",   "male_4",   "male_5",   "male_6",
                                          "female_1", "female_2", "female_3", "female_4", "female_5", "female_6",
                                          "female_7", "child_1",  "child_2",  "child_3"};
  std::set<std::string> names;
  for (const auto& g : editartwork::garments()) names.insert(g.name);
  EXPECT_EQ(names, expected);

  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/StickerMaterrial";
  ASSERT_TRUE(editartwork::writeStickers(folder));
  std::set<QRgb> middles;
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    const QImage pic(QString::fromStdString(folder + "/" + name + "_image.png"));
    ASSERT_FALSE(pic.isNull());
    EXPECT_EQ(pic.width(), 660);
    EXPECT_EQ(pic.height(), 400);
    EXPECT_EQ(qAlpha(pic.pixel(330, 2)), 0) << "the neck opening";
    EXPECT_EQ(qAlpha(pic.pixel(4, 4)), 0) << "above the shoulders";
    EXPECT_EQ(qAlpha(pic.pixel(4, 396)), 255) << "the shoulders reach the corner";
    EXPECT_EQ(qAlpha(pic.pixel(656, 396)), 255);
    middles.insert(pic.pixel(200, 300));
    const ArtworkImage* icon = find(name + "_icon");
    ASSERT_NE(icon, nullptr);
    const QImage img = Artwork_render(*icon, 2);
    EXPECT_EQ(img.size(), QSize(100, 100));
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0) << "round";
    EXPECT_EQ(qAlpha(img.pixel(50, 50)), 255);
  }
  EXPECT_GE(middles.size(), 8u) << "the garments differ in colour";
}

}  // namespace
