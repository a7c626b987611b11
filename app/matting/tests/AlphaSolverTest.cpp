#include "app/matting/AlphaSolver.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/matting/tests/MattingTestUtil.h"
#include "platform/graphics/testing/ShortOfMemory.h"

// The solver's lists take 64-byte aligned blocks. A test may have the next
// such block of at least some size refused, once, on whichever thread asks.
namespace {
std::atomic<size_t> refuseAlignedFrom{0};
}  // namespace

void* operator new(std::size_t n, std::align_val_t a) {
  size_t from = refuseAlignedFrom.load();
  if (from && n >= from && refuseAlignedFrom.compare_exchange_strong(from, 0)) throw std::bad_alloc();
  void* p = nullptr;
  if (posix_memalign(&p, std::max(size_t(a), sizeof(void*)), n ? n : 1) != 0) throw std::bad_alloc();
  return p;
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace qvdm;

// Owns a handle the way the engine does: created with a thread count,
// destroyed at scope end.
struct Solver {
  explicit Solver(int threads = 3) { alpha_solver_create(&handle, 1, threads); }
  ~Solver() { alpha_solver_destroy(&handle); }
  AlphaSolverHandle* handle = nullptr;
};

cv::Mat Solve(const cv::Mat& rgb, const cv::Mat& trimap, int threads = 3) {
  Solver s(threads);
  const int w = rgb.cols, h = rgb.rows;
  EXPECT_TRUE(alpha_solver_init(&s.handle, w, h));
  EXPECT_TRUE(alpha_solver_set_input_bgr(&s.handle, rgb.ptr<uint8_t>(), w, h, w * 3));
  EXPECT_TRUE(alpha_solver_set_trimap(&s.handle, trimap.ptr<uint8_t>(), w, h, 1, w));
  EXPECT_TRUE(alpha_solver_solve(&s.handle));
  ByteBuffer a = alpha_solver_get_alpha(&s.handle);
  EXPECT_TRUE(alpha_solver_reset(&s.handle));
  return cv::Mat(h, w, CV_8U, a.get()).clone();
}

cv::Mat Filled(int w, int h, cv::Vec3b c) { return cv::Mat(h, w, CV_8UC3, cv::Scalar(c[0], c[1], c[2])); }

TEST(AlphaSolverHandle, CreateAndDestroyEmptyTheCallersVariable) {
  AlphaSolverHandle* h = nullptr;
  EXPECT_EQ(alpha_solver_create(&h, 1, 3), &h);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, 1);
  EXPECT_NE(h->solver, nullptr);
  EXPECT_EQ(alpha_solver_destroy(&h), &h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(alpha_solver_destroy(&h), &h);  // an empty variable stays empty
  EXPECT_EQ(h, nullptr);

  // Another kind holds no solver; its operations fail instead of crashing.
  alpha_solver_create(&h, 2, 3);
  EXPECT_EQ(h->solver, nullptr);
  EXPECT_FALSE(alpha_solver_init(&h, 4, 4));
  EXPECT_FALSE(alpha_solver_solve(&h));
  EXPECT_EQ(alpha_solver_get_alpha(&h), nullptr);
  alpha_solver_destroy(&h);
}

TEST(AlphaSolverHandle, GetAlphaAfterInitIsZero) {
  Solver s;
  ASSERT_TRUE(alpha_solver_init(&s.handle, 7, 5));
  ByteBuffer a = alpha_solver_get_alpha(&s.handle);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(a[i], 0) << i;
  // Nothing loaded since init: solve refuses rather than read an absent image.
  EXPECT_FALSE(alpha_solver_solve(&s.handle));
  EXPECT_FALSE(alpha_solver_init(&s.handle, -1, 5));
  EXPECT_FALSE(alpha_solver_init(&s.handle, 1 << 20, 1 << 20));
}

TEST(AlphaSolverHandle, InputValidation) {
  Solver s;
  ASSERT_TRUE(alpha_solver_init(&s.handle, 4, 3));
  std::vector<uint8_t> img(4 * 3 * 3 + 8, 10), tri(4 * 3 * 4, 0);
  struct Case {
    const char* name;
    const uint8_t* bytes;
    int w, h, stride;
    bool ok;
  };
  const Case cases[] = {
      {"valid", img.data(), 4, 3, 12, true},
      {"stride 3w+1", img.data(), 4, 3, 13, false},
      {"width differs", img.data(), 5, 3, 15, false},
      {"height differs", img.data(), 4, 2, 12, false},
      {"no bytes", nullptr, 4, 3, 12, false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(alpha_solver_set_input_bgr(&s.handle, c.bytes, c.w, c.h, c.stride), c.ok) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.ok ? "" : "set_input_bgr error: invalid params.") << c.name;
  }
  EXPECT_FALSE(alpha_solver_set_trimap(&s.handle, tri.data(), 3, 3, 1, 3));
  EXPECT_FALSE(alpha_solver_set_trimap(&s.handle, nullptr, 4, 3, 1, 4));
  EXPECT_FALSE(alpha_solver_set_trimap(&s.handle, tri.data(), 4, 3, 0, 4));
  EXPECT_FALSE(alpha_solver_set_trimap(&s.handle, tri.data(), 4, 3, 4, 8));  // rows overlap
}

// A refused call changes nothing: the image and trimap loaded before it are
// what solve uses. After reset the solver is empty again: the old sizes are
// refused and solve has nothing to work on.
TEST(AlphaSolverHandle, RefusedCallsKeepTheLoadedState) {
  const int w = 6, h = 4;
  cv::Mat rgb = Filled(w, h, {90, 90, 90}), other = Filled(w, h, {10, 200, 30});
  cv::Mat tri(h, w, CV_8U, cv::Scalar(0));
  tri.colRange(3, w).setTo(255);
  const cv::Mat allUnknown(h, w, CV_8U, cv::Scalar(127));
  Solver s;
  ASSERT_TRUE(alpha_solver_init(&s.handle, w, h));
  ASSERT_TRUE(alpha_solver_set_input_bgr(&s.handle, rgb.ptr<uint8_t>(), w, h, w * 3));
  ASSERT_TRUE(alpha_solver_set_trimap(&s.handle, tri.ptr<uint8_t>(), w, h, 1, w));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(alpha_solver_set_input_bgr(&s.handle, other.ptr<uint8_t>(), w, h, w * 3 + 1));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(alpha_solver_set_trimap(&s.handle, allUnknown.ptr<uint8_t>(), w - 1, h, 1, w));
  ASSERT_TRUE(alpha_solver_solve(&s.handle));
  ByteBuffer a = alpha_solver_get_alpha(&s.handle);
  ByteBuffer again = alpha_solver_get_alpha(&s.handle);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(a[i], tri.data[i]) << i;
    EXPECT_EQ(again[i], a[i]) << i;
  }

  ASSERT_TRUE(alpha_solver_reset(&s.handle));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(alpha_solver_set_input_bgr(&s.handle, rgb.ptr<uint8_t>(), w, h, w * 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "set_input_bgr error: invalid params.");
  EXPECT_FALSE(alpha_solver_set_trimap(&s.handle, tri.ptr<uint8_t>(), w, h, 1, w));
  EXPECT_FALSE(alpha_solver_solve(&s.handle));
  EXPECT_NE(alpha_solver_get_alpha(&s.handle), nullptr);  // zero bytes, still a buffer
}

// An empty image and a single pixel solve without reading outside: the
// lone pixel, known or not, has no neighbour to take samples from.
TEST(AlphaSolverHandle, EmptyAndOnePixelImages) {
  Solver s;
  const uint8_t rgb[3] = {50, 60, 70};
  ASSERT_TRUE(alpha_solver_init(&s.handle, 0, 0));
  EXPECT_TRUE(alpha_solver_set_input_bgr(&s.handle, rgb, 0, 0, 0));
  EXPECT_TRUE(alpha_solver_set_trimap(&s.handle, rgb, 0, 0, 1, 0));
  EXPECT_TRUE(alpha_solver_solve(&s.handle));
  EXPECT_NE(alpha_solver_get_alpha(&s.handle), nullptr);
  for (const uint8_t code : {uint8_t(0), uint8_t(255), uint8_t(127)}) {
    ASSERT_TRUE(alpha_solver_init(&s.handle, 1, 1));
    ASSERT_TRUE(alpha_solver_set_input_bgr(&s.handle, rgb, 1, 1, 3));
    ASSERT_TRUE(alpha_solver_set_trimap(&s.handle, &code, 1, 1, 1, 1));
    ASSERT_TRUE(alpha_solver_solve(&s.handle));
    ByteBuffer a = alpha_solver_get_alpha(&s.handle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], code == 127 ? 0 : code) << int(code);
  }
}

