// The same parameters give the same picture whatever was rendered before:
// the edit screen renders a picked look twice (the pick, then the slider's
// value) and saves whichever came last, so the two renders must agree.
#include "app/render/KVRRender.h"
#include "app/render/RenderBitmap.h"
#include "app/render/tests/OneInchAstronaut.h"
#include "app/render/tests/RenderTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<UIImage> oneInchAstronaut() {
  const cv::Mat big = oneinch::photoRGBA(KALMORA_CACHE_DIR);
  if (big.empty()) return nullptr;
  return renderbitmap::imageFromRGBA(big.data, big.cols, big.rows);
}

// Pixels that differ in any channel, and the largest difference.
std::pair<size_t, int> difference(const kalmora::gltest::RGBAImage& a, const kalmora::gltest::RGBAImage& b) {
  size_t n = 0;
  int most = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      bool differs = false;
      for (int k = 0; k < 4; ++k) {
        const int d = std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k]));
        most = std::max(most, d);
        differs = differs || d != 0;
      }
      n += differs;
    }
  return {n, most};
}

TEST(RenderRepeat, ALookRenderedAgainAtTheSameValuesIsTheSamePicture) {
  rendertest::useBuildBundle();
  auto photo = oneInchAstronaut();
  const std::vector<double> face = oneinch::landmarks(KALMORA_TESTDATA);
  if (!photo || face.size() != 212) GTEST_SKIP() << "astronaut.png is installed by scripts/setup";
  auto render = KVRRender::getRenderInstance();
  ASSERT_TRUE(render->setInputImage(photo, [] {}));
  ASSERT_TRUE(render->setupFacesWithRect(CGRectZero, photo->size(), face));
  render->whiteFace(60, false);
  render->moPiFace(60, false);
  render->thinFace(40, false);
  // Each look follows another, so every pick meets what the one before left;
  // a look picked again after another predecessor must match its first time.
  std::map<int, kalmora::gltest::RGBAImage> first;
  for (int suit : {1, 2, 3, 4, 1, 3, 2, 4, 0, 2}) {
    SCOPED_TRACE("suit " + std::to_string(suit));
    if (suit) render->makeupSuits(suit, 75, false);
    else render->clearSuits();
    const auto picked = rendertest::pixelsOf(render->latestImage());
    render->makeupSuits(suit, 75, false);
    const auto again = rendertest::pixelsOf(render->latestImage());
    ASSERT_EQ(picked.width, again.width);
    ASSERT_EQ(picked.height, again.height);
    const auto [pixels, most] = difference(picked, again);
    EXPECT_EQ(pixels, 0u) << "picked and rendered again: largest difference " << most;
    if (!first.count(suit)) {
      first[suit] = picked;
      continue;
    }
    const auto [earlier, mostEarlier] = difference(first[suit], picked);
    EXPECT_EQ(earlier, 0u) << "picked now and before: largest difference " << mostEarlier;
  }
  render->disposeSDK();
}

}  // namespace
