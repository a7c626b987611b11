/*
 * Checks the guided filter from several sides: against slow double-precision references, against
 * values worked out by hand, across thread counts, with bad input and on a real matte. Filter()
 * drives the public create, run and destroy calls, while other tests reach into the box filter,
 * the padding and the base class directly. The references rebuild the same maths from integral
 * images: pad by r, average over clipped windows, solve per pixel, average the coefficients, crop.
 * Comparisons with a reference allow one grey level; comparisons between thread counts allow no
 * difference at all.
 */
#include "app/matting/GuidedFilter.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/matting/AlphaSolver.h"
#include "app/matting/tests/MattingTestUtil.h"

namespace {

using namespace qvdm;

// Takes one handle through its whole life for a single run. Only width and height are passed, no
// row stride, so both Mats must be continuous. A null result is reported as a test failure and
// comes back as an empty Mat.
cv::Mat Filter(const cv::Mat& mask, const cv::Mat& guide, int r, double eps) {
  GuidedFilter* h = nullptr;
  guided_filter_create(&h);
  ByteBuffer out = guided_filter_run(&h, mask.ptr<uint8_t>(), guide.ptr<uint8_t>(), mask.cols, mask.rows, r, eps);
  EXPECT_EQ(h->filter, nullptr);  // nothing kept between runs
  guided_filter_destroy(&h);
  EXPECT_NE(out, nullptr);
  // The Mat made here only borrows the buffer, which is freed when out goes out of scope, so the
  // pixels have to be cloned before returning.
  return out ? cv::Mat(mask.size(), CV_8U, out.get()).clone() : cv::Mat();
}

// Mean over the window clipped to the plane, from an integral image.
cv::Mat ClippedMean(const cv::Mat& src, int r) {
  cv::Mat sum;
  // The integral image has one more row and column than src, with zeros along the top and left.
  // Entry (y, x) sums the pixels above and left of it, which is why the far corners below are read
  // at + 1 and the near ones are not.
  cv::integral(src, sum, CV_64F);
  cv::Mat out(src.size(), CV_64F);
  for (int y = 0; y < src.rows; ++y) {
    for (int x = 0; x < src.cols; ++x) {
      const int x0 = std::max(0, x - r), x1 = std::min(src.cols - 1, x + r);
      const int y0 = std::max(0, y - r), y1 = std::min(src.rows - 1, y + r);
      const double s = sum.at<double>(y1 + 1, x1 + 1) - sum.at<double>(y0, x1 + 1) - sum.at<double>(y1 + 1, x0) +
                       sum.at<double>(y0, x0);
      // Divides by the pixels really inside the window. In a row 0, 1, 2 … with r = 1, column 0
      // holds two pixels per row and gives (0 + 1) / 2 = 0.5.
      out.at<double>(y, x) = s / double((x1 - x0 + 1) * (y1 - y0 + 1));
    }
  }
  return out;
}

// Straightforward double-precision colour guided filter on the mirror-padded
// planes, with a 3 x 3 matrix inverse per pixel.
cv::Mat ReferenceColor(const cv::Mat& mask, const cv::Mat& guide, int r, double eps) {
  cv::Mat pm, pg;
  // The planes stay padded until the final crop, so clipping happens at the padded edge, r pixels
  // outside the image.
  cv::copyMakeBorder(mask, pm, r, r, r, r, cv::BORDER_REFLECT_101);
  cv::copyMakeBorder(guide, pg, r, r, r, r, cv::BORDER_REFLECT_101);
  cv::Mat p, I[3];
  pm.convertTo(p, CV_64F);
  cv::Mat g64;
  pg.convertTo(g64, CV_64F);
  cv::split(g64, I);
  cv::Mat mI[3], mIp[3], mII[3][3];
  const cv::Mat mp = ClippedMean(p, r);
  for (int c = 0; c < 3; ++c) {
    mI[c] = ClippedMean(I[c], r);
    mIp[c] = ClippedMean(I[c].mul(p), r);
    // The matrix of products is symmetric, so only d >= c is computed; the other entries of mII
    // stay empty and must not be read.
    for (int d = c; d < 3; ++d) mII[c][d] = ClippedMean(I[c].mul(I[d]), r);
  }
  cv::Mat a[3], b(p.size(), CV_64F);
  for (auto& m : a) m.create(p.size(), CV_64F);
  for (int y = 0; y < p.rows; ++y) {
    for (int x = 0; x < p.cols; ++x) {
      cv::Matx33d S;
      cv::Vec3d cov;
      for (int c = 0; c < 3; ++c) {
        // Covariance as the mean of the product minus the product of the means.
        cov[c] = mIp[c].at<double>(y, x) - mI[c].at<double>(y, x) * mp.at<double>(y, x);
        for (int d = c; d < 3; ++d) {
          S(c, d) = S(d, c) = mII[c][d].at<double>(y, x) - mI[c].at<double>(y, x) * mI[d].at<double>(y, x);
        }
        // Without eps a flat guide would leave S all zero and impossible to invert. With it S is
        // eps times the identity, the covariance is 0, so a is 0 and the output falls back to the
        // averaged mask.
        S(c, c) += eps;
      }
      const cv::Vec3d av = S.inv() * cov;
      // b is what the linear model a · I + b needs to pass through the window's means.
      double bv = mp.at<double>(y, x);
      for (int c = 0; c < 3; ++c) {
        a[c].at<double>(y, x) = av[c];
        bv -= av[c] * mI[c].at<double>(y, x);
      }
      b.at<double>(y, x) = bv;
    }
  }
  // Each pixel lies in many windows, each with its own a and b, so the coefficients are averaged
  // before being applied to the pixel's own guide colour.
  cv::Mat q = ClippedMean(b, r);
  for (int c = 0; c < 3; ++c) q += ClippedMean(a[c], r).mul(I[c]);
  cv::Mat out;
  // Cuts the r-wide padding off again; convertTo rounds and saturates to 0..255.
  q(cv::Rect(r, r, mask.cols, mask.rows)).convertTo(out, CV_8U);
  return out;
}

// The same filter for a one-channel guide: the 3 x 3 inverse shrinks to a division by variance
// plus eps, done element by element.
cv::Mat ReferenceMono(const cv::Mat& mask, const cv::Mat& guide, int r, double eps) {
  cv::Mat pm, pg, p, I;
  cv::copyMakeBorder(mask, pm, r, r, r, r, cv::BORDER_REFLECT_101);
  cv::copyMakeBorder(guide, pg, r, r, r, r, cv::BORDER_REFLECT_101);
  pm.convertTo(p, CV_64F);
  pg.convertTo(I, CV_64F);
  const cv::Mat mI = ClippedMean(I, r), mp = ClippedMean(p, r);
  const cv::Mat cov = ClippedMean(I.mul(p), r) - mI.mul(mp);
  const cv::Mat var = ClippedMean(I.mul(I), r) - mI.mul(mI);
  const cv::Mat a = cov / (var + eps), b = mp - a.mul(mI);
  const cv::Mat q = ClippedMean(a, r).mul(I) + ClippedMean(b, r);
  cv::Mat out;
  q(cv::Rect(r, r, mask.cols, mask.rows)).convertTo(out, CV_8U);
  return out;
}

// A soft blob mask and a colour guide with edges of their own.
void Fixture(int w, int h, cv::Mat& mask, cv::Mat& guide) {
  mask = cv::Mat::zeros(h, w, CV_8U);
  cv::ellipse(mask, cv::Point(w / 2, h / 2), cv::Size(w / 3, h / 4), 20, 0, 360, cv::Scalar(255), -1);
  cv::GaussianBlur(mask, mask, cv::Size(7, 7), 0);
  guide.create(h, w, CV_8UC3);
  // The fixed seed gives the same guide on every run, so a failure can be reproduced.
  cv::RNG rng(3);
  rng.fill(guide, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(guide, guide, cv::Size(5, 5), 0);
  // Drawn after the blur, so its edges stay hard next to the smooth noise.
  cv::rectangle(guide, cv::Rect(w / 4, h / 5, w / 3, h / 2), cv::Scalar(240, 30, 90), -1);
}

TEST(GuidedFilter, MatchesDoubleReference) {
  // The last case, 7 x 9 with r = 4, has a 9-pixel window wider than the image, and its padded
  // planes are 15 x 17.
  struct Case {
    int w, h, r;
    double eps;
  } const cases[] = {{64, 48, 1, 10.0}, {97, 73, 3, 10.0}, {120, 90, 6, 100.0}, {31, 40, 5, 10.0}, {7, 9, 4, 10.0}};
  for (const Case& c : cases) {
    cv::Mat mask, guide;
    Fixture(c.w, c.h, mask, guide);
    const cv::Mat got = Filter(mask, guide, c.r, c.eps);
    const cv::Mat ref = ReferenceColor(mask, guide, c.r, c.eps);
    EXPECT_LE(cv::norm(got, ref, cv::NORM_INF), 1) << c.w << "x" << c.h << " r " << c.r;
  }
}

TEST(GuidedFilter, MonoFilterMatchesDoubleReference) {
  cv::Mat mask, guide, grey;
  Fixture(80, 60, mask, guide);
  cv::cvtColor(guide, grey, cv::COLOR_RGB2GRAY);
  const int r = 4;
  const ByteImage pg = pad_reflect101(grey.ptr<uint8_t>(), grey.cols, grey.rows, 1, r);
  const ByteImage pm = pad_reflect101(mask.ptr<uint8_t>(), mask.cols, mask.rows, 1, r);
  // The mono filter is given planes that are already padded, here 88 x 68, and its result must
  // come back cropped to 80 x 60.
  GuidedFilterMono f(pg, r, 10.0);
  f.filter(pm);
  ASSERT_EQ(f.result().width, 80);
  ASSERT_EQ(f.result().height, 60);
  // Mat has no constructor for const data, hence the cast; the pixels are only read and still
  // belong to f.
  const cv::Mat got(60, 80, CV_8U, const_cast<uint8_t*>(f.result().pixels.data()));
  EXPECT_LE(cv::norm(got, ReferenceMono(mask, grey, r, 10.0), cv::NORM_INF), 1);
}

TEST(GuidedFilter, ConstantMasks) {
  // Near the border the clipped windows are averaged over what they hold, so
  // a full mask stays full to the corners whatever the guide.
  struct Case {
    const char* name;
    uint8_t mask, guide;
    int r;
  } const cases[] = {{"zero mask", 0, 0, 2}, {"zero mask, bright guide", 0, 200, 3}, {"full mask, black guide", 255, 0, 2},
                     {"full mask, grey guide", 255, 100, 2}, {"full mask, r beyond the image", 255, 0, 9}};
  for (const Case& c : cases) {
    const cv::Mat mask(6, 8, CV_8U, cv::Scalar(c.mask));
    const cv::Mat guide(6, 8, CV_8UC3, cv::Scalar(c.guide, c.guide, c.guide));
    const cv::Mat out = Filter(mask, guide, c.r, 10.0);
    EXPECT_EQ(cv::countNonZero(out != c.mask), 0) << c.name << "\n" << out;
  }
}

TEST(GuidedFilter, BoxMeanOfConstantAndRamp) {
  const int w = 10, h = 7, r = 1;
  FloatPlane p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.values[y * w + x] = 5.f;
  BoxFilter box(w, h, r);
  FloatPlane m = box.mean(p);
  for (float v : m.values) EXPECT_FLOAT_EQ(v, 5.f);
  // A horizontal ramp: interior means are the value, end columns the mean of
  // the two values inside the window.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.values[y * w + x] = float(x);
  // The same BoxFilter object is used again, so sums left over from the constant plane would show
  // up here.
  m = box.mean(p);
  for (int y = 0; y < h; ++y) {
    // Column 0 averages 0 and 1, column 9 averages 8 and 9. Dividing by the full window width of 3
    // would give 1/3 and 17/3 instead.
    EXPECT_FLOAT_EQ(m.values[y * w + 0], 0.5f);
    for (int x = 1; x < w - 1; ++x) EXPECT_NEAR(m.values[y * w + x], float(x), 1e-5) << x;
    EXPECT_FLOAT_EQ(m.values[y * w + w - 1], 8.5f);
  }
}

// Runs f with n OpenMP threads and restores the count.
template <typename F>
auto WithThreads(int n, F f) {
#ifdef _OPENMP
  // Outside a parallel region omp_get_num_threads would report 1; the maximum is the value that
  // omp_set_num_threads changes, so it is the one to save.
  const int before = omp_get_max_threads();
  omp_set_num_threads(n);
  auto out = f();
  omp_set_num_threads(before);
  return out;
#else
  (void)n;
  return f();
#endif
}

// Compares bits, not values, so even 0 and -0 differ. The sizes are checked first to keep memcmp
// inside both planes.
bool SameFloats(const FloatPlane& a, const FloatPlane& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(GuidedFilter, BoxMeansAreTheSameFloatsOnAnyThreadCount) {
  // Rows go to threads in groups of four and columns in stripes: widths and
  // heights that are no multiple of either, radii beyond half the plane, and
  // the mean of a product against the mean of the stored product plane.
  struct Case {
    // Radius 0 makes every window a single pixel. Radius 120 on 190 x 181 makes windows of 241,
    // cut off on both sides at the centre of the plane.
    int w, h, r;
  } const cases[] = {{203, 167, 3}, {1031, 37, 9}, {37, 1031, 0}, {190, 181, 120}, {17, 2100, 5}};
  cv::RNG rng(11);
  for (const Case& c : cases) {
    FloatPlane a(c.w, c.h), b(c.w, c.h), ab(c.w, c.h);
    for (size_t i = 0; i < a.size(); ++i) {
      a.values[i] = float(rng.uniform(0, 256));
      b.values[i] = float(rng.uniform(0.0, 255.0));
      // The product is rounded to float as it is stored. mean_of_product has to round the same way
      // to match bit for bit; a fused multiply-add could give other bits.
      ab.values[i] = a.values[i] * b.values[i];
    }
    const FloatPlane one = WithThreads(1, [&] { return BoxFilter(c.w, c.h, c.r).mean(a); });
    const FloatPlane one_ab = WithThreads(1, [&] { return BoxFilter(c.w, c.h, c.r).mean(ab); });
    for (int t : {2, 3, 8}) {
      EXPECT_TRUE(SameFloats(one, WithThreads(t, [&] { return BoxFilter(c.w, c.h, c.r).mean(a); })))
          << c.w << "x" << c.h << " r " << c.r << ", " << t << " threads";
      EXPECT_TRUE(SameFloats(one_ab, WithThreads(t, [&] { return BoxFilter(c.w, c.h, c.r).mean_of_product(a, b); })))
          << c.w << "x" << c.h << " r " << c.r << ", " << t << " threads, product";
    }
    // Spot checks against an integral image: the clipped mean itself.
    cv::Mat am(c.h, c.w, CV_32F, a.data());
    // The thread comparisons only show that runs agree with each other; this shows they agree on
    // the right mean. The tolerance covers float sums against double ones.
    const cv::Mat ref = ClippedMean(am, c.r);
    for (const auto& [x, y] : {std::pair{0, 0}, {c.w - 1, c.h - 1}, {c.w / 2, c.h / 3}, {c.w - 1, 0}})
      EXPECT_NEAR(one.values[size_t(y) * c.w + x], ref.at<double>(y, x), 1e-2) << x << "," << y;
  }
}

TEST(GuidedFilter, SameBytesOnAnyThreadCount) {
  cv::Mat mask, guide;
  Fixture(331, 217, mask, guide);
  const cv::Mat one = WithThreads(1, [&] { return Filter(mask, guide, 4, 10.0); });
  for (int t : {3, 8})
    EXPECT_EQ(cv::countNonZero(one != WithThreads(t, [&] { return Filter(mask, guide, 4, 10.0); })), 0) << t;
}

TEST(GuidedFilter, Reflect101AndPadding) {
  struct Case {
    // Mirroring without repeating the edge has period 2(n - 1). For n = 3 that is 4, so 9 lands on
    // 1, and -9 lands on 3, which mirrors to 1. For n = 1 the period is 0, so every index must map
    // to 0.
    int i, n, expected;
  } const cases[] = {{-1, 5, 1}, {-2, 5, 2}, {5, 5, 3}, {6, 5, 2}, {-4, 3, 0}, {0, 5, 0}, {4, 5, 4}, {-7, 1, 0}, {3, 1, 0},
                     {9, 3, 1}, {-9, 3, 1}};
  for (const Case& c : cases) EXPECT_EQ(reflect101(c.i, c.n), c.expected) << c.i << " in " << c.n;

  // A one-pixel-high image pads by repeating its row; columns mirror.
  const uint8_t row[] = {1, 2, 3};
  // Padding by 2 on each side turns 3 x 1 into 7 x 5.
  const ByteImage p = pad_reflect101(row, 3, 1, 1, 2);
  ASSERT_EQ(p.width, 7);
  ASSERT_EQ(p.height, 5);
  const uint8_t expected_row[] = {3, 2, 1, 2, 3, 2, 1};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(p.pixels[y * 7 + x], expected_row[x]) << x << "," << y;

  // A radius beyond the width reflects again: columns 0 1 2 1 0 1 2 1 0 1 2.
  const ByteImage wide = pad_reflect101(row, 3, 1, 1, 4);
  ASSERT_EQ(wide.width, 11);
  const std::vector<uint8_t> expected_wide = {1, 2, 3, 2, 1, 2, 3, 2, 1, 2, 3};
  EXPECT_EQ(std::vector<uint8_t>(wide.pixels.begin(), wide.pixels.begin() + 11), expected_wide);
  // Three channels move together.
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
  // Two pixels padded by 1 make a row of four, 12 bytes. Mirroring single bytes instead of whole
  // pixels would reverse the channel order.
  const ByteImage p3 = pad_reflect101(rgb, 2, 1, 3, 1);
  EXPECT_EQ(std::vector<uint8_t>(p3.pixels.begin(), p3.pixels.begin() + 12),
            (std::vector<uint8_t>{4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3}));
}

// Hands filter() a fixed plane so its rounding and clamping can be seen.
class FixedPlaneFilter : public GuidedFilterImpl {
 public:
  // Radius 0 means no padding to crop, so the result has the same size as the plane handed in.
  FixedPlaneFilter(std::vector<float> values, int w, int h) : GuidedFilterImpl(w, h, 0, 0.0), values_(std::move(values)) {}

 protected:
  // Uses only the size of p and ignores its contents; values_ must hold exactly width times height
  // floats.
  FloatPlane filter_single_channel(const FloatPlane& p) override {
    FloatPlane q(p.width, p.height);
    q.values.assign(values_.begin(), values_.end());
    return q;
  }

 private:
  std::vector<float> values_;
};

TEST(GuidedFilter, ResultRoundsHalfAwayAndClamps) {
  const std::vector<float> q = {127.5f, -3.f, 300.f, NAN, 0.49f, 254.5f};
  FixedPlaneFilter f(q, 6, 1);
  ByteImage mask;
  mask.width = 6;
  mask.height = 1;
  mask.channels = 1;
  mask.pixels.assign(6, 0);
  f.filter(mask);
  // 254.5 is the telling case: rounding half to even would give 254, while 127.5 becomes 128
  // either way. NaN must come out as 0, and since converting it straight to an integer is
  // undefined it has to be caught first.
  const uint8_t expected[] = {128, 0, 255, 0, 0, 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.result().pixels[i], expected[i]) << q[i];
}

TEST(GuidedFilter, HandleAndBadInput) {
  GuidedFilter* h = nullptr;
  EXPECT_EQ(guided_filter_create(&h), &h);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->reserved, 0);
  EXPECT_TRUE(guided_filter_set_threads(&h, 3));
  // Enough for 4 x 4 pixels, one byte each for the mask and three for the guide. The cases with
  // larger sizes therefore have to be refused before any pixel is read.
  const std::vector<uint8_t> mask(16, 9), guide(48, 9);
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    const char* name;
    const uint8_t *m, *g;
    int w, h, r;
    // Several cases aim at the checks themselves: 65536 x 65536 is 2^32 and wraps to 0 in 32 bits,
    // twice INT32_MAX overflows an int, and NaN slips through a plain eps <= 0 test because every
    // ordered comparison with it is false.
    double eps;
  } const cases[] = {{"no mask", nullptr, guide.data(), 4, 4, 1, 10.0},
                     {"no guide", mask.data(), nullptr, 4, 4, 1, 10.0},
                     {"zero width", mask.data(), guide.data(), 0, 4, 1, 10.0},
                     {"negative height", mask.data(), guide.data(), 4, -4, 1, 10.0},
                     {"negative radius", mask.data(), guide.data(), 4, 4, -1, 10.0},
                     {"absurd radius", mask.data(), guide.data(), 4, 4, 1 << 28, 10.0},
                     {"largest radius", mask.data(), guide.data(), 4, 4, INT32_MAX, 10.0},
                     {"largest radius, one pixel", mask.data(), guide.data(), 1, 1, INT32_MAX, 10.0},
                     {"huge image", mask.data(), guide.data(), 1 << 16, 1 << 16, 1, 10.0},
                     {"largest image", mask.data(), guide.data(), INT32_MAX, INT32_MAX, INT32_MAX, 10.0},
                     {"eps not a number", mask.data(), guide.data(), 4, 4, 1, nan},
                     {"eps zero", mask.data(), guide.data(), 4, 4, 1, 0.0},
                     {"eps negative", mask.data(), guide.data(), 4, 4, 1, -10.0},
                     {"eps infinite", mask.data(), guide.data(), 4, 4, 1, inf}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(guided_filter_run(&h, c.m, c.g, c.w, c.h, c.r, c.eps), nullptr) << c.name;
    // The match is exact, so the message must be printed once per refused call and without a
    // newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "guided_filter_run error: invalid params.") << c.name;
  }
  EXPECT_EQ(guided_filter_destroy(&h), &h);
  // Destroying clears the caller's pointer, which is what makes the second destroy below a call on
  // an empty handle.
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(guided_filter_destroy(&h), &h);
  // Running without a handle works too.
  EXPECT_NE(guided_filter_run(nullptr, mask.data(), guide.data(), 4, 4, 1, 10.0), nullptr);
}

// Radius 0 leaves every window one pixel wide: the mask comes back as it
// was. One-pixel, one-row and odd images pad by repeating what they have.
TEST(GuidedFilter, ZeroRadiusAndThinImages) {
  cv::Mat mask, guide;
  Fixture(13, 7, mask, guide);
  // With one-pixel windows variance and covariance are 0, so a is 0 and b is the mask value
  // itself. The match is therefore exact, with no allowance of one level.
  EXPECT_EQ(cv::norm(Filter(mask, guide, 0, 10.0), mask, cv::NORM_INF), 0);
  struct Case {
    int w, h, r;
  } const cases[] = {{1, 1, 1}, {1, 1, 5}, {9, 1, 2}, {1, 9, 3}, {3, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r " + std::to_string(c.r));
    const cv::Mat full(c.h, c.w, CV_8U, cv::Scalar(255)), grey(c.h, c.w, CV_8UC3, cv::Scalar(100, 100, 100));
    const cv::Mat out = Filter(full, grey, c.r, 10.0);
    // Stops here if the run failed and Filter returned an empty Mat, before its pixels are
    // compared.
    ASSERT_EQ(out.rows, c.h);
    EXPECT_EQ(cv::countNonZero(out != 255), 0);
  }
}

TEST(GuidedFilter, SmoothsThePlantMatte) {
  // The engine's order: solve, then smooth along the photo's edges.
  const matting_test::MattingCase c = matting_test::LoadPlant();
  if (c.rgb.empty()) GTEST_SKIP() << "opencv-doc's alphamat example is not installed";
  AlphaSolverHandle* s = nullptr;
  alpha_solver_create(&s, 1, 3);
  const int w = c.rgb.cols, h = c.rgb.rows;
  ASSERT_TRUE(alpha_solver_init(&s, w, h));
  ASSERT_TRUE(alpha_solver_set_input_bgr(&s, c.rgb.ptr<uint8_t>(), w, h, w * 3));
  ASSERT_TRUE(alpha_solver_set_trimap(&s, c.trimap.ptr<uint8_t>(), w, h, 1, w));
  ASSERT_TRUE(alpha_solver_solve(&s));
  const ByteBuffer alpha = alpha_solver_get_alpha(&s);
  const cv::Mat solved = cv::Mat(h, w, CV_8U, alpha.get()).clone();
  alpha_solver_destroy(&s);
  // The radius is 0.6 % of the shorter side, cut to a whole number: 600 pixels give 3. Below 167
  // pixels it would be 0, which changes nothing, so it is raised to 1.
  const int r = std::max(1, int(0.006f * std::min(w, h)));
  const cv::Mat smooth = Filter(solved, c.rgb, r, 10.0);
  matting_test::WriteDebugPng("plant_smoothed.png", smooth);
  const double sad_solved = matting_test::Sad(solved, c.truth, c.trimap, false);
  const double sad_smooth = matting_test::Sad(smooth, c.truth, c.trimap, false);
  std::printf("plant: SAD solved %.1f, smoothed (r %d, eps 10) %.1f\n", sad_solved, r, sad_smooth);
  // Smoothing may cost up to 10 % in error against the true matte; the test limits the damage and
  // does not demand a gain.
  EXPECT_LT(sad_smooth, sad_solved * 1.1);
  EXPECT_LE(cv::norm(smooth, ReferenceColor(solved, c.rgb, r, 10.0), cv::NORM_INF), 1);
}

}  // namespace