TEST(AlphaSolverHandle, TrimapPixelStepReadsOneChannel) {
  // A four-byte interleaved trimap: only byte 0 of each pixel is the code.
  const int w = 6, h = 4;
  cv::Mat rgb = Filled(w, h, {90, 90, 90});
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgba[(y * w + x) * 4] = x < 3 ? 0 : 255;
  Solver s;
  ASSERT_TRUE(alpha_solver_init(&s.handle, w, h));
  ASSERT_TRUE(alpha_solver_set_input_bgr(&s.handle, rgb.ptr<uint8_t>(), w, h, w * 3));
  ASSERT_TRUE(alpha_solver_set_trimap(&s.handle, rgba.data(), w, h, 4, w * 4));
  ASSERT_TRUE(alpha_solver_solve(&s.handle));
  ByteBuffer a = alpha_solver_get_alpha(&s.handle);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(a[y * w + x], x < 3 ? 0 : 255) << x << "," << y;
}

// The unknown pixels' lists refused room on the solver's threads: the solve
// ends with std::bad_alloc on the caller's thread (the engine's out-of-memory
// answer), rather than leaving a thread (which ends the process).
TEST(AlphaSolver, ListsRefusedOnThreadsReachTheCaller) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      ([&] {
        const int w = 3000, h = 3000;
        Solve(Filled(64, 64, {90, 90, 90}), cv::Mat(64, 64, CV_8U, cv::Scalar(127)));  // the threads started
        const cv::Mat rgb = Filled(w, h, {90, 90, 90}), trimap(h, w, CV_8U, cv::Scalar(127));
        Solver s;
        if (!alpha_solver_init(&s.handle, w, h) ||
            !alpha_solver_set_input_bgr(&s.handle, rgb.ptr<uint8_t>(), w, h, w * 3) ||
            !alpha_solver_set_trimap(&s.handle, trimap.ptr<uint8_t>(), w, h, 1, w))
          _exit(10);
        // Every pixel unknown: 9 M entries, far beyond the room left.
        if (!BoundAddressSpaceTo(20)) _exit(11);
        try {
          alpha_solver_solve(&s.handle);
        } catch (const std::bad_alloc&) {
          _exit(0);
        }
        _exit(12);
      }()),
      ::testing::ExitedWithCode(0), "");
}

// One thread's list refused room while the others fill theirs: the solve
// raises the refusal, never goes on to answer a matte that misses the pixels
// that thread did not get to.
TEST(AlphaSolver, AListRefusedOnOneThreadFailsTheSolve) {
  const int w = 300, h = 300;
  // Known rows every sixteenth, of the one colour: every other pixel takes their class.
  const cv::Mat rgb = Filled(w, h, {90, 90, 90});
  cv::Mat trimap(h, w, CV_8U, cv::Scalar(127));
  for (int y = 0; y < h; y += 16) trimap.row(y).setTo(255);
  Solver s;
  ASSERT_TRUE(alpha_solver_init(&s.handle, w, h));
  ASSERT_TRUE(alpha_solver_set_input_bgr(&s.handle, rgb.ptr<uint8_t>(), w, h, w * 3));
  ASSERT_TRUE(alpha_solver_set_trimap(&s.handle, trimap.ptr<uint8_t>(), w, h, 1, w));
  refuseAlignedFrom = 64 << 10;  // a list of some thousands of pixels
  EXPECT_THROW(alpha_solver_solve(&s.handle), std::bad_alloc);
  EXPECT_EQ(refuseAlignedFrom.exchange(0), 0u) << "no list grew that far";
}

