// The CPU side of the tone steps: the level record, the CPU levels, the
// NV21 sample, and the face-luminance statistics with their curve and gamma.
#include <cmath>
#include <string>
#include <vector>

#include "editsdk/sdk/skin/AutoLevel.h"
#include "editsdk/sdk/skin/AutoLuminance.h"
#include "editsdk/sdk/skin/tests/SkinTestSupport.h"

namespace skintest {
namespace {

using namespace zq_realtime_skin;

using ToneStepsTest = SkinGLTest;

struct Pair {
  int low, high;
};
void expectPairs(const _levelRange& r, std::initializer_list<Pair> pairs) {
  int i = 0;
  for (const Pair& p : pairs) {
    EXPECT_EQ(r.pairs[i].low, p.low) << "pair " << i;
    EXPECT_EQ(r.pairs[i].high, p.high) << "pair " << i;
    ++i;
  }
}

TEST_F(ToneStepsTest, LevelRecordIsNeutralBeforeAnyMeasurement) {
  CAutoLevelStep step;
  expectPairs(step.LevelRecord(), {{0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}});
}

TEST_F(ToneStepsTest, LevelMeasurement) {
  CAutoLevelStep step;
  // Uniform grey: every spread is below 10.
  RGBAImage grey = RGBAImage::filled(50, 40, 128, 128, 128, 255);
  step.ExecAutoLevelCalc(grey.pixels.data(), 50, 40, 200, 0);
  expectPairs(step.LevelRecord(), {{0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}});

  // Ten rows of v = 20 + 20k: red v, green v / 2 + 10, blue v / 4 + 5
  // (threshold 10 = one row). Luminance of row 0 is 19 and never reaches
  // the bright half; joint range 10..200.
  RGBAImage rows(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const int v = 20 + 20 * y;
      uint8_t* p = rows.at(x, y);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v / 2 + 10);
      p[2] = static_cast<uint8_t>(v / 4 + 5);
      p[3] = 255;
    }
  step.ExecAutoLevelCalc(rows.pixels.data(), 10, 10, 40, 0);
  expectPairs(step.LevelRecord(),
              {{20, 200}, {20, 110}, {10, 55}, {19, 255}, {13, 255}, {13, 134}, {0, 60}, {0, 255}});
  // The same pixels in blue-green-red-alpha order under a non-zero code.
  RGBAImage bgra = rows.swappedRedBlue();
  step.ExecAutoLevelCalc(bgra.pixels.data(), 10, 10, 40, 1);
  EXPECT_EQ(step.LevelRecord().pairs[0].high, 200);
  EXPECT_EQ(step.LevelRecord().pairs[2].high, 55);

  // A 20 × 20 sample has the threshold 10, not 4: nine dark pixels at 5
  // and the walk takes the whole next bin.
  RGBAImage few = RGBAImage::filled(20, 20, 100, 100, 100, 255);
  for (int i = 0; i < 9; ++i) few.at(i, 0)[0] = 5;
  for (int i = 0; i < 20; ++i) few.at(i, 19)[0] = 200;
  step.ExecAutoLevelCalc(few.pixels.data(), 20, 20, 80, 0);
  EXPECT_EQ(step.LevelRecord().pairs[0].low, (9 * 5 + 371 * 100) / 380);

  // 100 × 100 greys has the threshold 100: 60 pixels at 0 and 60 at 20 reach
  // it at bin 20 (low (60 × 0 + 60 × 20) / 120 = 10); the other 9880 at 128
  // give the channel highs and leave the luminance high unreached.
  RGBAImage grid = RGBAImage::filled(100, 100, 128, 128, 128, 255);
  for (int i = 0; i < 120; ++i) {
    uint8_t* p = grid.at(i % 100, i / 100);
    p[0] = p[1] = p[2] = static_cast<uint8_t>(i < 60 ? 0 : 20);
  }
  step.ExecAutoLevelCalc(grid.pixels.data(), 100, 100, 400, 0);
  expectPairs(step.LevelRecord(),
              {{10, 128}, {10, 128}, {10, 128}, {10, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}});

