// The face lift's draw on the GL: no draw without a strength, the identity
// copy, the warped photo against the CPU reference, other output sizes, and
// re-mapped landmarks against the warped picture.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/tests/WarpTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
using namespace warptest;
using Pt = cv::Point_<float>;

namespace {

class WarpGLTest : public EngineGLTest {
 protected:
  // Runs the renderer over input into a new output of W × H (the input's
  // size when 0).
  RGBAImage warp(FaceLiftRender& r, FaceFeatureAdapter& face, const RGBAImage& image, bool* drawn = nullptr,
                 int W = 0, int H = 0) {
    auto in = texture(image);
    GLTexture out;
    out.setSize(W ? W : image.width, H ? H : image.height);
    const bool ok = r.Run(&face, in.get(), &out, render->GetFBO(), shader(MAKEUP_SHADER_NORMAL));
    if (drawn) *drawn = ok;
    return mt::readBack(out);
  }
};

TEST_F(WarpGLTest, NoStrengthNoGLCall) {
  auto r = liftRenderer(30);
  FaceFeatureAdapter face = adapter(templateFace(0.1f));
  auto in = texture(RGBAImage::noise(64, 64, 1));
  GLTexture out;
  out.setSize(64, 64);
  ShaderEntity* copy = shader(MAKEUP_SHADER_NORMAL);
  const unsigned fbo = render->GetFBO();
  for (float v : {0.0f, 1.0f, -1.0f, 0.5f}) {
    Strengths::all(v).applyTo(*r);
    r->SetThinNose(-50);
    kalmora::gltest::GLCallCounter calls;
    EXPECT_FALSE(r->Run(&face, in.get(), &out, fbo, copy)) << v;
    EXPECT_EQ(calls.calls(), 0u) << v;
  }
}

// A renderer used before Initialize has no grid: it draws nothing and says
// so, whether or not a grid size was set first.
TEST_F(WarpGLTest, BeforeInitializeNothingIsDrawn) {
  FaceFeatureAdapter face = adapter(templateFace(0.1f));
  const RGBAImage kept = RGBAImage::filled(64, 64, 1, 2, 3, 4);
  for (bool sized : {false, true}) {
    SCOPED_TRACE(sized);
    FaceLiftRender r;
    if (sized) r.SetMeshGridNum(20);
    r.SetThinFace(50);
    auto in = texture(RGBAImage::noise(64, 64, 1));
    auto out = texture(kept);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.Run(&face, in.get(), out.get(), render->GetFBO(), shader(MAKEUP_SHADER_NORMAL)));
    r.DrawMesh(in.get(), out.get(), render->GetFBO(), shader(MAKEUP_SHADER_NORMAL));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mt::readBack(*out).pixels, kept.pixels);
  }
}