TEST(AlphaSolver, TrimapWithoutUnknownIsTheAlpha) {
  cv::Mat rgb(9, 11, CV_8UC3);
  cv::randu(rgb, 0, 255);
  cv::Mat tri(9, 11, CV_8U);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) tri.at<uint8_t>(y, x) = (x * 7 + y * 3) % 5 < 2 ? 255 : 0;
  EXPECT_EQ(cv::countNonZero(Solve(rgb, tri) != tri), 0);
}

TEST(AlphaSolver, TrimapWithoutKnownGivesZero) {
  cv::Mat rgb(12, 10, CV_8UC3);
  cv::randu(rgb, 0, 255);
  cv::Mat tri(12, 10, CV_8U, cv::Scalar(127));
  EXPECT_EQ(cv::countNonZero(Solve(rgb, tri)), 0);
}

// A 21 x 21 image: red foreground in columns 0-7, a purple unknown band in
// columns 8-12, blue background in columns 13-20. The case's candidates are
// known pixels of a colour near the purple of p = (10, 10), written in
// coordinates relative to p + (-4, -4). Matched, p takes the candidate's
// class in the expanded trimap; unmatched, it stays unknown.
struct ExpandCase {
  const char* name;
  struct Cand {
    int x, y;
    cv::Vec3b color;
    uint8_t code;
  };
  std::vector<Cand> cands;
  int expected;  // expanded code of p
};

TEST(AlphaSolver, ExpansionOfKnownRegions) {
  const cv::Vec3b purple{128, 0, 128};
  const ExpandCase cases[] = {
      {"colour distance 25 matches", {{5, 4, {133, 0, 128}, 255}}, 255},
      {"colour distance 26 does not", {{5, 4, {133, 1, 128}, 255}}, 127},
      {"ring 1 before ring 2", {{6, 4, purple, 255}, {5, 5, purple, 0}}, 0},
      {"row scan before column scan", {{4, 3, purple, 255}, {5, 5, purple, 0}}, 0},
      {"bottom wins over top in a column", {{4, 3, purple, 255}, {4, 5, purple, 0}}, 0},
      {"left column before right", {{3, 4, purple, 0}, {5, 4, purple, 255}}, 0},
      {"distance 10 on an axis is reached", {{4, 14, purple, 0}}, 0},
      {"ring 8 corner is beyond distance 10", {{12, 12, purple, 0}}, 127},
      {"ring 10 one off the axis is beyond distance 10", {{5, 14, purple, 0}}, 127},
  };
  for (const ExpandCase& c : cases) {
    const int n = 21;
    cv::Mat rgb(n, n, CV_8UC3), tri(n, n, CV_8U);
    rgb(cv::Rect(0, 0, 8, n)).setTo(cv::Scalar(230, 20, 20));
    tri(cv::Rect(0, 0, 8, n)).setTo(255);
    rgb(cv::Rect(8, 0, 5, n)).setTo(cv::Scalar(purple[0], purple[1], purple[2]));
    tri(cv::Rect(8, 0, 5, n)).setTo(127);
    rgb(cv::Rect(13, 0, 8, n)).setTo(cv::Scalar(20, 20, 230));
    tri(cv::Rect(13, 0, 8, n)).setTo(0);
    auto abs_at = [](int x, int y) { return cv::Point(x + 6, y + 6); };
    for (const auto& q : c.cands) {
      rgb.at<cv::Vec3b>(abs_at(q.x, q.y)) = q.color;
      tri.at<uint8_t>(abs_at(q.x, q.y)) = q.code;
    }
    Solver s;
    ASSERT_TRUE(alpha_solver_init(&s.handle, n, n));
    ASSERT_TRUE(alpha_solver_set_input_bgr(&s.handle, rgb.ptr<uint8_t>(), n, n, n * 3));
    ASSERT_TRUE(alpha_solver_set_trimap(&s.handle, tri.ptr<uint8_t>(), n, n, 1, n));
    ASSERT_TRUE(alpha_solver_solve(&s.handle));
    EXPECT_EQ(s.handle->solver->trimap_at(10, 10), c.expected) << c.name;
    ByteBuffer a = alpha_solver_get_alpha(&s.handle);
    if (c.expected != 127) {
      EXPECT_EQ(a[10 * n + 10], c.expected) << c.name;
    }
  }
}

