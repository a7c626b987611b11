// Tone curves: slot curves through a Catmull-Rom spline, point-list curves
// through a natural cubic spline, and their packing into a curve texture;
// the Gaussian algorithm's strength and the curve it builds from it.
#include <gtest/gtest.h>

#include "editsdk/sdk/skin/CurveBuilder.h"
#include "editsdk/sdk/skin/SkinAlgorithm.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace skintest {
namespace {

using namespace zq_realtime_skin;

struct Level {
  int in, out;
};

void expectLevels(const CurveBuilder& b, std::initializer_list<Level> levels) {
  for (const Level& l : levels) EXPECT_EQ(b.Result()[l.in], l.out) << "level " << l.in;
}

TEST(CurveBuilder, SlotCurves) {
  CurveBuilder b;
  b.MakeCurve();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(b.Result()[i], i);

  // The Gaussian algorithm's curve at strength 200: slots 0, 1, 8 and 16.
  b.Reset();
  b.Append(10, 0);
  b.Append(127, 200);
  b.MakeCurve();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.Result()[i], 0) << i;
  expectLevels(b, {{10, 1}, {126, 199}, {127, 200}, {128, 201}, {255, 255}});
  for (int i = 1; i < 256; ++i) EXPECT_GE(b.Result()[i], b.Result()[i - 1]) << i;

  // Clamped into 0..255 before the slot is chosen: slot 16 becomes (255, 0).
  b.Reset();
  b.Append(300, -5);
  b.MakeCurve();
  expectLevels(b, {{255, 0}, {0, 0}});
  EXPECT_LT(b.Result()[200], 100);

  // 7 falls into slot 0 and replaces (0, 0); 8 fills slot 1.
  b.Reset();
  b.Append(7, 50);
  b.MakeCurve();
  expectLevels(b, {{0, 50}, {6, 50}, {7, 50}});
  b.Reset();
  b.Append(8, 50);
  b.MakeCurve();
  expectLevels(b, {{8, 50}, {255, 255}});
}

TEST(CurveBuilder, PointListCurves) {
  CurveBuilder b;
  b.AppendPS(0, 0);
  b.AppendPS(128, 160);
  b.AppendPS(255, 255);
  b.MakeCurvePS();
  expectLevels(b, {{0, 0}, {64, 86}, {128, 160}, {200, 219}, {255, 255}});
  for (int i = 1; i < 256; ++i) EXPECT_GE(b.Result()[i], b.Result()[i - 1]) << i;

  // Two points: a straight line between them, constant outside.
  b.Reset();
  b.AppendPS(150, 200);
  b.AppendPS(50, 100);  // sorted by x
  b.MakeCurvePS();
  expectLevels(b, {{0, 100}, {49, 100}, {50, 100}, {100, 150}, {150, 200}, {151, 200}, {255, 200}});

  // A single point leaves the table as it was.
  b.Reset();
  b.AppendPS(30, 90);
  b.MakeCurvePS();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(b.Result()[i], i);

  // Equal x: the first appended stays; level 100 itself keeps its value.
  b.Reset();
  b.AppendPS(100, 50);
  b.AppendPS(100, 80);
  b.MakeCurvePS();
  ASSERT_EQ(b.Points().size(), 1u);
  EXPECT_EQ(b.Points()[0].y, 50);
  expectLevels(b, {{0, 50}, {99, 50}, {100, 100}, {101, 50}, {255, 50}});

  // Clamped into 0..255.
  b.Reset();
  b.AppendPS(-20, 300);
  EXPECT_EQ(b.Points()[0].x, 0);
  EXPECT_EQ(b.Points()[0].y, 255);
}

// Levels worked out from the spline formula in exact fractions.
TEST(CurveBuilder, PointListSplineLevels) {
  const struct Case {
    std::vector<CurvePoint> points;
    std::vector<Level> levels;
  } cases[] = {
      // y2 = (0, 3/254, 0): level 64 is 19.906 (32 on the straight line), truncated.
      {{{0, 0}, {128, 64}, {255, 255}}, {{32, 8}, {64, 19}, {100, 40}, {200, 161}}},
      // Overshoots clamped: 293.4 at level 20, -208.9 at level 120.
      {{{0, 0}, {100, 250}, {110, 5}, {255, 255}},
       {{10, 150}, {20, 255}, {99, 255}, {105, 128}, {120, 0}, {200, 0}, {250, 182}}},
  };
  CurveBuilder b;
  for (const Case& c : cases) {
    b.Reset();
    for (const CurvePoint& p : c.points) b.AppendPS(p.x, p.y);
    b.MakeCurvePS();
    for (const Level& l : c.levels) EXPECT_EQ(b.Result()[l.in], l.out) << "level " << l.in;
  }
}

