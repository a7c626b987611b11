// The skin steps on input at its ends: frames of no size, one pixel, one
// row or one value, a frame a pixel wide and millions tall, and strengths
// that are NaN or far out of range.
#include <cmath>
#include <limits>
#include <vector>

#include "editsdk/sdk/skin/AutoLevel.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"
#include "editsdk/sdk/skin/SkinAlgorithm.h"
#include "editsdk/sdk/skin/tests/SkinTestSupport.h"

namespace skintest {
namespace {

using namespace zq_realtime_skin;

using SkinBadInputTest = SkinGLTest;

// The luminance low walks only the dark half: one grey up to 127 gives it
// (grey, 255), a spread wide enough to keep.
void expectNeutral(const _levelRange& r, const char* what, int lumLow = 0) {
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r.pairs[i].low, i == 3 ? lumLow : 0) << what << ", pair " << i;
    EXPECT_EQ(r.pairs[i].high, 255) << what << ", pair " << i;
  }
}

// Nothing to stretch: every channel pair stays (0, 255), whatever came before.
TEST_F(SkinBadInputTest, LevelRecordOfFramesWithNoRange) {
  CAutoLevelStep step;
  struct Case {
    const char* what;
    int width, height, value;
  } cases[] = {
      {"all black", 40, 30, 0}, {"all white", 40, 30, 255}, {"one value", 500, 20, 77},
      {"one pixel", 1, 1, 200}, {"one row", 640, 1, 90},   {"one column", 1, 480, 90},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> px(static_cast<size_t>(c.width) * c.height * 4, static_cast<uint8_t>(c.value));
    step.LevelRecord().pairs[0] = {3, 4};
    step.ExecAutoLevelCalc(px.data(), c.width, c.height, c.width * 4, 0);
    expectNeutral(step.LevelRecord(), c.what, c.value <= 127 ? c.value : 0);
  }
  // No pixels at all.
  uint8_t one[4] = {9, 9, 9, 9};
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}, {-3, 4}}) {
    step.LevelRecord().pairs[0] = {3, 4};
    EXPECT_TRUE(step.ExecAutoLevelCalc(one, w, h, 4, 0));
    expectNeutral(step.LevelRecord(), "no size");
  }
  step.LevelRecord().pairs[0] = {3, 4};
  step.ExecAutoLevelCalc(nullptr, 10, 10, 40, 0);
  expectNeutral(step.LevelRecord(), "no data");
}

// One row holding a grey ramp 0..255: threshold 10, so the ends are the
// means of the ten darkest and ten brightest bins.
TEST_F(SkinBadInputTest, LevelRecordOfOneRow) {
  CAutoLevelStep step;
  std::vector<uint8_t> px(256 * 4);
  for (int x = 0; x < 256; ++x) px[x * 4] = px[x * 4 + 1] = px[x * 4 + 2] = static_cast<uint8_t>(x), px[x * 4 + 3] = 255;
  step.ExecAutoLevelCalc(px.data(), 256, 1, 256 * 4, 0);
  const _levelRange& r = step.LevelRecord();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.pairs[i].low, 4) << i;
    EXPECT_EQ(r.pairs[i].high, 250) << i;
  }
  for (int i = 4; i < 7; ++i) {
    EXPECT_EQ(r.pairs[i].low, 0) << i;
    EXPECT_EQ(r.pairs[i].high, 255) << i;
  }
}

// A frame one pixel wide and 8 million tall: sampling row 299 × 8e6 / 300
// overflowed int and read far before the buffer.
TEST_F(SkinBadInputTest, LevelRecordOfAFrameMillionsTall) {
  const int h = 8000000;
  std::vector<uint8_t> px(static_cast<size_t>(h) * 4);
  for (int y = 0; y < h; ++y) px[static_cast<size_t>(y) * 4] = static_cast<uint8_t>(y < h / 2 ? 20 : 220);
  CAutoLevelStep step;
  step.ExecAutoLevelCalc(px.data(), 1, h, 4, 0);
  EXPECT_EQ(step.LevelRecord().pairs[0].low, 20);
  EXPECT_EQ(step.LevelRecord().pairs[0].high, 220);
}

// The CPU levels of no pixels keep the previous output instead of sizing a
// buffer from a negative product.
TEST_F(SkinBadInputTest, CpuLevelsOfNoSize) {
  CAutoLevelStep step;
  std::vector<uint8_t> px(4 * 4, 100);
  uint8_t* out = step.DrawAutoLeveCPU(px.data(), 2, 2);
  ASSERT_NE(out, nullptr);
  const auto pixel = [](int, int) { return _pix_type(); };
  for (auto [w, h] : {std::pair{0, 0}, {-1, 5}, {5, -1}, {-70000, -70000}}) {
    EXPECT_EQ(step.DrawAutoLeveCPU(px.data(), w, h), out);
    EXPECT_EQ(step.DrawAutoLeveCPU(w, h, pixel), out);
  }
  EXPECT_EQ(out[0], 100);  // neutral record: fMin 0, fMax 255
}

// The Gaussian strength: NaN is no strength (127, no lift) and values far
// past 0..100 saturate instead of converting out of the int range.
TEST_F(SkinBadInputTest, GaussianStrengthOutOfRange) {
  CSkinGaussAlgorithm gauss;
  struct Case {
    float s;
    float want;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 127},
      {-100, 89},  // trunc(89.0)
      {-1e12f, -2147483648.0f},
      {1e12f, 2147483647.0f},
      {std::numeric_limits<float>::infinity(), 2147483647.0f},
      {100, 165},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(gauss.SetSkinStrength(c.s));
    EXPECT_EQ(gauss.GetSkinStrength(), c.want) << c.s;
  }
}

// A step that is not positive, or not a number, leaves the blur step.
TEST_F(SkinBadInputTest, BlurStepKeepsOnlyPositiveSteps) {
  CBlurStep blur;
  for (float s : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
    blur.SetStep(s);
    EXPECT_EQ(blur.Step(), 1.0f) << s;
  }
  blur.SetStep(0.5f);
  EXPECT_EQ(blur.Step(), 0.5f);
}

// A blur side GL cannot hold left the blur without storage: the skin pass
// drew without it (a visibly different picture, GL errors left) and the
// setter said yes. It is refused and the side held before stays.
TEST_F(RenderMgrTest, BlurSideBeyondWhatGLHoldsIsRefused) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  const RGBAImage in = smallPhoto(110, 150);
  const GLuint input = texture(in);
  for (int algorithm : {0, 1}) {
    SCOPED_TRACE(algorithm);
    RGBAImage want;
    for (bool huge : {false, true}) {
      zq_realtime_skin::MKXRenderMgr m;
      m.SetUseAlgorithm(algorithm);
      m.SetSkinStrength(100);
      ASSERT_TRUE(m.SetSkinParam(0.75f, 500));
      if (huge) {
        EXPECT_FALSE(m.SetSkinParam(2.0f, most + 1));
        EXPECT_EQ(m.MaxSide(), 500);
        EXPECT_EQ(m.BlurStep()->Step(), 0.75f);
      }
      const GLuint output = emptyTexture(110, 150);
      ASSERT_TRUE(m.ProcessSkinTxt(static_cast<int>(input), 110, 150, static_cast<int>(output)));
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      if (!huge) want = readTexture(output, 110, 150);
      else EXPECT_TRUE(nearImage(readTexture(output, 110, 150), want, 0));
    }
  }
}

}  // namespace
}  // namespace skintest