TEST(AlphaSolver, PathEnergy) {
  const int w = 24, h = 18;
  cv::Mat rgb(h, w, CV_8UC3);
  cv::randu(rgb, 0, 256);
  AlphaSolver s;
  ASSERT_TRUE(s.init(w, h));
  ASSERT_TRUE(s.set_input_bgr(rgb.ptr<uint8_t>(), w, h, w * 3));
  // Colour changes never lower the energy, in whatever direction the path runs.
  cv::RNG rng(11);
  for (int i = 0; i < 2000; ++i) {
    const int x = rng.uniform(0, w), y = rng.uniform(0, h), sx = rng.uniform(0, w), sy = rng.uniform(0, h);
    ASSERT_GE(s.path_energy(x, y, sx, sy), 0.0) << x << "," << y << " -> " << sx << "," << sy;
  }
  // On a flat image only the sample differs: the walk ends on the sample and
  // counts it, and nothing beyond it counts.
  cv::Mat flat(h, w, CV_8UC3, cv::Scalar(50, 50, 50));
  flat.at<cv::Vec3b>(3, 2) = {60, 50, 50};
  flat.at<cv::Vec3b>(2, 1) = {250, 250, 250};  // one step further up-left
  ASSERT_TRUE(s.set_input_bgr(flat.ptr<uint8_t>(), w, h, w * 3));
  struct Case {
    int x, y, sx, sy;
    double energy;
  } const cases[] = {
      {20, 3, 2, 3, 0.0},     // straight left: weighted by the zero vertical part
      {2, 15, 2, 3, 0.0},     // straight up: likewise
      {12, 13, 2, 3, 100.0},  // diagonal step onto the sample: weight 1
      {2, 3, 12, 3, 100.0},   // from the sample rightwards: its change counts once
      {5, 3, 6, 3, 0.0},      // a path away from both odd pixels
      {3, 4, 2, 3, 100.0},    // one diagonal step: the walk's unit is the path's length
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(s.path_energy(c.x, c.y, c.sx, c.sy), c.energy, 1e-9)
        << c.x << "," << c.y << " -> " << c.sx << "," << c.sy;
  }
  // Up-left across a colour edge: the straight-left steps carry |e_y|.
  cv::Mat edge(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
  edge(cv::Rect(0, 0, 6, h)).setTo(cv::Scalar(10, 0, 0));
  ASSERT_TRUE(s.set_input_bgr(edge.ptr<uint8_t>(), w, h, w * 3));
  EXPECT_GT(s.path_energy(16, 8, 1, 5), 0.0);
  // A bound the walk reaches stops it with at least the bound; a higher one
  // leaves the energy as it was.
  const double full = s.path_energy(16, 8, 1, 5);
  EXPECT_EQ(s.path_energy(16, 8, 1, 5, full * 2), full);
  EXPECT_GE(s.path_energy(16, 8, 1, 5, full / 2), full / 2);
}

TEST(AlphaSolver, LocalSpreadIsTheClippedWindowMean) {
  cv::Mat rgb(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  rgb.at<cv::Vec3b>(0, 0) = {3, 4, 0};  // 25 from every other pixel
  AlphaSolver s;
  ASSERT_TRUE(s.init(4, 4));
  ASSERT_TRUE(s.set_input_bgr(rgb.ptr<uint8_t>(), 4, 4, 12));
  EXPECT_NEAR(s.local_spread(0, 0), 25.f * 8 / 9, 1e-4);  // 3 x 3 of the window inside
  EXPECT_NEAR(s.local_spread(2, 2), 25.f / 16, 1e-4);     // 4 x 4 inside, one differs
  EXPECT_NEAR(s.local_spread(3, 3), 0.f, 1e-6);           // (0, 0) is outside its window
}

TEST(AlphaSolver, OneRowAndOneColumnImages) {
  // Foreground left, background right, a ramp between; no special case needed.
  for (bool row : {true, false}) {
    const int n = 40;
    cv::Mat rgb(row ? 1 : n, row ? n : 1, CV_8UC3), tri(row ? 1 : n, row ? n : 1, CV_8U);
    for (int i = 0; i < n; ++i) {
      const double a = std::clamp((25.0 - i) / 10.0, 0.0, 1.0);
      const cv::Vec3b c(uint8_t(200 * a + 20 * (1 - a)), uint8_t(40 * a + 180 * (1 - a)), 60);
      (row ? rgb.at<cv::Vec3b>(0, i) : rgb.at<cv::Vec3b>(i, 0)) = c;
      (row ? tri.at<uint8_t>(0, i) : tri.at<uint8_t>(i, 0)) = i < 12 ? 255 : i > 28 ? 0 : 127;
    }
    const cv::Mat a = Solve(rgb, tri).reshape(1, 1);
    for (int i = 0; i < n; ++i) {
      const int expected = int(255 * std::clamp((25.0 - i) / 10.0, 0.0, 1.0));
      EXPECT_NEAR(a.at<uint8_t>(0, i), expected, 40) << (row ? "row " : "column ") << i;
    }
  }
}

TEST(AlphaSolver, SameAlphaForOneTwoAndThreeThreads) {
  matting_test::MattingCase c = matting_test::LoadPlant();
  if (c.rgb.empty()) c = matting_test::SyntheticComposite(320, 240, 6);
  const cv::Mat one = Solve(c.rgb, c.trimap, 1);
  for (int threads : {2, 3}) {
    const cv::Mat other = Solve(c.rgb, c.trimap, threads);
    EXPECT_EQ(cv::countNonZero(one != other), 0) << threads << " threads";
  }
}

TEST(AlphaSolver, SyntheticCompositeOverTwoBackgrounds) {
  const matting_test::MattingCase c = matting_test::SyntheticComposite(320, 240, 6);
  const cv::Mat alpha = Solve(c.rgb, c.trimap);
  matting_test::WriteDebugPng("synthetic_rgb.png", c.rgb);
  matting_test::WriteDebugPng("synthetic_trimap.png", c.trimap);
  matting_test::WriteDebugPng("synthetic_alpha.png", alpha);
  const int unknown = cv::countNonZero((c.trimap != 0) & (c.trimap != 255));
  const double sad = matting_test::Sad(alpha, c.truth, c.trimap, true);
  std::printf("synthetic composite 320x240: %d unknown px, SAD %.2f (mean abs error %.4f)\n", unknown, sad,
              sad / unknown);
  RecordProperty("sad", std::to_string(sad));
  // Pure colours on either side: the solver should get each unknown alpha to
  // within a few levels on average.
  EXPECT_LT(sad / unknown, 0.03);
  // Known pixels are kept.
  EXPECT_EQ(cv::countNonZero((c.trimap == 255) & (alpha != 255)), 0);
  EXPECT_EQ(cv::countNonZero((c.trimap == 0) & (alpha != 0)), 0);
}

TEST(AlphaSolver, PlantAgainstReferenceMatte) {
  const matting_test::MattingCase c = matting_test::LoadPlant();
  if (c.rgb.empty()) GTEST_SKIP() << "opencv-doc's alphamat example is not installed";
  const cv::Mat alpha = Solve(c.rgb, c.trimap);
  std::printf("plant matte written to %s\n", matting_test::WriteDebugPng("plant_alpha.png", alpha).c_str());
  const double sad = matting_test::Sad(alpha, c.truth, c.trimap, false);
  const double sad_unknown = matting_test::Sad(alpha, c.truth, c.trimap, true);
  // Baseline: every unknown pixel at one half.
  cv::Mat half = c.trimap.clone();
  half.setTo(128, (c.trimap != 0) & (c.trimap != 255));
  const double sad_half = matting_test::Sad(half, c.truth, c.trimap, false);
  std::printf("plant 500x333: SAD %.1f (unknown band %.1f), all-unknown-at-half baseline %.1f\n", sad, sad_unknown,
              sad_half);
  RecordProperty("sad", std::to_string(sad));
  EXPECT_LT(sad, 0.5 * sad_half);
}

// A solver over an image of one colour and a trimap of unknown pixels with
// the given known ones.
struct Loaded {
  Loaded(int w, int h, cv::Vec3b colour, const std::vector<std::pair<cv::Point, uint8_t>>& known) {
    rgb = Filled(w, h, colour);
    tri = cv::Mat(h, w, CV_8U, cv::Scalar(127));
    for (const auto& k : known) tri.at<uint8_t>(k.first) = k.second;
    EXPECT_TRUE(s.init(w, h));
    EXPECT_TRUE(s.set_input_bgr(rgb.ptr<uint8_t>(), w, h, w * 3));
    EXPECT_TRUE(s.set_trimap(tri.ptr<uint8_t>(), w, h, 1, w));
  }
  void colour(int x, int y, cv::Vec3b c) {
    rgb.at<cv::Vec3b>(y, x) = c;
    EXPECT_TRUE(s.set_input_bgr(rgb.ptr<uint8_t>(), rgb.cols, rgb.rows, rgb.cols * 3));
  }
  cv::Mat rgb, tri;
  AlphaSolver s;
};

std::vector<cv::Point> Points(const UnknownPoint* p, int n) {
  std::vector<cv::Point> out;
  for (int i = 0; i < n; ++i) out.emplace_back(p[i].x, p[i].y);
  return out;
}

// Rays start at ((x + y) * 17) mod 90 degrees and turn by 90; each keeps the
// first background and the first foreground it crosses, in ray order.
TEST(AlphaSolver, SamplesAlongTheRays) {
  EXPECT_EQ(AlphaSolver::ray_start(0, 0), 0);
  EXPECT_EQ(AlphaSolver::ray_start(1, 0), 17);
  EXPECT_EQ(AlphaSolver::ray_start(3, 3), 12);
  const cv::Vec3b grey{90, 90, 90};
  {
    // From (0, 0): 0 degrees runs along row 0, 90 down column 0; 180 and 270
    // leave the image at once. Row 0 holds two foregrounds: only the first counts.
    Loaded l(9, 9, grey, {{{2, 0}, 255}, {{3, 0}, 255}, {{6, 0}, 0}, {{0, 3}, 0}, {{0, 5}, 255}});
    const RaySamples rs = l.s.samples_at(0, 0);
    EXPECT_EQ(Points(rs.fg, rs.fg_count), (std::vector<cv::Point>{{2, 0}, {0, 5}}));
    EXPECT_EQ(Points(rs.bg, rs.bg_count), (std::vector<cv::Point>{{6, 0}, {0, 3}}));
  }
  {
    // From (1, 0) at 17 degrees, steps of 1 / cos 17 = 1.046 visit (2, 0),
    // (3, 1), (4, 1), (5, 1), (6, 2); the 0-degree row is not on any ray.
    Loaded l(9, 9, grey, {{{3, 1}, 255}, {{6, 2}, 0}, {{4, 0}, 0}, {{5, 0}, 255}});
    const RaySamples rs = l.s.samples_at(1, 0);
    EXPECT_EQ(Points(rs.fg, rs.fg_count), (std::vector<cv::Point>{{3, 1}}));
    EXPECT_EQ(Points(rs.bg, rs.bg_count), (std::vector<cv::Point>{{6, 2}}));
  }
  {
    // In a one row image the rays of (2, 0), at 34, 124, 214 and 304
    // degrees, leave the row at their first step: no samples, though the
    // row holds both classes.
    Loaded l(6, 1, grey, {{{0, 0}, 0}, {{5, 0}, 255}});
    const RaySamples rs = l.s.samples_at(2, 0);
    EXPECT_EQ(rs.fg_count + rs.bg_count, 0);
  }
}

// The plain walk: every step from t = 0 until the image's edge, no boxes or
// tiles to skip by.
RaySamples PlainWalk(const cv::Mat& tri, int x, int y) {
  RaySamples rs{};
  const int start = AlphaSolver::ray_start(x, y);
  for (int ray = 0; ray < 4; ++ray) {
    const float theta = float(start + 90 * ray) * 0.017453292f;
    const float s = std::sin(theta), co = std::cos(theta);
    const float step = std::min(1.f / (std::fabs(co) + 1e-10f), 1.f / (std::fabs(s) + 1e-10f));
    bool fg = false, bg = false;
    for (float t = 0.f;; t += step) {
      const int qx = int(std::round(std::fma(t, co, float(x)))), qy = int(std::round(std::fma(t, s, float(y))));
      if (qx < 0 || qx >= tri.cols || qy < 0 || qy >= tri.rows) break;
      const uint8_t code = tri.at<uint8_t>(qy, qx);
      if (code == 0 && !bg) {
        bg = true;
        rs.bg[rs.bg_count++] = {qx, qy};
      } else if (code == 255 && !fg) {
        fg = true;
        rs.fg[rs.fg_count++] = {qx, qy};
      }
    }
  }
  return rs;
}

// Walks skip the tiles that hold nothing they seek and stop past the boxes
// of the known pixels; neither may lose a sample. Known pixels sit on and
// beside the 16-pixel tile edges, in clusters and alone. Alone, a pixel in
// the first column or row of a tile is still met from the tile before it:
// (16, 45) by the 91-degree ray of (16, 37), whose positions just left of
// x = 16 round onto it, and (29, 16) by the 359-degree ray of (21, 16).
TEST(AlphaSolver, RayWalksFindWhatThePlainWalkFinds) {
  const cv::Vec3b grey{90, 90, 90};
  std::vector<std::pair<cv::Point, uint8_t>> clusters;
  for (int v : {0, 15, 16, 17, 31, 32, 47, 48, 63}) {
    clusters.push_back({{v, (v * 7) % 70}, 255});
    clusters.push_back({{(v * 5) % 90, v}, 0});
  }
  cv::RNG rng(9);
  for (int i = 0; i < 12; ++i)
    clusters.push_back({{rng.uniform(0, 90), rng.uniform(0, 70)}, uint8_t(i % 2 ? 255 : 0)});
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::pair<cv::Point, uint8_t>> known;
    int min_checked;
  } const cases[] = {{"clusters", 90, 70, clusters, 6000},
                     {"lone pixels past a tile edge", 40, 60, {{{16, 45}, 255}, {{29, 16}, 255}, {{38, 58}, 0}}, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.w, c.h, grey, c.known);
    int checked = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        if (l.tri.at<uint8_t>(y, x) != 127) continue;
        const RaySamples got = l.s.samples_at(x, y), want = PlainWalk(l.tri, x, y);
        ASSERT_EQ(Points(got.fg, got.fg_count), Points(want.fg, want.fg_count)) << x << "," << y;
        ASSERT_EQ(Points(got.bg, got.bg_count), Points(want.bg, want.bg_count)) << x << "," << y;
        ++checked;
      }
    }
    EXPECT_GT(checked, c.min_checked);
  }
}

