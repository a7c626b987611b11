#include "tools/artwork/Artwork.h"

#include <QDir>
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
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  static QGuiApplication* app_;
};
QGuiApplication* ArtworkTest::app_ = nullptr;

const ArtworkImage* find(const std::string& name) {
  for (const auto& i : Artwork_images())
    if (i.name == name) return &i;
  return nullptr;
}

// Fraction of pixels with some opacity.
double coverage(const QImage& img) {
  long covered = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) covered += qAlpha(img.pixel(x, y)) > 0;
  return double(covered) / (img.width() * img.height());
}

TEST_F(ArtworkTest, TheAppsImagesAreDrawnAtTheirSizes) {
  struct Case {
    const char* name;
    int width, height;  // points
  } cases[] = {{"post_normal", 60, 60}, {"tabBar_background", 375, 40}, {"beauty_slider_tips", 33, 42}};
  EXPECT_TRUE(Artwork_duplicates().empty());
  for (const auto& c : cases) {
    const ArtworkImage* image = find(c.name);
    ASSERT_NE(image, nullptr) << c.name;
    for (int scale : {2, 3}) {
      QImage img = Artwork_render(*image, scale);
      EXPECT_EQ(img.width(), c.width * scale) << c.name;
      EXPECT_EQ(img.height(), c.height * scale) << c.name;
      double k = coverage(img);
      EXPECT_GT(k, 0.2) << c.name << " draws something";
      EXPECT_LT(k, 1.0) << c.name << " keeps a transparent outline";
    }
  }
}

TEST_F(ArtworkTest, ShapesSitWhereTheControlsExpectThem) {
  // The strip is transparent at the top corners and white from 10 points down.
  QImage strip = Artwork_render(*find("tabBar_background"), 2);
  EXPECT_EQ(qAlpha(strip.pixel(4, 4)), 0);
  EXPECT_EQ(strip.pixel(40, 60), qRgb(255, 255, 255));
  EXPECT_GT(qAlpha(strip.pixel(375, 6)), 200) << "the arch rises in the middle";
  // The bubble: opaque head, pointed bottom with transparent corners.
  QImage tip = Artwork_render(*find("beauty_slider_tips"), 2);
  EXPECT_GT(qAlpha(tip.pixel(33, 34)), 200);
  EXPECT_EQ(qAlpha(tip.pixel(2, 80)), 0);
  EXPECT_GT(qAlpha(tip.pixel(33, 78)), 100);
}

TEST_F(ArtworkTest, WritesEveryImageAtTwoScales) {
  QTemporaryDir dir;
  ASSERT_TRUE(Artwork_writeAll(dir.path().toStdString()));
  for (const auto& image : Artwork_images())
    for (const char* s : {"@2x.png", "@3x.png"})
      EXPECT_TRUE(QFileInfo::exists(dir.path() + "/" + QString::fromStdString(image.name) + s)) << image.name << s;
}

}  // namespace