  // A red spread of exactly 9 (100 .. 109) is still too narrow; one of 10
  // (100 .. 110) is kept, and so is its joint pair.
  for (int top : {109, 110}) {
    SCOPED_TRACE(top);
    RGBAImage halves = RGBAImage::filled(20, 20, 100, 100, 100, 255);
    for (int y = 10; y < 20; ++y)
      for (int x = 0; x < 20; ++x) halves.at(x, y)[0] = static_cast<uint8_t>(top);
    step.ExecAutoLevelCalc(halves.pixels.data(), 20, 20, 80, 0);
    const Pair red = top == 109 ? Pair{0, 255} : Pair{100, 110};
    expectPairs(step.LevelRecord(), {red, {0, 255}, {0, 255}, {100, 255}, red, {0, 255}, {0, 255}, {0, 255}});
  }

  // 100 × 100 with exactly 100 dark pixels (50 at 0, 50 at 20): the walk
  // stops at bin 20, one sample fewer would carry it on to the greys.
  RGBAImage hundred = RGBAImage::filled(100, 100, 128, 128, 128, 255);
  for (int i = 0; i < 100; ++i) {
    uint8_t* p = hundred.at(i, 0);
    p[0] = p[1] = p[2] = static_cast<uint8_t>(i < 50 ? 0 : 20);
  }
  step.ExecAutoLevelCalc(hundred.pixels.data(), 100, 100, 400, 0);
  EXPECT_EQ(step.LevelRecord().pairs[0].low, 10);
  EXPECT_EQ(step.LevelRecord().pairs[3].low, 10);
}

TEST_F(ToneStepsTest, LevelSampleGrid) {
  CAutoLevelStep step;
  // Sampled columns (j × width / columns) hold a ramp, the others 255: a
  // whole-image walk would find a high of 255.
  const struct {
    int w, h, cols, rows;
  } cases[] = {{200, 100, 200, 100}, {1200, 600, 300, 150}, {600, 1200, 150, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    RGBAImage img = RGBAImage::filled(c.w, c.h, 255, 255, 255, 255);
    for (int k = 0; k < c.rows; ++k)
      for (int j = 0; j < c.cols; ++j) {
        uint8_t* p = img.at(j * c.w / c.cols, k * c.h / c.rows);
        p[0] = p[1] = p[2] = static_cast<uint8_t>(j * 200 / c.cols);
      }
    step.ExecAutoLevelCalc(img.pixels.data(), c.w, c.h, c.w * 4, 0);
    EXPECT_LT(step.LevelRecord().pairs[0].high, 200);
    EXPECT_LT(step.LevelRecord().pairs[0].low, 10);
  }
}

TEST_F(ToneStepsTest, CpuLevels) {
  CAutoLevelStep step;
  _levelRange& r = step.LevelRecord();
  r.pairs[0] = {20, 240};
  r.pairs[1] = {30, 250};
  r.pairs[2] = {10, 230};
  // fMin = 26, fMax = 254.
  const unsigned char in[6 * 4] = {254, 26, 140, 7, 255, 0, 200, 9, 30, 30, 30, 0,
                                   0, 0, 0, 0, 128, 128, 128, 0, 250, 250, 250, 0};
  const unsigned char* buffer = step.DrawAutoLeveCPU(in, 6, 1);
  const int expectBuffer[6 * 4] = {255, 0, 127, 7, 255, 0, 194, 9, 4, 4, 4, 0, 0, 0, 0, 0, 114, 114, 114, 0,
                                   250, 250, 250, 0};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(buffer[i], expectBuffer[i]) << i;
  const unsigned char* accessor = step.DrawAutoLeveCPU(6, 1, [&](int x, int) {
    _pix_type p;
    std::copy(in + x * 4, in + x * 4 + 4, p.c);
    return p;
  });
  EXPECT_EQ(accessor[2], 128);  // 127.5 rounds up here
  EXPECT_EQ(accessor[0], 255);
  EXPECT_EQ(step.DrawAutoLeveCPU(nullptr, 6, 1), accessor);
}

TEST_F(ToneStepsTest, Nv21Sample) {
  CAutoLevelStep step;
  const struct {
    int w, h, sw, sh;
  } cases[] = {{640, 480, 300, 225}, {100, 50, 300, 150}, {480, 640, 225, 300}};
  for (const auto& c : cases) {
    std::vector<unsigned char> frame(static_cast<size_t>(c.w) * c.h * 3 / 2, 128);
    int sw = 0, sh = 0;
    step.ExecAutoLevelCalcYUV(frame.data(), c.w, c.h, sw, sh);
    EXPECT_EQ(sw, c.sw);
    EXPECT_EQ(sh, c.sh);
  }
  // Y 100, V 150, U 110 by the fixed-point tables: (132, 86, 61, 255).
  std::vector<unsigned char> frame(640 * 480 * 3 / 2, 100);
  for (size_t i = 640 * 480; i < frame.size(); i += 2) {
    frame[i] = 150;
    frame[i + 1] = 110;
  }
  int sw = 0, sh = 0;
  const unsigned char* s = step.ExecAutoLevelCalcYUV(frame.data(), 640, 480, sw, sh);
  EXPECT_EQ(s[0], 132);
  EXPECT_EQ(s[1], 86);
  EXPECT_EQ(s[2], 61);
  EXPECT_EQ(s[3], 255);
  // A frame narrower than the sample is sampled over its whole width.
  std::vector<unsigned char> narrow(100 * 50 * 3 / 2, 128);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) narrow[y * 100 + x] = static_cast<unsigned char>(16 + 2 * x);
  s = step.ExecAutoLevelCalcYUV(narrow.data(), 100, 50, sw, sh);
  EXPECT_EQ(s[0], 0);          // Y 16 at the left edge
  EXPECT_GT(s[299 * 4], 200);  // Y 214 at the right edge
  // The far ends of the chroma tables, where a factor a little off moves a whole level:
  // Y 50, V 255, U 128 gives (242, 0, 39); Y 240, V 255, U 0 gives (255, 207, 2).
  const unsigned char ends[4 * 2 + 4] = {50, 50, 240, 240, 50, 50, 240, 240, 255, 128, 255, 0};
  unsigned char rgba[4 * 2 * 4];
  CAutoLevelStep::YUV420ToRGBA(ends, 4, 2, rgba, 4, 2);
  EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{242, 0, 39, 255}));
  EXPECT_EQ(std::vector<int>(rgba + 8, rgba + 12), (std::vector<int>{255, 207, 2, 255}));
  EXPECT_EQ(CAutoLevelStep::clp[0], 0);
  EXPECT_EQ(CAutoLevelStep::clp[384 + 77], 77);
  EXPECT_EQ(CAutoLevelStep::clp[1023], 255);
}