// cost = N^3 x A^2 x df x Db^2 with N the summed squared distortion over the
// clipped 3 x 3 window: on a flat (100, 100, 120) image against f = 200 grey
// and b = black, M = 0.0640389, alpha-hat = 0.5333; pf = 0.3 makes
// A = 0.51333; df = 2 and b 25 px^2 away.
TEST(AlphaSolver, PairCost) {
  Loaded l(8, 8, {100, 100, 120}, {});
  const float f[3] = {200, 200, 200}, b[3] = {0, 0, 0};
  EXPECT_NEAR(l.s.pair_cost(4, 4, f, b, 7, 8, 2.0, 0.3), 0.0165615731736, 1e-12);  // 9 pixels
  EXPECT_NEAR(l.s.pair_cost(0, 0, f, b, 3, 4, 2.0, 0.3), 0.00145396527176, 1e-13);  // 4 at the corner
  // A bound above the cost changes nothing; one below it stops after the
  // first row of three pixels: N is a third, the cost 1/27 of the full one.
  EXPECT_NEAR(l.s.pair_cost(4, 4, f, b, 7, 8, 2.0, 0.3, 0.02), 0.0165615731736, 1e-12);
  EXPECT_NEAR(l.s.pair_cost(4, 4, f, b, 7, 8, 2.0, 0.3, 1e-4), 0.0165615731736 / 27, 1e-13);
  const float c[3] = {100, 100, 120};
  EXPECT_NEAR(ChromaticDistortion(c, f, b), 0.0640389475237, 1e-12);
  EXPECT_NEAR(AlphaEstimate(c, f, b), 0.533333333333, 1e-9);
}

