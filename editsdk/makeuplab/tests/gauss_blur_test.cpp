#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/GPUGaussBlur.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GaussGenerator, RadiiTapsAndWeights) {
  struct Case {
    float sigma;
    int radius;
    int arrayLength;    // 2m + 1 varyings
    int fragmentTaps;   // extra taps computed per fragment, per side
  } cases[] = {{0.3f, 2, 3, 0},   {2.0f, 6, 7, 0}, {10.0f, 22, 15, 4}, {0.29f, 0, 0, 0},
               // The weight at distance 3 reaches 1/256 near sigma 0.985: an odd distance
               // rounds up to the next even radius.
               {0.98f, 2, 3, 0}, {0.985f, 4, 5, 0},
               // Beyond sigma ~102 no weight reaches 1/256; a NaN sigma has no radius either.
               {150.0f, 0, 0, 0}, {std::nanf(""), 0, 0, 0}, {INFINITY, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma);
    EXPECT_EQ(DynamicGuassGenerator::RadiusForSigma(c.sigma), c.radius);
    DynamicGuassGenerator g;
    std::string v, f;
    g.OptimizedGuassShader(c.sigma, v, f);
    if (c.radius == 0) {
      EXPECT_TRUE(v.empty() && f.empty());
      continue;
    }
    EXPECT_NE(v.find("varying vec2 blurCoordinates[" + std::to_string(c.arrayLength) + "]"), std::string::npos);
    EXPECT_EQ(count(f, "blurCoordinates[0] + step *"), static_cast<size_t>(c.fragmentTaps));
    // The weights written into the text sum to 1.
    const mt::BlurTaps taps = mt::referenceBlurTaps(c.sigma);
    float sum = taps.weights[0];
    for (float w : taps.folded) sum += 2 * w;
    EXPECT_NEAR(sum, 1.0f, 1e-5);
    EXPECT_EQ(taps.radius, c.radius);
    EXPECT_NE(f.find(std::to_string(taps.weights[0]).substr(0, 7)), std::string::npos);
    // A uniform of both stages must have one precision in both, or the program does not link
    // on a GPU whose fragments fall back to mediump.
    for (const char* u : {"uniform mediump vec2 Offset;", "uniform mediump vec2 ImageSize;"}) {
      EXPECT_EQ(count(v, u), 1u) << u;
      EXPECT_EQ(count(f, u), 1u) << u;
    }
  }
  // The int argument of GenerateShaders takes no part.
  DynamicGuassGenerator g;
  std::string v1, f1, v2, f2;
  g.GenerateShaders(3, 2.0f, v1, f1);
  g.GenerateShaders(99, 2.0f, v2, f2);
  EXPECT_EQ(f1, f2);
}

TEST(GaussGenerator, IntermediateSize) {
  struct Case {
    int W, H, maxSide, w, h;
  } cases[] = {
      {1000, 750, 500, 500, 375},
      {300, 200, 500, 300, 200},
      {333, 1000, 250, 83, 250},
      // A strip whose short side would round down to nothing keeps one pixel.
      {1200, 2, 500, 500, 1},
      {3, 4000, 250, 1, 250},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    GPUGaussBlur::IntermediateSize(c.W, c.H, c.maxSide, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.W << " x " << c.H << " at most " << c.maxSide;
  }
}

class GaussBlurGL : public EngineGLTest {};

TEST_F(GaussBlurGL, TwoPassesMatchTheReference) {
  struct Case {
    const char* name;
    RGBAImage image;
    float sigma;
    int maxSide;
  } cases[] = {
      {"noise", RGBAImage::noise(90, 70, 41), 1.5f, 500},
      {"noise downscaled", RGBAImage::noise(120, 60, 42), 3.0f, 80},
      {"photo wide sigma", photo(160, 120), 9.7f, 500},
      {"strip one pixel high once downscaled", RGBAImage::noise(1200, 2, 45), 1.5f, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.image.width, 0);
    GPUGaussBlur blur;
    blur.SetParam(c.sigma);
    ASSERT_NE(blur.GetProgram(), MU_GL_INVALID_VALUE);
    auto in = texture(c.image);
    GLTexture out;
    out.setSize(c.image.width, c.image.height);
    blur.Render(render.get(), in.get(), &out, c.maxSide);

    const int W = c.image.width, H = c.image.height;
    int w = 0, h = 0;
    GPUGaussBlur::IntermediateSize(W, H, c.maxSide, w, h);
    ASSERT_TRUE(w > 0 && h > 0) << "the first pass has nowhere to draw";
    const mt::BlurTaps taps = mt::referenceBlurTaps(c.sigma + 0.3f);
    const FImage first = mt::referenceBlurPass(FImage::fromRGBA(c.image), w, h, taps, {1, 0}, {W, H});
    // The intermediate texture holds bytes: round the reference too.
    const FImage second = mt::referenceBlurPass(FImage::fromRGBA(first.toRGBA()), W, H, taps, {0, 1}, {w, h});
    EXPECT_TRUE(mt::nearImage(mt::readBack(out), second.toRGBA(), 2));
  }
}

TEST_F(GaussBlurGL, AFailedProgramLeavesTheOutput) {
  GPUGaussBlur blur;  // never set: no program
  const RGBAImage image = RGBAImage::noise(20, 20, 43);
  auto in = texture(image);
  auto out = texture(RGBAImage::filled(20, 20, 1, 2, 3, 4));
  blur.Render(render.get(), in.get(), out.get(), 500);
  EXPECT_EQ(mt::readBack(*out).pixels, RGBAImage::filled(20, 20, 1, 2, 3, 4).pixels);
}

TEST_F(GaussBlurGL, ASigmaWithoutARadiusBuildsNoProgram) {
  const RGBAImage image = RGBAImage::noise(20, 20, 44);
  auto in = texture(image);
  for (float sigma : {500.0f, std::nanf("")}) {
    SCOPED_TRACE(sigma);
    GPUGaussBlur blur;
    blur.SetParam(sigma);
    EXPECT_EQ(blur.GetProgram(), MU_GL_INVALID_VALUE);
    auto out = texture(RGBAImage::filled(20, 20, 1, 2, 3, 4));
    blur.Render(render.get(), in.get(), out.get(), 500);
    EXPECT_EQ(mt::readBack(*out).pixels, RGBAImage::filled(20, 20, 1, 2, 3, 4).pixels);
  }
}

}  // namespace
