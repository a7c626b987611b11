// The still path's two forms on a reddish picture given as RGBA bytes: the
// texture it hands back holds the picture's own colours, and its passes see
// them, so the texture form and the byte form give the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "editsdk/sdk/MKXMakeupSDKController.h"
#include "editsdk/sdk/MKXMakeupSDKCtr.h"
#include "editsdk/sdk/MKXMakeupStaticCtr.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace {

using kalmora::gltest::RGBAImage;

class SDKStillChannels : public kalmora::gltest::GLTest {};

// Opaque, red well above green and green above blue, varied across the picture.
RGBAImage reddish(int w, int h) {
  RGBAImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image.at(x, y);
      p[0] = static_cast<std::uint8_t>(150 + 100 * x / (w - 1));
      p[1] = static_cast<std::uint8_t>(60 + 40 * y / (h - 1));
      p[2] = static_cast<std::uint8_t>(20 + 20 * (x + y) / (w + h - 2));
      p[3] = 255;
    }
  return image;
}

unsigned char* copyOf(const RGBAImage& image) {
  auto* bytes = new unsigned char[image.pixels.size()];
  std::copy(image.pixels.begin(), image.pixels.end(), bytes);
  return bytes;
}

TEST_F(SDKStillChannels, TextureFormKeepsTheOrderOfRGBABytes) {
  const int W = 64, H = 60;
  // Points on a grid over the middle: the mouth's box lies on the picture.
  std::vector<CGPoint> face;
  for (int i = 0; i < 106; ++i) face.push_back(CGPoint{17 + i % 10 * 3.0, 15 + i / 10 * 3.0});
  const RGBAImage photo = reddish(W, H);
  struct Case {
    const char* what;
    bool draws;
    std::function<void(MKXMakeupSDKController&)> setUp;
  } cases[] = {
      {"nothing to do", false, [](MKXMakeupSDKController&) {}},
      {"contrast", true,
       [](MKXMakeupSDKController& s) { ASSERT_TRUE(s.mParamsController()->fSetupParam_Contrast(40)); }},
      {"saturation", true,
       [](MKXMakeupSDKController& s) { ASSERT_TRUE(s.mParamsController()->fSetupParam_Saturation(-60)); }},
      // A matte lipstick measures the lips on the CPU first.
      {"red lipstick", true,
       [&](MKXMakeupSDKController& s) {
         ASSERT_TRUE(s.fSetupFacesPoints({face}));
         ASSERT_TRUE(s.mParamsController()->fSetupParam_MouthLipsPaint(80, 1, {255, 0, 0, 255}, 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sdk = MKXMakeupSDKController::initWithContext(context, std::nullopt);
    ASSERT_NE(sdk, nullptr);
    c.setUp(*sdk);
    ASSERT_TRUE(sdk->fSetupRGBA(copyOf(photo), W, H));
    int id = 0, w = 0, h = 0;
    ASSERT_TRUE(sdk->mStaticController()->fStaticMakeForTextureID(&id, &w, &h));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    const RGBAImage shown = kalmora::gltest::readTexture(static_cast<GLuint>(id), W, H);
    // The byte form runs the same passes on the bytes as they are.
    int bw = 0, bh = 0;
    const unsigned char* bytes = sdk->fGetCore()->fGetStaticCtr()->fStaticMakeForRAW(bw, bh);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bw, W);
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int k = 0; k < 4; ++k)
          worst = std::max(worst, std::abs(int(shown.at(x, y)[k]) - int(bytes[(y * W + x) * 4 + k])));
    EXPECT_LE(worst, 1) << "the texture form against the byte form";
    EXPECT_EQ(!std::equal(photo.pixels.begin(), photo.pixels.end(), bytes), c.draws);
    EXPECT_GT(int(shown.at(W / 2, H / 2)[0]), int(shown.at(W / 2, H / 2)[2])) << "red stays red";
    sdk.reset();
  }
}

}  // namespace