// Of equal costs the pair met first (foreground order, then background
// order) wins; a pair that costs 1e10 or more is never chosen.
TEST(AlphaSolver, PairSelection) {
  const cv::Vec3b grey{100, 100, 100};
  Loaded l(12, 12, grey, {});
  // Two foregrounds three pixels away, two backgrounds four away, each pair
  // the same colours: four equal costs.
  for (cv::Point q : {cv::Point(5, 2), cv::Point(2, 5)}) l.colour(q.x, q.y, {200, 200, 205});
  for (cv::Point q : {cv::Point(5, 9), cv::Point(9, 5)}) l.colour(q.x, q.y, {0, 0, 10});
  RaySamples rs{};
  rs.fg[0] = {5, 2}, rs.fg[1] = {2, 5}, rs.fg_count = 2;
  rs.bg[0] = {5, 9}, rs.bg[1] = {9, 5}, rs.bg_count = 2;
  int cf = -9, cb = -9;
  SamplePair pair = l.s.select_pair(5, 5, rs, &cf, &cb);
  EXPECT_EQ(pair.valid, 1);
  EXPECT_EQ(cf, 0);
  EXPECT_EQ(cb, 0);
  EXPECT_EQ(pair.fg[2], 205.f);
  EXPECT_EQ(pair.bg[2], 10.f);
  // The second foreground explains the grey better: it wins.
  l.colour(2, 5, {200, 200, 200});
  pair = l.s.select_pair(5, 5, rs, &cf, &cb);
  EXPECT_EQ(cf, 1);
  EXPECT_EQ(cb, 0);
  // No background: invalid.
  rs.bg_count = 0;
  pair = l.s.select_pair(5, 5, rs, &cf, &cb);
  EXPECT_EQ(pair.valid, -1);
  EXPECT_EQ(cf, -1);

  // Blue between red and green far apart: N = 13.5, A = 0.5, df = 200 and
  // Db = 40000 px^2 cost about 2e14, beyond 1e10.
  Loaded far(402, 3, {0, 0, 255}, {});
  far.colour(201, 1, {255, 0, 0});
  far.colour(401, 1, {0, 255, 0});
  RaySamples fr{};
  fr.fg[0] = {201, 1}, fr.fg_count = 1;
  fr.bg[0] = {401, 1}, fr.bg_count = 1;
  EXPECT_EQ(far.s.select_pair(1, 1, fr, &cf, &cb).valid, -1);
  EXPECT_EQ(cf, -1);
}

// pf = Bmin / (Bmin + Fmin) from the path energies. On grey (100, 100, 100)
// each path crosses one coloured pixel, the sample's own colour: Fmin = 13400
// (f = (80, 10, 30)), Bmin = 100 (b2 = (100, 100, 90)), pf = 0.0074. Both
// backgrounds are 9 px^2 away; the costs are 3.0e-6 for b1 = (100, 140, 130)
// and 3.5e-8 for b2, so b2 wins. With 1 - pf the order turns over.
// When both energies are 0, pf = 0 / (0 + 1e-10) = 0 makes every cost 0 and
// the first pair wins, though the second foreground is nearer.
TEST(AlphaSolver, PairSelectionWeighsThePathEnergies) {
  {
    Loaded l(12, 12, {100, 100, 100}, {});
    for (cv::Point q : {cv::Point(7, 7), cv::Point(8, 8)}) l.colour(q.x, q.y, {80, 10, 30});
    for (cv::Point q : {cv::Point(7, 5), cv::Point(8, 5)}) l.colour(q.x, q.y, {100, 140, 130});
    for (cv::Point q : {cv::Point(5, 7), cv::Point(5, 8)}) l.colour(q.x, q.y, {100, 100, 90});
    RaySamples rs{};
    rs.fg[0] = {8, 8}, rs.fg_count = 1;
    rs.bg[0] = {8, 5}, rs.bg[1] = {5, 8}, rs.bg_count = 2;
    int cf = -9, cb = -9;
    EXPECT_EQ(l.s.select_pair(5, 5, rs, &cf, &cb).valid, 1);
    EXPECT_EQ(cf, 0);
    EXPECT_EQ(cb, 1);
  }
  {
    // Grey paths and samples; one window pixel off every path differs.
    Loaded l(12, 12, {100, 100, 100}, {});
    l.colour(4, 4, {100, 100, 130});
    RaySamples rs{};
    rs.fg[0] = {5, 9}, rs.fg[1] = {7, 7}, rs.fg_count = 2;
    rs.bg[0] = {8, 5}, rs.bg_count = 1;
    int cf = -9, cb = -9;
    EXPECT_EQ(l.s.select_pair(5, 5, rs, &cf, &cb).valid, 1);
    EXPECT_EQ(cf, 0);
    EXPECT_EQ(cb, 0);
  }
}