TEST(CurveBuilder, SecondDerivativesOfANaturalSpline) {
  // Three points (0, 0), (1, 1), (2, 0): y2 = (0, -3, 0).
  const std::vector<double> y2 = CurveBuilder::SecondDerivative({{0, 0}, {1, 1}, {2, 0}});
  ASSERT_EQ(y2.size(), 3u);
  EXPECT_DOUBLE_EQ(y2[0], 0);
  EXPECT_DOUBLE_EQ(y2[1], -3);
  EXPECT_DOUBLE_EQ(y2[2], 0);
  // Uneven rows: (0, 0), (1, 2), (3, 1), (6, 4) give y2 = (0, -3, 1.5, 0).
  const std::vector<double> uneven = CurveBuilder::SecondDerivative({{0, 0}, {1, 2}, {3, 1}, {6, 4}});
  ASSERT_EQ(uneven.size(), 4u);
  EXPECT_DOUBLE_EQ(uneven[0], 0);
  EXPECT_DOUBLE_EQ(uneven[1], -3);
  EXPECT_DOUBLE_EQ(uneven[2], 1.5);
  EXPECT_DOUBLE_EQ(uneven[3], 0);
  EXPECT_EQ(CurveBuilder::SecondDerivative({{5, 5}}), std::vector<double>{0.0});
  EXPECT_TRUE(CurveBuilder::SecondDerivative({}).empty());
}

TEST(TextureCurve, OneChannelTakesTheCurve) {
  TextureCurve t;
  t.curveBuilder.AppendPS(0, 255);
  t.curveBuilder.AppendPS(255, 0);
  t.curveBuilder.MakeCurvePS();
  t.setChannelCurve(3);
  const unsigned char* d = t.GetCurveTextureData();
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(d[i * 4 + 0], i);
    ASSERT_EQ(d[i * 4 + 1], i);
    ASSERT_EQ(d[i * 4 + 2], i);
    ASSERT_EQ(d[i * 4 + 3], t.curveBuilder.Result()[i]);
    ASSERT_NEAR(d[i * 4 + 3], 255 - i, 1);
  }
  EXPECT_EQ(CLAMP0255(-1), 0);
  EXPECT_EQ(CLAMP0255(256), 255);
  EXPECT_EQ(CLAMP0255(17), 17);
}

using GaussStrengthTest = kalmora::gltest::GLTest;

TEST_F(GaussStrengthTest, IntegerStrengthAndItsCurve) {
  CSkinGaussAlgorithm a;
  const struct {
    float s;
    int strength;
  } cases[] = {{0, 127}, {2.6f, 127}, {2.7f, 128}, {50, 146}, {100, 165}};
  for (const auto& c : cases) {
    EXPECT_TRUE(a.SetSkinStrength(c.s));
    EXPECT_EQ(a.GetSkinStrength(), static_cast<float>(c.strength)) << c.s;
  }
  // The curve is rebuilt at the next draw: (0, 0), (10, 0), (127, 165), (255, 255).
  ASSERT_TRUE(a.Build());
  const unsigned char* before = a.CurveData();
  EXPECT_EQ(before[127 * 4 + 3], 127);
  a.Draw(nullptr, nullptr, true);
  const unsigned char* d = a.CurveData();
  EXPECT_EQ(d[5 * 4 + 3], 0);
  EXPECT_EQ(d[127 * 4 + 3], 165);
  EXPECT_EQ(d[255 * 4 + 3], 255);
  EXPECT_EQ(d[127 * 4 + 0], 127);  // the colour channels keep the identity
  // Every level, against the slot curve through (10, 0) and (127, strength).
  for (const auto& c : {cases[4], cases[3]}) {
    a.SetSkinStrength(c.s);
    a.Draw(nullptr, nullptr, true);
    CurveBuilder b;
    b.Reset();
    b.Append(10, 0);
    b.Append(127, c.strength);
    b.MakeCurve();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(a.CurveData()[i * 4 + 3], b.Result()[i]) << c.s << " level " << i;
  }
  EXPECT_FALSE(a.GetSmoothLevel());
  EXPECT_TRUE(a.SetWhiteLevel(0.3f));
  EXPECT_FALSE(a.SetWhiteLevel(0));
  EXPECT_FALSE(a.SetSkinColor(1, 1, 1));
  EXPECT_FALSE(a.SetSmoothLevel(1));
}

TEST_F(GaussStrengthTest, AlgorithmZeroSetters) {
  CFUSkinAlgorithm a;
  EXPECT_TRUE(a.SetSkinStrength(0.4f));
  EXPECT_FLOAT_EQ(a.GetSkinStrength(), 0.4f);
  EXPECT_FALSE(a.GetSmoothLevel());
  EXPECT_TRUE(a.SetSmoothLevel(0.2f));
  EXPECT_TRUE(a.GetSmoothLevel());
  EXPECT_FALSE(a.SetWhiteLevel(1));
  EXPECT_FALSE(a.SetSkinColor(1, 0, 0));

  CSkinStep step;
  EXPECT_FALSE(step.SetSkinStrength(10));  // no algorithm yet
  EXPECT_TRUE(step.HasStrength());
  EXPECT_TRUE(step.InitSkinAlgorithm(7));
  EXPECT_FALSE(step.SetSkinColor(0, 0, 0));
  EXPECT_FALSE(step.HasColor());
  EXPECT_TRUE(step.InitSkinAlgorithm(1));
  EXPECT_TRUE(step.SetSkinStrength(50));
  EXPECT_FALSE(step.SetSkinColor(0.2f, 0, 0));
  EXPECT_TRUE(step.HasColor());
}

}  // namespace
}  // namespace skintest
