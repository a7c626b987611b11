/*
 * Renders the registered images and animations and checks their sizes, their share of inked pixels
 * and the colour at chosen spots. Drawings are looked up by name and rendered at a scale, so pixel
 * positions here are points times that scale. The GIF and the full set of files go to temporary
 * folders and are checked as bytes or by their presence. The tests share only the application,
 * made once before the first of them runs.
 */
#include "tools/artwork/Artwork.h"
#include "tools/artwork/tests/ArtworkTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// Text and fonts need an application.
class ArtworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "artwork_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused. It keeps
    // referring to argc and argv, which is why both are static.
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  static QGuiApplication* app_;
};
QGuiApplication* ArtworkTest::app_ = nullptr;

TEST_F(ArtworkTest, TheAppsImagesAreDrawnAtTheirSizes) {
  struct Case {
    const char* name;
    int width, height;  // points
    double least = 0.2;  // share of the pixels drawn; line icons draw less
  } cases[] = {{"post_normal", 60, 60},         {"tabBar_background", 375, 40}, {"beauty_slider_tips", 33, 42},
               {"闪光灯", 24, 24, 0.1},         {"闪光灯关闭", 24, 24, 0.1},    {"闪光灯自动", 24, 24, 0.1},
               {"问号", 24, 24, 0.1},           {"镜头切换", 32, 32, 0.1},      {"相册", 32, 32, 0.1},
               {"拍照", 66, 66},                {"无", 24, 24, 0.1},            {"选择照片", 72, 72, 0.1},
               {"hvpalette_color_add", 16, 16, 0.1}};
  // find() returns the first match, so a name registered twice would hide its second drawing from
  // the checks below.
  EXPECT_TRUE(Artwork_duplicates().empty());
  for (const auto& c : cases) {
    const ArtworkImage* image = find(c.name);
    ASSERT_NE(image, nullptr) << c.name;
    for (int scale : {2, 3}) {
      QImage img = Artwork_render(*image, scale);
      EXPECT_EQ(img.width(), c.width * scale) << c.name;
      EXPECT_EQ(img.height(), c.height * scale) << c.name;
      double k = coverage(img);
      EXPECT_GT(k, c.least) << c.name << " draws something";
      EXPECT_LT(k, 1.0) << c.name << " keeps a transparent outline";
    }
  }
}

TEST_F(ArtworkTest, ShapesSitWhereTheControlsExpectThem) {
  // The strip is transparent at the top corners and white from 10 points down.
  QImage strip = Artwork_render(*find("tabBar_background"), 2);
  // Pixel (4, 4) is 2 points in from the corner, and x = 375 below is the middle of a strip 375
  // points wide.
  EXPECT_EQ(qAlpha(strip.pixel(4, 4)), 0);
  EXPECT_EQ(strip.pixel(40, 60), qRgb(255, 255, 255));
  EXPECT_GT(qAlpha(strip.pixel(375, 6)), 200) << "the arch rises in the middle";
  // The bubble: opaque head, pointed bottom with transparent corners.
  QImage tip = Artwork_render(*find("beauty_slider_tips"), 2);
  EXPECT_GT(qAlpha(tip.pixel(33, 34)), 200);
  EXPECT_EQ(qAlpha(tip.pixel(2, 80)), 0);
  EXPECT_GT(qAlpha(tip.pixel(33, 78)), 100);
}

TEST_F(ArtworkTest, GuidesAreOutlinesOverTransparency) {
  for (const char* name : {"辅助线", "辅助线X", "预览辅助线", "hvpalette_color_choosed"}) {
    const ArtworkImage* image = find(name);
    ASSERT_NE(image, nullptr) << name;
    const double k = coverage(Artwork_render(*image, 2));
    EXPECT_GT(k, 0.004) << name << " draws something";
    EXPECT_LT(k, 0.35) << name << " lets the photo show through";
  }
  // The checkerboard is opaque, its neighbouring squares differ.
  QImage board = Artwork_render(*find("棋盘"), 2);
  EXPECT_DOUBLE_EQ(coverage(board), 1.0);
  // Squares of 12 points are 24 pixels wide here, so x = 6, 30 and 54 fall in the first, second
  // and third: the first two differ, the first and third match.
  EXPECT_NE(board.pixel(6, 6), board.pixel(30, 6));
  EXPECT_EQ(board.pixel(6, 6), board.pixel(54, 6));
}

TEST_F(ArtworkTest, TheShootingGuideIsALoopingGifOfItsFrames) {
  const ArtworkAnimation* guide = nullptr;
  for (const auto& a : Artwork_animations())
    if (a.name == "unreceipt.gif") guide = &a;
  ASSERT_NE(guide, nullptr);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/unreceipt.gif";
  ASSERT_TRUE(Artwork_writeGIF(*guide, path, 2));
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray gif = f.readAll();
  ASSERT_GT(gif.size(), 1000);
  EXPECT_EQ(gif.left(6), QByteArray("GIF89a"));
  // GIF stores its numbers low byte first: 750 is 0xEE 0x02, read as 238 + 2 × 256. The height
  // follows in the next two bytes.
  EXPECT_EQ(uint8_t(gif[6]) | uint8_t(gif[7]) << 8, 750) << "375 pt at 2x";
  EXPECT_EQ(uint8_t(gif[8]) | uint8_t(gif[9]) << 8, 680);
  EXPECT_TRUE(gif.contains("NETSCAPE2.0")) << "loops";
  // One graphic control block per frame (0x21 0xF9 0x04), with the delay.
  int frames = 0;
  for (qsizetype at = gif.indexOf(QByteArray("\x21\xF9\x04", 3)); at >= 0;
       at = gif.indexOf(QByteArray("\x21\xF9\x04", 3), at + 1)) {
    ++frames;
    // After the three marker bytes comes one of flags, then the delay in hundredths of a second,
    // low byte first, at offsets 4 and 5.
    EXPECT_EQ(uint8_t(gif[at + 4]) | uint8_t(gif[at + 5]) << 8, guide->delayCs);
  }
  EXPECT_EQ(frames, guide->frames);
  // The first frame shows the right way: a green check at the top right,
  // the others a red cross.
  QImage first = Artwork_renderFrame(*guide, 0, 2), second = Artwork_renderFrame(*guide, 1, 2);
  // The badge's centre is at pixel (662, 88). Both samples lie 40 pixels, or 20 points, from it:
  // inside the disc of radius 28 but past the white strokes, which reach 14.5 points in those
  // directions.
  const QColor check = first.pixelColor(750 - 88, 88 + 40), cross = second.pixelColor(750 - 88 - 40, 88);
  EXPECT_GT(check.green(), check.red() + 60);
  EXPECT_GT(cross.red(), cross.green() + 60);
}

TEST_F(ArtworkTest, WritesEveryImageAtTwoScales) {
  QTemporaryDir dir;
  ASSERT_TRUE(Artwork_writeAll(dir.path().toStdString()));
  for (const auto& image : Artwork_images())
    for (const char* s : {"@2x.png", "@3x.png"})
      EXPECT_TRUE(QFileInfo::exists(dir.path() + "/" + QString::fromStdString(image.name) + s)) << image.name << s;
  for (const auto& a : Artwork_animations())
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/" + QString::fromStdString(a.name))) << a.name;
}

}  // namespace