// Scores 5, 3, 3, 4, 1, 3 offered in order: an equal score enters behind
// the kept one, and a score equal to the third kept one stays out.
TEST(AlphaSolver, BestThreeOfTheRefinement) {
  BestThree best;
  const double scores[] = {5, 3, 3, 4, 1, 3};
  for (int j = 0; j < 6; ++j) best.offer(scores[j], j);
  EXPECT_EQ(best.count, 5);
  EXPECT_EQ(best.used(), 3);
  EXPECT_EQ(std::vector<int>(best.index, best.index + 3), (std::vector<int>{4, 1, 2}));
  EXPECT_EQ(std::vector<double>(best.score, best.score + 3), (std::vector<double>{1, 3, 3}));
  BestThree none;
  none.offer(1e10, 0);
  EXPECT_EQ(none.used(), 0);
}

// Two pairs averaged: F = (210, 0, 0), B = (0, 0, 210) against (100, 100,
// 100) give alpha 0.5 and confidence exp(-10 M) = 0.0196170. A spread wider
// than the pixel's distance to the mean keeps the pixel's own colour, and
// the confidence still comes from the means.
TEST(AlphaSolver, RefinementFromPairs) {
  const float cp[3] = {100, 100, 100};
  SamplePair a{{200, 0, 0}, {0, 0, 200}, 10, 5, 1}, b{{220, 0, 0}, {0, 0, 220}, 30, 5, 1};
  const SamplePair* two[2] = {&a, &b};
  RefinedSample r = RefineFromPairs(cp, two, 2);
  EXPECT_EQ(std::vector<float>(r.F, r.F + 3), (std::vector<float>{210, 0, 0}));
  EXPECT_EQ(std::vector<float>(r.B, r.B + 3), (std::vector<float>{0, 0, 210}));
  EXPECT_NEAR(r.alpha, 0.5, 1e-6);
  EXPECT_NEAR(r.confidence, 0.0196169689, 1e-8);

  a.fg_spread = b.fg_spread = 40000;  // mean spread beyond 110^2 + 100^2 + 100^2
  r = RefineFromPairs(cp, two, 2);
  EXPECT_EQ(std::vector<float>(r.F, r.F + 3), (std::vector<float>{100, 100, 100}));
  EXPECT_NEAR(r.alpha, 1.0, 1e-6);
  EXPECT_NEAR(r.confidence, 0.0196169689, 1e-8);

  a.bg_spread = b.bg_spread = 40000;  // both sides the pixel itself
  r = RefineFromPairs(cp, two, 2);
  EXPECT_FLOAT_EQ(r.confidence, 1e-8f);

  r = RefineFromPairs(cp, two, 0);  // no pair: zeros
  EXPECT_EQ(r.alpha, 0.f);
  EXPECT_FLOAT_EQ(r.confidence, 1e-8f);

  // A mean spread equal to the pixel's distance to the mean (110^2 + 100^2 +
  // 100^2 on either side) does not exceed it: both means stand.
  a.fg_spread = b.fg_spread = a.bg_spread = b.bg_spread = 32100;
  r = RefineFromPairs(cp, two, 2);
  EXPECT_EQ(std::vector<float>(r.F, r.F + 3), (std::vector<float>{210, 0, 0}));
  EXPECT_EQ(std::vector<float>(r.B, r.B + 3), (std::vector<float>{0, 0, 210}));
}

// One row: r = 1 sees only its neighbours 0 (fg) and 2 (bg), q = 12 only
// 11 (bg) and 13 (fg); p = 7's rays leave the row at once, so p has no pair
// and takes its refinement from pairs up to 5 columns away. q is 5 away,
// r 6. Every other pixel of p's smoothing disc is known background, so the
// alpha at p shows what its refinement found: q's pair alone gives 41; no
// pair (a window of 9) gives 39; with r's pair as well (13) it is 138.
TEST(AlphaSolver, RefinementWindowReachesFiveColumns) {
  const cv::Vec3b fg_r{200, 120, 40}, bg{40, 40, 200}, fg_q{200, 40, 40};
  cv::Mat rgb = Filled(16, 1, bg), tri(1, 16, CV_8U, cv::Scalar(0));
  auto put = [&](int x, cv::Vec3b c, uint8_t code) {
    rgb.at<cv::Vec3b>(0, x) = c;
    tri.at<uint8_t>(0, x) = code;
  };
  put(0, fg_r, 255);
  put(1, {120, 80, 120}, 127);  // r
  put(7, {120, 70, 120}, 127);  // p
  put(12, {120, 40, 120}, 127);  // q, halfway between its pair
  for (int x = 13; x < 16; ++x) put(x, fg_q, 255);
  EXPECT_EQ(Solve(rgb, tri).at<uint8_t>(0, 7), 41);
}

