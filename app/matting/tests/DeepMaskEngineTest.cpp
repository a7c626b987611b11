#include "app/matting/DeepMaskEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/matting/AlphaSolver.h"
#include "app/matting/CQVMatting.h"
#include "app/matting/GuidedFilter.h"
#include "app/matting/ImagePrimitives.h"
#include "app/matting/tests/MattingTestUtil.h"

namespace {

using namespace qvdm;
using matting_test::FakeNetConfig;

// A photo whose R value is given per column (G = B = 0).
std::vector<uint8_t> Columns(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t)>& r) {
  std::vector<uint8_t> px(size_t(w) * h * 3, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[(size_t(y) * w + x) * 3] = r(x);
  return px;
}

struct Engine {
  explicit Engine(MattingOptions options = CQVMatting::mattingOptions(), int side = 64) {
    ok = engine.Init(FakeNetConfig(side), options, 3);
    engine.set_trace(&trace);
  }
  DeepMaskEngine engine;
  RunTrace trace;
  bool ok = false;
};

std::vector<std::string> Labels(const RunTrace& t) {
  std::vector<std::string> out;
  for (const auto& s : t.steps) out.push_back(s.first);
  return out;
}

const std::vector<std::string> kAllLabels = {
    "Generate input tensor", "Run neural network", "Post-process output tensor", "Prepare matting buffer",
    "Resize unknown region", "Resize input pixels", "Fit unknown threshold", "Morphology erode",
    "Morphology dilate", "Expand unknown regions", "Solve alpha", "Prepare smooth buffer",
    "Resize smooth mask", "Resize smooth image", "Smoothing", "Output", "Total"};

// Probability bytes 101, 102, 229 and 230 in four bands: with the wrapper's
// 0.4 and 0.9 the codes are background, unknown, unknown, person. A
// 1000 x 200 photo mats at 1000 x 200, under 250 px on its short side, so
// the band is not widened and the trimap shows the thresholds alone.
TEST(DeepMaskEngine, ThresholdsOfTheWrappersOptions) {
  Engine e;
  ASSERT_TRUE(e.ok);
  const uint8_t bands[4] = {101, 102, 229, 230};
  const auto photo = Columns(1000, 200, [&](uint32_t x) { return bands[x / 250]; });
  ByteBuffer out = e.engine.Run(photo.data(), 1000, 200);
  ASSERT_TRUE(out);
  const RunTrace& t = e.trace;
  ASSERT_EQ(t.fw, 64);
  ASSERT_EQ(t.fh, 12);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(t.probability[size_t(6) * 64 + size_t(b) * 16 + 8], bands[b]) << b;

  EXPECT_EQ(t.mw, 1000u);
  EXPECT_EQ(t.mh, 200u);
  EXPECT_EQ(t.band_radius, 0u);
  const uint8_t codes[4] = {0, 127, 127, 255};
  for (int b = 0; b < 4; ++b) EXPECT_EQ(t.trimap[size_t(100) * 1000 + size_t(b) * 250 + 125], codes[b]) << b;
  std::vector<std::string> expected = kAllLabels;
  expected.erase(expected.begin() + 7, expected.begin() + 10);
  EXPECT_EQ(Labels(t), expected);
}

// The thresholds are the option times 255, truncated: 0.41 gives 104 (of
// 104.55) and 0.87 gives 221 (of 221.85), so 103 is background, 104 and
// 221 unknown and 222 person; rounding would move both edges by one.
TEST(DeepMaskEngine, ThresholdsAreTruncatedProducts) {
  MattingOptions o = CQVMatting::mattingOptions();
  o.trimap_low = 0.41f;
  o.trimap_high = 0.87f;
  Engine e(o);
  ASSERT_TRUE(e.ok);
  const uint8_t bands[4] = {103, 104, 221, 222};
  const auto photo = Columns(1000, 200, [&](uint32_t x) { return bands[x / 250]; });
  ASSERT_TRUE(e.engine.Run(photo.data(), 1000, 200));
  const uint8_t codes[4] = {0, 127, 127, 255};
  for (int b = 0; b < 4; ++b) EXPECT_EQ(e.trace.trimap[size_t(100) * 1000 + size_t(b) * 250 + 125], codes[b]) << b;
}

// The band around a class border spans r pixels on each side (chessboard
// distance), r = truncate(0.004 x short side): a 600 x 800 photo mats at
// 750 x 1000 (r = 3) and smooths at 810 x 1080 (radius 4); a 1000 x 400 one
// mats at 1000 x 400 (r = truncate(1.6) = 1) and smooths at 1080 x 432
// (radius truncate(2.592) = 2). The matte comes back at the photo's size.
TEST(DeepMaskEngine, WorkingSizesAndTheWidenedBand) {
  struct Case {
    uint32_t w, h, mw, mh, sw, sh, r;
    int32_t smooth_radius;
  } const cases[] = {{600, 800, 750, 1000, 810, 1080, 3, 4}, {1000, 400, 1000, 400, 1080, 432, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Engine e;
    ASSERT_TRUE(e.ok);
    const auto photo = Columns(c.w, c.h, [&](uint32_t x) { return x < c.w / 2 ? 250 : 10; });
    ByteBuffer out = e.engine.Run(photo.data(), c.w, c.h);
    ASSERT_TRUE(out);
    const RunTrace& t = e.trace;
    EXPECT_EQ(t.mw, c.mw);
    EXPECT_EQ(t.mh, c.mh);
    EXPECT_EQ(t.sw, c.sw);
    EXPECT_EQ(t.sh, c.sh);
    EXPECT_EQ(t.band_radius, c.r);
    EXPECT_EQ(t.smooth_radius, c.smooth_radius);
    EXPECT_EQ(Labels(t), kAllLabels);
    ASSERT_EQ(t.trimap.size(), size_t(c.mw) * c.mh);
    // The middle row before widening: the probability at the matting size,
    // thresholded.
    const uint32_t mid = c.mh / 2;
    std::vector<uint8_t> plain(size_t(c.mw) * c.mh);
    ResizeGray(t.probability.data(), uint32_t(t.fw), uint32_t(t.fh), plain.data(), c.mw, c.mh);
    ThresholdTrimap(plain.data(), plain.size(), 102, 229);
    auto unknown_run = [&](const uint8_t* row, int& first, int& last) {
      first = last = -1;
      for (int x = 0; x < int(c.mw); ++x) {
        if (row[x] != 127) continue;
        if (first < 0) first = x;
        last = x;
      }
    };
    int pf = -1, pl = -1, first = -1, last = -1;
    unknown_run(&plain[size_t(mid) * c.mw], pf, pl);
    ASSERT_GE(pf, 0);
    // Person on the left, background on the right, the plain band grown by
    // r on each side.
    const uint8_t* row = &t.trimap[size_t(mid) * c.mw];
    unknown_run(row, first, last);
    EXPECT_EQ(first, pf - int(c.r));
    EXPECT_EQ(last, pl + int(c.r));
    for (int x = 0; x < int(c.mw); ++x)
      ASSERT_EQ(row[x], x < first ? 255 : (x <= last ? 127 : 0)) << x;
    // The output keeps the photo's size and the person on the left.
    EXPECT_EQ(out[size_t(c.h / 2) * c.w + 10], 255);
    EXPECT_EQ(out[size_t(c.h / 2) * c.w + c.w - 10], 0);
  }
}

// The solver works on the photo and the trimap at the matting size: its
// alpha is what a solver of its own gives for the traced inputs.
TEST(DeepMaskEngine, SolverSeesThePhotoAtTheMattingSize) {
  Engine e;
  ASSERT_TRUE(e.ok);
  std::vector<uint8_t> photo(size_t(200) * 160 * 3);
  for (uint32_t y = 0; y < 160; ++y)
    for (uint32_t x = 0; x < 200; ++x) {
      uint8_t* p = &photo[(size_t(y) * 200 + x) * 3];
      p[0] = x < 100 ? uint8_t(200 + x % 7) : uint8_t(20 + y % 5);
      p[1] = uint8_t(x + y);
      p[2] = uint8_t(3 * y);
    }
  ASSERT_TRUE(e.engine.Run(photo.data(), 200, 160));
  const RunTrace& t = e.trace;
  ASSERT_EQ(t.mw, 1000u);
  ASSERT_EQ(t.mh, 800u);
  std::vector<uint8_t> rgb(size_t(1000) * 800 * 3);
  ResizeRGB(photo.data(), 200, 160, rgb.data(), 1000, 800);
  EXPECT_EQ(t.matting_rgb, rgb);

  AlphaSolverHandle* solver = nullptr;
  alpha_solver_create(&solver, 1, 3);
  ASSERT_TRUE(alpha_solver_init(&solver, 1000, 800));
  ASSERT_TRUE(alpha_solver_set_input_bgr(&solver, rgb.data(), 1000, 800, 3000));
  ASSERT_TRUE(alpha_solver_set_trimap(&solver, t.trimap.data(), 1000, 800, 1, 1000));
  ASSERT_TRUE(alpha_solver_solve(&solver));
  ByteBuffer alpha = alpha_solver_get_alpha(&solver);
  alpha_solver_destroy(&solver);
  ASSERT_TRUE(alpha);
  EXPECT_EQ(t.solved, std::vector<uint8_t>(alpha.get(), alpha.get() + size_t(1000) * 800));
}

TEST(DeepMaskEngine, SmoothRadiusIsAtLeastOne) {
  MattingOptions o = CQVMatting::mattingOptions();
  o.smooth_factor = 0.0001f;  // 0.108 px at 1080
  Engine e(o);
  ASSERT_TRUE(e.ok);
  const auto photo = Columns(30, 40, [](uint32_t x) { return x < 15 ? 250 : 10; });
  ASSERT_TRUE(e.engine.Run(photo.data(), 30, 40));
  EXPECT_EQ(e.trace.smooth_radius, 1);
}

// The matte is the solved alpha brought to the smooth size, guided-filtered
// with the photo at that size (radius truncate(0.006 x 810) = 4, eps 10), and
// resized back. A gentle ramp keeps the guide's local variance (about 0.7)
// well under eps, so a different eps gives other bytes.
std::vector<uint8_t> SmoothedBack(const RunTrace& t, double eps, uint32_t w, uint32_t h) {
  GuidedFilter* handle = nullptr;
  guided_filter_create(&handle);
  ByteBuffer f = guided_filter_run(&handle, t.smooth_mask.data(), t.smooth_rgb.data(), int32_t(t.sw), int32_t(t.sh),
                                   t.smooth_radius, eps);
  guided_filter_destroy(&handle);
  std::vector<uint8_t> out(size_t(w) * h);
  if (f) ResizeGray(f.get(), t.sw, t.sh, out.data(), w, h);
  return out;
}

TEST(DeepMaskEngine, SmoothingIsTheGuidedFilterAtEpsTen) {
  Engine e;
  ASSERT_TRUE(e.ok);
  const auto photo = Columns(300, 400, [](uint32_t x) { return uint8_t(x * 255 / 299); });
  ByteBuffer out = e.engine.Run(photo.data(), 300, 400);
  ASSERT_TRUE(out);
  const RunTrace& t = e.trace;
  ASSERT_EQ(t.sw, 810u);
  ASSERT_EQ(t.sh, 1080u);
  EXPECT_EQ(t.smooth_radius, 4);

  // The filter's inputs: the solver's alpha and the photo, both resized.
  std::vector<uint8_t> mask(size_t(810) * 1080), rgb(size_t(810) * 1080 * 3);
  ResizeGray(t.solved.data(), t.mw, t.mh, mask.data(), 810, 1080);
  ResizeRGB(photo.data(), 300, 400, rgb.data(), 810, 1080);
  EXPECT_EQ(t.smooth_mask, mask);
  EXPECT_EQ(t.smooth_rgb, rgb);

  const std::vector<uint8_t> got(out.get(), out.get() + size_t(300) * 400);
  EXPECT_EQ(got, SmoothedBack(t, 10.0, 300, 400));
  EXPECT_NE(got, SmoothedBack(t, 1.0, 300, 400));
  EXPECT_NE(got, SmoothedBack(t, 100.0, 300, 400));
}

// The probability comes from the fitted part of the network output only: a
// portrait photo sits between two bands of the raw mean, which the fake
// network turns into a different byte.
TEST(DeepMaskEngine, ProbabilityIsTheFittedRegion) {
  Engine e;
  ASSERT_TRUE(e.ok);
  const auto photo = Columns(300, 600, [](uint32_t) { return 240; });
  ASSERT_TRUE(e.engine.Run(photo.data(), 300, 600));
  const RunTrace& t = e.trace;
  ASSERT_EQ(t.fw, 32);
  ASSERT_EQ(t.fh, 64);
  ASSERT_EQ(t.probability.size(), size_t(32 * 64));
  for (uint8_t p : t.probability) ASSERT_EQ(p, 240);
}

std::string RunWithLevel(const char* level) {
  if (level) {
    setenv("QVDM_CPP_MIN_VLOG_LEVEL", level, 1);
  } else {
    unsetenv("QVDM_CPP_MIN_VLOG_LEVEL");
  }
  DeepMaskEngine engine;
  const bool ok = engine.Init(FakeNetConfig(64), CQVMatting::mattingOptions(), 3);
  unsetenv("QVDM_CPP_MIN_VLOG_LEVEL");
  if (!ok) return "init failed";
  const auto photo = Columns(300, 400, [](uint32_t x) { return x < 150 ? 250 : 10; });
  testing::internal::CaptureStdout();
  ByteBuffer out = engine.Run(photo.data(), 300, 400);
  std::string printed = testing::internal::GetCapturedStdout();
  return out ? printed : "run failed";
}

TEST(DeepMaskEngine, TimingLinesFollowTheLevel) {
  struct Case {
    const char* level;
    bool prints;
  } cases[] = {{nullptr, false}, {"0", false}, {"0x", false}, {"1", true}, {"2", true}, {"", true}};
  const std::regex line(R"(^(.+): \d+\.\d\d ms$)");
  for (const Case& c : cases) {
    const std::string printed = RunWithLevel(c.level);
    SCOPED_TRACE(c.level ? std::string("level \"") + c.level + "\"" : std::string("unset"));
    if (!c.prints) {
      EXPECT_EQ(printed, "");
      continue;
    }
    std::vector<std::string> labels;
    std::istringstream in(printed);
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, line)) << l;
      labels.push_back(m[1]);
    }
    EXPECT_EQ(labels, kAllLabels);
  }
}