TEST_F(ToneStepsTest, DownScaledMeasurement) {
  CAutoLevelStep step;
  // Red ramps across, blue stays flat: the read-back reads red as red.
  RGBAImage img(1000, 500);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 1000; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / 999);
      p[1] = 100;
      p[2] = 60;
      p[3] = 255;
    }
  MKXTexture2D* t = wrap(img);
  {
    kalmora::gltest::GLCallCounter calls;
    step.DrawScale(t);  // no limit yet: nothing at all
    EXPECT_EQ(calls.calls(), 0u);
  }
  EXPECT_TRUE(step.ExecAutoLevelCalcMax(nullptr, 0, 0, 200));
  step.DrawScale(t);
  EXPECT_EQ(step.ScaledWidth(), 200);
  EXPECT_EQ(step.ScaledHeight(), 100);
  const _levelRange& r = step.LevelRecord();
  EXPECT_LT(r.pairs[0].low, 10);
  EXPECT_GT(r.pairs[0].high, 245);
  expectPairs(r, {{r.pairs[0].low, r.pairs[0].high}, {0, 255}, {0, 255}});
}

// ---- luminance statistics -------------------------------------------------

struct Sample {
  uint8_t r, g, b, skin;
};

// The accessor statistics over one row of samples.
struct Stats {
  bool built;
  int mean, max, min;
  float gamma;
};
Stats run(CAutoLuminanceStep& lum, const std::vector<Sample>& s, int mode) {
  Stats out{};
  out.built = lum.ExecAutoLuminanceCalc(
      [&](int x, int) {
        _pix_type p;
        p.c[0] = s[x].r;
        p.c[1] = s[x].g;
        p.c[2] = s[x].b;
        return p;
      },
      [&](int x, int) {
        _pix_type p;
        p.c[3] = s[x].skin;
        return p;
      },
      static_cast<int>(s.size()), 1, mode, out.mean, out.max, out.min, out.gamma);
  return out;
}

// L 60 with weights 10 + 10 + 1 (skin 13), L 150 with 10 + 7 (skin 170),
// and L 250 with skin 12 (weight 0): mean 100, darker half 60, brighter 150.
std::vector<Sample> meanHundred() {
  return {{61, 60, 58, 255}, {61, 60, 58, 255}, {61, 60, 58, 13},  {151, 150, 148, 255},
          {151, 150, 148, 170}, {251, 250, 248, 12}};
}