// p (alpha 0.5, colour (100, 20, 100)) with itself, a known foreground at
// distance 1 and a known background at distance 2, sigma^2 = 3.5367766:
// F and B come out (200, 0, 0) and (0, 0, 200), alpha-hat 0.5, confidence
// exp(-10 x 20 / 255) = 0.456433, the local mean 0.552864 (known pixels
// weigh g + 1): truncate(255 x 0.528733) = 134.
TEST(AlphaSolver, SmoothingWeights) {
  EXPECT_NEAR(SmoothAccumulator::radius(), 5.641895883597747, 1e-12);
  const float cp[3] = {100, 20, 100};
  struct Case {
    const char* name;
    float q1_confidence;
    int32_t alpha;
  } cases[] = {{"as given", 1.f, 134}, {"half-confident foreground", 0.5f, 128}};
  for (const Case& c : cases) {
    SmoothAccumulator acc(0.5);
    acc.add(0.0, RefinedSample{{200, 0, 0}, {0, 0, 200}, 0.5f, 1.f}, false);
    acc.add(1.0, RefinedSample{{200, 0, 0}, {200, 0, 0}, 1.f, c.q1_confidence}, true);
    acc.add(2.0, RefinedSample{{0, 0, 200}, {0, 0, 200}, 0.f, 1.f}, true);
    EXPECT_EQ(acc.alpha(cp), c.alpha) << c.name;
  }
  // The same neighbours counted as unknown lose their +1: 141.
  SmoothAccumulator acc(0.5);
  acc.add(0.0, RefinedSample{{200, 0, 0}, {0, 0, 200}, 0.5f, 1.f}, false);
  acc.add(1.0, RefinedSample{{200, 0, 0}, {200, 0, 0}, 1.f, 1.f}, false);
  acc.add(2.0, RefinedSample{{0, 0, 200}, {0, 0, 200}, 0.f, 1.f}, false);
  EXPECT_EQ(acc.alpha(cp), 141);
}

// Neighbours of other colours than p's own estimate. An unknown neighbour at
// distance 1 (alpha 0.9, F = (100, 60, 0), B = (0, 0, 120)) weighs into the
// means by g x |0.9 - 0.5| = 0.30149: F = (164.82, 21.11, 0), B = (0, 0,
// 196.51), alpha-hat 0.54161, conp 0.51461, local mean 0.38302, so
// 255 x 0.46463: 118.
// A neighbour whose own F and B nearly agree (|F - B| = 10) but whose weight
// in the means is 0 (its alpha is p's): the means stay 282.84 apart, and
// their ratio to the weighted spread, 282.84 x 0.5 / 73.21 = 1.93, is held
// at 1: conp 0.45643, local mean 0.71498, 255 x 0.61686: 157.
TEST(AlphaSolver, SmoothingOfNeighboursThatDisagree) {
  const float cp[3] = {100, 20, 100};
  const RefinedSample p{{200, 0, 0}, {0, 0, 200}, 0.5f, 1.f};
  struct Case {
    const char* name;
    RefinedSample q1, q2;
    bool q2_known;
    int32_t alpha;
  } const cases[] = {
      {"weighed by the alpha difference", {{100, 60, 0}, {0, 0, 120}, 0.9f, 1.f}, {{0, 0, 200}, {0, 0, 200}, 0.f, 1.f},
       true, 118},
      {"ratio at most 1", {{200, 0, 0}, {200, 0, 10}, 0.5f, 1.f}, {{200, 0, 0}, {200, 0, 0}, 1.f, 1.f}, true, 157},
  };
  for (const Case& c : cases) {
    SmoothAccumulator acc(0.5);
    acc.add(0.0, p, false);
    acc.add(1.0, c.q1, false);
    acc.add(2.0, c.q2, c.q2_known);
    EXPECT_EQ(acc.alpha(cp), c.alpha) << c.name;
  }
}

// Each neighbour's F - B length counts in the ratio by confidence x alpha x
// (1 - alpha): p (|F - B| = 282.84, weight 0.25) and an unknown neighbour at
// distance 1 (|F - B| = 360.62, confidence 0.25, weight 0.0625) give
// ratio = 282.84 x 0.3125 / 93.25 = 0.947867, conp 0.432638 and with the
// local mean 0.763369 the alpha truncate(255 x 0.649425) = 165.
TEST(AlphaSolver, SmoothingRatioWeighsSpreadsByConfidence) {
  const float cp[3] = {100, 20, 100};
  SmoothAccumulator acc(0.5);
  acc.add(0.0, RefinedSample{{200, 0, 0}, {0, 0, 200}, 0.5f, 1.f}, false);
  acc.add(1.0, RefinedSample{{255, 0, 0}, {0, 0, 255}, 0.5f, 0.25f}, false);
  acc.add(2.0, RefinedSample{{200, 0, 0}, {200, 0, 0}, 1.f, 1.f}, true);
  EXPECT_EQ(acc.alpha(cp), 165);
}

// Local smoothing of p = (5, 5), the one unknown pixel of an 11 x 11
// image: its rays meet foreground only, so it has no pair (alpha 0,
// confidence 1e-8). Its disc holds known foreground (200, 40, 40) and
// background at (6, 6), (3, 2) and (10, 7), the last at distance 5.39;
// (9, 9) at 5.66 and (0, 0) lie outside the disc but inside its square.
// F = (200, 40, 40), B = 0, alpha-hat of (100, 60, 20) 0.537037,
// conp = exp(-10 M) = 0.214530, the local mean (known pixels weigh g + 1)
// 0.966132: truncate(255 x 0.874078) = 222. Background on row 0 at
// distance 5 and 5.39, reached only because the window starts at
// trunc(5 - 5.64) = 0, lowers the mean to 0.947273: 219.
TEST(AlphaSolver, SmoothingDiscOfKnownNeighbours) {
  struct Case {
    const char* name;
    std::vector<cv::Point> more_background;
    int alpha;
  } const cases[] = {{"disc", {}, 222}, {"and the disc's top row", {{5, 0}, {3, 0}}, 219}};
  for (const Case& c : cases) {
    const int n = 11;
    cv::Mat rgb = Filled(n, n, {200, 40, 40}), tri(n, n, CV_8U, cv::Scalar(255));
    std::vector<cv::Point> background = {{6, 6}, {3, 2}, {10, 7}, {9, 9}, {0, 0}};
    background.insert(background.end(), c.more_background.begin(), c.more_background.end());
    for (cv::Point q : background) {
      rgb.at<cv::Vec3b>(q) = {20, 20, 200};
      tri.at<uint8_t>(q) = 0;
    }
    rgb.at<cv::Vec3b>(5, 5) = {100, 60, 20};
    tri.at<uint8_t>(5, 5) = 127;
    EXPECT_EQ(Solve(rgb, tri).at<uint8_t>(5, 5), c.alpha) << c.name;
  }
}

}  // namespace
