// The edit screen's road on a real face through the makeup library: the
// astronaut's one-inch crop at 1100 × 1500 with whitening 60, smoothing 60
// and thinning 40, without a suit and with each suit at 75.
#include "app/render/KVRRender.h"
#include "app/render/RenderBitmap.h"
#include "app/render/SingleTextureRenderView.h"
#include "app/render/tests/OneInchAstronaut.h"
#include "app/render/tests/RenderTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/graphics/testing/GoldenImage.h"
#include "platform/ui/UIWindow.h"

namespace {

std::vector<double> astronautLandmarks() { return oneinch::landmarks(KALMORA_TESTDATA); }

std::shared_ptr<UIImage> oneInchAstronaut() {
  const cv::Mat big = oneinch::photoRGBA(KALMORA_CACHE_DIR);
  if (big.empty()) return nullptr;
  return renderbitmap::imageFromRGBA(big.data, big.cols, big.rows);
}

cv::Mat rgbaOf(const std::shared_ptr<UIImage>& image) {
  const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
  cv::Mat out(int(h), int(w), CV_8UC4);
  CGContextRef c = CGBitmapContextCreate(out.data, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), image->CGImage());
  return out;
}

TEST(RenderGolden, SuitsOnTheAstronaut) {
  rendertest::useBuildBundle();
  auto photo = oneInchAstronaut();
  const std::vector<double> face = astronautLandmarks();
  if (!photo || face.size() != 212) GTEST_SKIP() << "astronaut.png is installed by scripts/setup";
  const std::string goldens = std::string(KALMORA_TESTDATA) + "/golden/render/";
  // The looks are recorded once the library and all its painters are in.
  const bool compare = std::filesystem::exists(goldens + "suit_1.png") || std::getenv("KALMORA_UPDATE_GOLDEN");
  auto render = KVRRender::getRenderInstance();
  int frames = 0;
  ASSERT_TRUE(render->setInputImage(photo, [&] { ++frames; }));
  ASSERT_TRUE(render->setupFacesWithRect(CGRectZero, photo->size(), face));
  render->whiteFace(60, false);
  render->moPiFace(60, false);
  render->thinFace(40, false);
  EXPECT_EQ(frames, 3);

  // 12 levels: smoothing or whitening at half strength moves the face by
  // 13 and 17 levels; the recorded looks are at most 8 from today's.
  const GoldenTolerance tolerance{12, 16, 0.02};
  struct Look {
    int suit;
    const char* name;
  };
  cv::Mat plain;
  for (const Look& look : {Look{0, "nosuit"}, Look{1, "suit_1"}, Look{2, "suit_2"}, Look{3, "suit_3"},
                           Look{4, "suit_4"}}) {
    SCOPED_TRACE(look.name);
    if (look.suit) render->makeupSuits(look.suit, 75, false);
    else render->clearSuits();
    auto image = render->latestImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 1100);
    EXPECT_EQ(image->size().height, 1500);
    std::string why;
    if (compare) {
      EXPECT_TRUE(GoldenImage::matches(image, goldens + look.name + ".png", &why, tolerance)) << why;
    }
    GoldenImage::writePNG(image, std::string(KALMORA_BUILD_DIR) + "/test-output/render/" + look.name + ".png");
    const cv::Mat px = rgbaOf(image);
    if (look.suit == 0) {
      plain = px.clone();
    } else {
      // Each suit changes the face, not only noise.
      cv::Mat diff;
      cv::absdiff(px, plain, diff);
      EXPECT_GT(cv::mean(diff)[0] + cv::mean(diff)[1] + cv::mean(diff)[2], 0.05);
    }
  }

  // The display view shows what the read-back gives, the same way up.
  const double scale = UIScreen::mainScreen()->scale();
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 1100 / scale, 1500 / scale), render->context());
  ASSERT_TRUE(view);
  view->renderWithTextureId(render->latestTid(), photo->size());
  auto shown = view->eaglLayer()->presentedContents();
  ASSERT_TRUE(shown);
  const cv::Mat read = rgbaOf(render->latestImage());
  ASSERT_EQ(shown->width, read.cols);
  ASSERT_EQ(shown->height, read.rows);
  double total = 0;
  for (int y = 0; y < read.rows; y += 7)
    for (int x = 0; x < read.cols; x += 7)
      for (int k = 0; k < 3; ++k) total += std::abs(int(shown->pixel(x, y)[k]) - int(read.at<cv::Vec4b>(y, x)[k]));
  EXPECT_LT(total / (double(read.rows / 7) * (read.cols / 7) * 3), 2.0);
  view.reset();
  render->disposeSDK();
}

}  // namespace