TEST_F(ToneStepsTest, LuminanceTargetsAndCurves) {
  CAutoLuminanceStep lum;
  Stats s = run(lum, meanHundred(), 0);
  EXPECT_EQ(s.mean, 100);
  EXPECT_EQ(s.min, 60);
  EXPECT_EQ(s.max, 150);
  EXPECT_TRUE(s.built);
  EXPECT_TRUE(lum.IsUpdateCurve());
  EXPECT_EQ(lum.CurveData()[100 * 4 + 3], 113);  // target int(100 × 1.1375)
  EXPECT_EQ(lum.CurveData()[0 * 4 + 3], 0);
  EXPECT_EQ(lum.CurveData()[255 * 4 + 3], 255);
  EXPECT_FLOAT_EQ(s.gamma, std::pow(100.0f / 60.0f, 0.33333334f));
  EXPECT_FLOAT_EQ(lum.Gamma(), s.gamma);

  s = run(lum, meanHundred(), 1);
  EXPECT_TRUE(s.built);
  EXPECT_EQ(lum.CurveData()[100 * 4 + 3], 105);  // int(100 × 1.05)

  s = run(lum, meanHundred(), 2);
  EXPECT_FALSE(s.built);
  EXPECT_FALSE(lum.IsUpdateCurve());
  EXPECT_EQ(lum.CurveData()[100 * 4 + 3], 105);  // the texture keeps its last curve

  // Mean 150 and bright half 152: target 134 is not above the mean.
  std::vector<Sample> bright = {{150, 149, 147, 255}, {150, 149, 147, 255}, {150, 149, 147, 13},
                                {153, 152, 150, 255}, {153, 152, 150, 170}};
  s = run(lum, bright, 0);
  EXPECT_EQ(s.mean, 150);
  EXPECT_EQ(s.max, 152);
  EXPECT_FALSE(s.built);
}

// One channel at a time, at levels whose weighted value lies just above or
// just below a whole number: 0.299 × 97 = 29.003, 0.299 × 204 = 60.996,
// 0.587 × 46 = 27.002, 0.587 × 247 = 144.989, 0.114 × 193 = 22.002,
// 0.114 × 114 = 12.996.
TEST_F(ToneStepsTest, LuminanceWeights) {
  CAutoLuminanceStep lum;
  const struct {
    Sample sample;
    int level;
  } colours[] = {{{97, 0, 0, 255}, 29},  {{204, 0, 0, 255}, 60},  {{0, 46, 0, 255}, 27},
                 {{0, 247, 0, 255}, 144}, {{0, 0, 193, 255}, 22}, {{0, 0, 114, 255}, 12}};
  for (const auto& c : colours) {
    const Stats s = run(lum, {c.sample}, 0);
    EXPECT_EQ(s.mean, c.level) << int(c.sample.r) << "," << int(c.sample.g) << "," << int(c.sample.b);
    EXPECT_EQ(s.min, c.level);
  }

  // Black at weight 10 beside level 100 at the skin's weight w: mean
  // int(100w / (10 + w)). 38 / 25.5 + 0.5 = 1.99 and 64 / 25.5 + 0.5 = 3.01.
  const struct {
    uint8_t skin;
    int mean;
  } skins[] = {{12, 0}, {13, 9}, {38, 9}, {39, 16}, {63, 16}, {64, 23}, {255, 50}};
  for (const auto& c : skins) {
    const Stats s = run(lum, {{0, 0, 0, 255}, {101, 100, 98, c.skin}}, 0);
    EXPECT_EQ(s.mean, c.mean) << "skin " << int(c.skin);
  }

  // Equal weights at 60 and 150: the count reaches exactly half at bin 60,
  // which is not more than half, so the darker part takes both.
  const Stats s = run(lum, {{61, 60, 58, 255}, {151, 150, 148, 255}}, 0);
  EXPECT_EQ(s.min, 105);
  EXPECT_EQ(s.max, 0);
}

// The buffer form takes its gamma from the bright half, the accessor form
// from the mean.
TEST_F(ToneStepsTest, LuminanceBufferGamma) {
  CAutoLuminanceStep lum;
  std::vector<unsigned char> colour, skin;
  for (const Sample& s : meanHundred()) {
    colour.insert(colour.end(), {s.r, s.g, s.b, 255});
    skin.push_back(s.skin);
  }
  EXPECT_TRUE(lum.ExecAutoLuminanceCalc(colour.data(), skin.data(), static_cast<int>(skin.size()), 1, 0));
  EXPECT_EQ(lum.CurveData()[100 * 4 + 3], 113);
  EXPECT_FLOAT_EQ(lum.Gamma(), std::pow(150.0f / 60.0f, 0.33333334f));
  EXPECT_FALSE(lum.ExecAutoLuminanceCalc(nullptr, skin.data(), 1, 1, 0));
}