TEST_F(WarpGLTest, TheIdentityMeshCopiesExactly) {
  // Odd sizes: a flip or a half-texel shift would show.
  const RGBAImage image = RGBAImage::noise(173, 131, 3);
  for (int grid : {1, 30, 200}) {
    SCOPED_TRACE(grid);
    auto r = liftRenderer(grid);
    r->SetBigEye(-50);  // runs the small-face step, which changes nothing
    FaceFeatureAdapter face = adapter(templateFace(0.1f, 20, 10));
    bool drawn = false;
    const RGBAImage out = warp(*r, face, image, &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(out.pixels, image.pixels);
  }
}

TEST_F(WarpGLTest, DrawMatchesTheCPUReference) {
  const RGBAImage image = photo();
  std::vector<Pt> pts = astronautFace();
  if (image.width == 0 || pts.size() != 106) GTEST_SKIP() << "needs the astronaut photo and its landmarks";
  struct Case {
    const char* what;
    Strengths s;
    int grid, W, H;  // output size, 0: the input's
  } cases[] = {
      {"all twelve, still grid", Strengths::all(60), 200, 0, 0},
      {"all twelve, real-time grid", Strengths::all(60), 30, 0, 0},
      {"all twelve negative", Strengths::all(-60), 200, 0, 0},
      // The viewport is the output: the whole warped input, scaled.
      {"a smaller output", Strengths::all(60), 200, 300, 200},
      {"a larger output", Strengths::all(60), 30, 700, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = liftRenderer(c.grid);
    c.s.applyTo(*r);
    FaceFeatureAdapter face = adapter(pts);
    bool drawn = false;
    const RGBAImage out = warp(*r, face, image, &drawn, c.W, c.H);
    ASSERT_TRUE(drawn);
    std::vector<uint8_t> edge;
    const RGBAImage ref = referenceDraw(*r, image, out.width, out.height, &edge);
    EXPECT_TRUE(mt::nearImage(out, ref, 2, &edge));
    // And it is a warp: the photo moved.
    if (c.W == 0) {
      EXPECT_FALSE(mt::nearImage(out, image, 10));
    }
  }
}

// Soft white dots (radius 3) at the given points of one group.
RGBAImage dots(int W, int H, const std::vector<Pt>& at) {
  RGBAImage image = RGBAImage::filled(W, H, 0, 0, 0, 255);
  for (const Pt& p : at)
    for (int y = static_cast<int>(p.y) - 5; y <= static_cast<int>(p.y) + 5; ++y)
      for (int x = static_cast<int>(p.x) - 5; x <= static_cast<int>(p.x) + 5; ++x) {
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        const float d = std::hypot(x + 0.5f - p.x, y + 0.5f - p.y);
        const float v = std::clamp(3.5f - d, 0.0f, 1.0f);
        uint8_t* px = image.at(x, y);
        px[0] = px[1] = px[2] = std::max(px[0], static_cast<uint8_t>(std::lround(255 * v)));
      }
  return image;
}

// The centroid of the brightness within 7 px of p, and its mass.
std::pair<Pt, double> centroid(const RGBAImage& image, Pt p) {
  double sx = 0, sy = 0, m = 0;
  for (int y = static_cast<int>(p.y) - 7; y <= static_cast<int>(p.y) + 7; ++y)
    for (int x = static_cast<int>(p.x) - 7; x <= static_cast<int>(p.x) + 7; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const double v = image.at(x, y)[0];
      sx += v * (x + 0.5);
      sy += v * (y + 0.5);
      m += v;
    }
  return {m > 0 ? Pt(static_cast<float>(sx / m), static_cast<float>(sy / m)) : p, m};
}

TEST_F(WarpGLTest, RemappedLandmarksFollowThePicture) {
  std::vector<Pt> pts = astronautFace();
  if (pts.size() != 106) GTEST_SKIP() << "needs the astronaut landmarks";
  for (Pt& p : pts) p = oneInchPoint(p);
  const int W = 1100, H = 1500;
  const FaceFeatureAdapter given = adapter(pts);
  // Groups of landmarks at least 16 px apart, drawn one group at a time.
  std::vector<std::vector<int>> groups;
  for (int k = 0; k < 106; ++k) {
    bool placed = false;
    for (auto& g : groups) {
      if (std::all_of(g.begin(), g.end(), [&](int j) {
            return cv::norm(given.origin_features[j] - given.origin_features[k]) >= 16;
          })) {
        g.push_back(k);
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back({k});
  }
  // The re-mapping inverts the mesh to first order (t - (q - t)), exact up
  // to the displacement's change across it: within 1.5 px for each warp;
  // the four stacked move the contour so far that it reaches about 3 px.
  struct Case {
    const char* what;
    Strengths s;
    double limit;
  } cases[] = {
      {"thin face", [] { Strengths s; s.thinFace = 50; return s; }(), 1.5},
      {"V face", [] { Strengths s; s.vFace = 50; return s; }(), 1.5},
      {"small face", [] { Strengths s; s.smallFace = 50; return s; }(), 1.5},
      {"big eye", [] { Strengths s; s.bigEye = 50; return s; }(), 1.5},
      {"all four together", [] { Strengths s; s.thinFace = s.vFace = s.smallFace = s.bigEye = 50; return s; }(), 4},
  };
  double worst = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = liftRenderer(200);
    c.s.applyTo(*r);
    double caseWorst = 0, farthest = 0;
    int moved = 0;
    for (const auto& g : groups) {
      std::vector<Pt> at;
      for (int k : g) at.push_back(given.origin_features[k]);
      const RGBAImage input = dots(W, H, at);
      std::vector<FaceFeatureAdapter> faces{given};
      bool drawn = false;
      const RGBAImage out = warp(*r, faces[0], input, &drawn);
      ASSERT_TRUE(drawn);
      r->UpdateWarpedFeatures(&faces);
      for (int k : g) {
        const Pt expected = faces[0].features[k];
        const double shift = cv::norm(expected - given.origin_features[k]);
        if (shift > 0.5) ++moved;
        farthest = std::max(farthest, shift);
        const auto [found, mass] = centroid(out, expected);
        const auto [inputDot, inputMass] = centroid(input, given.origin_features[k]);
        (void)inputDot;
        // The whole dot lies in the window, else it was looked for in the
        // wrong place.
        EXPECT_GT(mass, 0.6 * inputMass) << k;
        const double e = cv::norm(found - expected);
        EXPECT_LT(e, c.limit) << k;
        caseWorst = std::max(caseWorst, e);
      }
    }
    EXPECT_GT(moved, 10);  // the warp moved the landmarks it is about
    std::printf("re-mapping, %s at 50 on the 200 grid: largest error %.3f px (%d landmarks moved, up to %.1f px)\n",
                c.what, caseWorst, moved, farthest);
    if (c.limit == 1.5) worst = std::max(worst, caseWorst);
  }
  std::printf("re-mapping: largest error of the single warps %.3f px\n", worst);
}

}  // namespace