// Timing lines are in milliseconds: each step counts from the previous
// stamp, so the steps add up to "Total", which lies within the wall time of
// the call (a run of a 600 x 800 photo takes well over a millisecond).
TEST(DeepMaskEngine, TimingLinesAreMilliseconds) {
  Engine e;
  ASSERT_TRUE(e.ok);
  const auto photo = Columns(600, 800, [](uint32_t x) { return x < 300 ? 250 : 10; });
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(e.engine.Run(photo.data(), 600, 800));
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const auto& steps = e.trace.steps;
  ASSERT_EQ(steps.back().first, "Total");
  double sum = 0;
  for (size_t i = 0; i + 1 < steps.size(); ++i) sum += steps[i].second;
  const double total = steps.back().second;
  EXPECT_NEAR(sum, total, 0.05);
  EXPECT_LE(total, wall + 1.0);
  EXPECT_GE(total, 0.25 * wall);  // a tenth of it would be a wrong unit
}

std::string ErrorOf(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST(DeepMaskEngine, InitFailures) {
  struct Case {
    const char* name;
    std::function<void(NetConfig&)> change;
    const char* message;
  } cases[] = {
      {"no model", [](NetConfig& c) { c.model_data.reset(); }, "Load Neural Network Failed."},
      {"garbage model",
       [](NetConfig& c) {
         c.model_data = ByteBuffer(new uint8_t[64]());
         c.model_size = 64;
       },
       "Load Neural Network Failed."},
      {"two inputs", [](NetConfig& c) { c.input_shapes.push_back("1,3,64,64"); },
       "Segmentation model only support one input and one output."},
      {"no output shape", [](NetConfig& c) { c.output_shapes.clear(); },
       "Segmentation model only support one input and one output."},
      {"one plane out", [](NetConfig& c) { c.output_shapes = {"1,1,64,64"}; },
       "Segmentation model configuration is not usable."},
      {"short mean", [](NetConfig& c) { c.mean.pop_back(); }, "Segmentation model configuration is not usable."},
      {"NaN mean", [](NetConfig& c) { c.mean[1] = std::nanf(""); }, "Segmentation model mean or std is not usable."},
      {"infinite mean", [](NetConfig& c) { c.mean[0] = -INFINITY; }, "Segmentation model mean or std is not usable."},
      {"NaN std", [](NetConfig& c) { c.std[2] = std::nanf(""); }, "Segmentation model mean or std is not usable."},
      {"infinite std", [](NetConfig& c) { c.std[0] = INFINITY; }, "Segmentation model mean or std is not usable."},
      {"zero std", [](NetConfig& c) { c.std[1] = 0.f; }, "Segmentation model mean or std is not usable."},
      {"negative zero std", [](NetConfig& c) { c.std[0] = -0.f; }, "Segmentation model mean or std is not usable."},
      // 1 / 1e-40 overflows a float.
      {"tiny std", [](NetConfig& c) { c.std[2] = 1e-40f; }, "Segmentation model mean or std is not usable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetConfig net = FakeNetConfig(64);
    c.change(net);
    DeepMaskEngine engine;
    bool ok = true;
    const std::string err = ErrorOf([&] { ok = engine.Init(net, CQVMatting::mattingOptions(), 3); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Whatever Init left, Run answers empty with a message.
    const auto photo = Columns(20, 20, [](uint32_t) { return 0; });
    ByteBuffer out;
    EXPECT_NE(ErrorOf([&] { out = engine.Run(photo.data(), 20, 20); }), "");
    EXPECT_FALSE(out);
  }
}

// Photos under 2 x 2, or so thin that a working side or the fitted side in
// the 64 px network input truncates below 2, give an empty result with a
// message instead of resizing empty buffers.
TEST(DeepMaskEngine, UnusablePhotoSizes) {
  Engine e;
  ASSERT_TRUE(e.ok);
  struct Case {
    uint32_t w, h;
    bool works;
  } cases[] = {{1, 1, false},     {1, 50, false},  {2, 2, true},    {1000, 1, false}, {3000, 2, false},
               {501, 1, false},    {1000, 2, false}, {1000, 32, true}, {20, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const auto photo = Columns(c.w, c.h, [](uint32_t) { return 250; });
    ByteBuffer out;
    const std::string err = ErrorOf([&] { out = e.engine.Run(photo.data(), c.w, c.h); });
    EXPECT_EQ(bool(out), c.works);
    EXPECT_EQ(err.empty(), c.works) << err;
  }
  ByteBuffer out;
  EXPECT_NE(ErrorOf([&] { out = e.engine.Run(nullptr, 20, 20); }), "");
  EXPECT_FALSE(out);
}

TEST(DeepMaskEngine, NetworkRunFailure) {
  DeepMaskEngine engine;
  ASSERT_TRUE(engine.Init(FakeNetConfig(64, true), CQVMatting::mattingOptions(), 3));
  const auto photo = Columns(20, 20, [](uint32_t) { return 0; });
  ByteBuffer out;
  const std::string err = ErrorOf([&] { out = engine.Run(photo.data(), 20, 20); });
  EXPECT_FALSE(out);
  EXPECT_NE(err.find("Failed at run model."), std::string::npos) << err;
}

TEST(DeepMaskEngine, RunBeforeInit) {
  DeepMaskEngine engine;
  const auto photo = Columns(20, 20, [](uint32_t) { return 0; });
  ByteBuffer out;
  EXPECT_EQ(ErrorOf([&] { out = engine.Run(photo.data(), 20, 20); }), "Run error: the engine is not initialised.");
  EXPECT_FALSE(out);
}

TEST(DeepMaskEngine, WorkingSizeAndThresholdHelpers) {
  struct Case {
    uint32_t max, w, h, ow, oh;
  } cases[] = {{1000, 600, 800, 750, 1000}, {1080, 600, 800, 810, 1080}, {1000, 4000, 3000, 1000, 750},
               {1000, 1000, 200, 1000, 200}, {1000, 1000, 1, 1000, 1},     {1000, 3000, 2, 1000, 0},
               // 239.76 either way: a fraction of a pixel is dropped, not rounded
               {720, 333, 1000, 239, 720},   {720, 1000, 333, 720, 239}};
  for (const Case& c : cases) {
    uint32_t w = 0, h = 0;
    WorkingSize(c.max, c.w, c.h, w, h);
    EXPECT_EQ(w, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.oh) << c.w << "x" << c.h;
  }
  uint8_t v[] = {0, 101, 102, 150, 229, 230, 255};
  ThresholdTrimap(v, sizeof v, 102, 229);
  EXPECT_EQ(std::vector<uint8_t>(v, v + sizeof v), (std::vector<uint8_t>{0, 0, 127, 127, 127, 255, 255}));
}

}  // namespace