TEST_F(ToneStepsTest, LuminanceEdgeCases) {
  CAutoLuminanceStep lum;
  // All the weight in one bin: min is that bin, max 0.
  Stats s = run(lum, {{91, 90, 88, 255}, {91, 90, 88, 255}}, 0);
  EXPECT_EQ(s.min, 90);
  EXPECT_EQ(s.max, 0);
  // No skin at all: everything 0, no curve, and the gamma stays 1.
  s = run(lum, {{91, 90, 88, 12}, {200, 200, 200, 0}}, 0);
  EXPECT_EQ(s.mean, 0);
  EXPECT_EQ(s.min, 0);
  EXPECT_EQ(s.max, 0);
  EXPECT_FALSE(s.built);
  EXPECT_EQ(s.gamma, 1.0f);
  // The darker half in bin 0: no finite gamma, so 1.
  s = run(lum, {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 13}, {101, 100, 98, 255}, {101, 100, 98, 170}}, 0);
  EXPECT_EQ(s.min, 0);
  EXPECT_TRUE(s.built);
  EXPECT_EQ(s.gamma, 1.0f);
  EXPECT_EQ(lum.ShaderGamma(), 1.0f);
}

TEST_F(ToneStepsTest, LuminanceStepState) {
  CAutoLuminanceStep lum;
  EXPECT_EQ(lum.Gamma(), 0.0f);
  EXPECT_EQ(lum.ShaderGamma(), 1.0f);  // never 1 / 0
  lum.EnableSaLut(true);
  EXPECT_EQ(lum.Gamma(), 1.0f);
  EXPECT_TRUE(lum.IsUpdateSaLut());
  lum.EnableSaLut(false);
  EXPECT_FALSE(lum.IsUpdateSaLut());

  std::vector<unsigned char> table(64 * 64 * 4, 200);
  EXPECT_TRUE(lum.SetSaturationLutData(table.data(), 64, 64));
  EXPECT_TRUE(lum.IsUpdateSaLut());
  EXPECT_TRUE(glIsTexture(lum.SaLutTxt()->TextureId()));
  // Clearing frees the table and switches it off.
  EXPECT_TRUE(lum.ClearLutData());
  EXPECT_FALSE(lum.IsUpdateSaLut());
  EXPECT_EQ(lum.SaLutTxt()->TextureId(), kNoTexture);
  EXPECT_TRUE(lum.SetSaturationLutData(table.data(), 64, 64));
  EXPECT_FALSE(lum.SetSaturationLutData(nullptr, 64, 64));
  EXPECT_FALSE(lum.IsUpdateSaLut());

  run(lum, meanHundred(), 0);
  lum.Reset();
  EXPECT_FALSE(lum.IsUpdateCurve());
  EXPECT_EQ(lum.Gamma(), 1.0f);
}

TEST_F(ToneStepsTest, LuminanceGrids) {
  const struct {
    int w, h, gw, gh;
  } cases[] = {{400, 300, 50, 37}, {30, 20, 50, 50}, {120, 90, 50, 45}, {90, 120, 45, 50}, {50, 1000, 2, 50}};
  for (const auto& c : cases) {
    int gw, gh;
    CAutoLuminanceStep::GridSize(c.w, c.h, 50, gw, gh);
    EXPECT_EQ(gw, c.gw) << c.w << " x " << c.h;
    EXPECT_EQ(gh, c.gh) << c.w << " x " << c.h;
  }
  CAutoLuminanceStep lum;
  // The nearest pixel of the face box, limited to the buffer.
  RGBAImage img(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) img.at(x, y)[0] = static_cast<uint8_t>(10 * y + x);
  const _rect_type face(2, 4, 8, 6);
  EXPECT_EQ(lum.AreaFast(img.pixels.data(), 10, 10, 40, face, false, 4, 3, 1, 1).c[0], 10 * 6 + 4);
  EXPECT_EQ(lum.AreaFast(img.pixels.data(), 10, 10, 40, face, false, 4, 3, 3, 2).c[0], 10 * 8 + 8);
  EXPECT_EQ(lum.AreaFast(img.pixels.data(), 10, 10, 40, _rect_type(8, 8, 8, 8), false, 2, 2, 1, 1).c[0], 99);
}

}  // namespace
}  // namespace skintest
