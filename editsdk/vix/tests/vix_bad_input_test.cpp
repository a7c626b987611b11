// Degenerate sizes, strides and arguments across the image functions: each is
// refused or answered sensibly, never read or written past its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "editsdk/vix/VixAlg.h"
#include "editsdk/vix/VixCurve.h"
#include "editsdk/vix/VixFeature2D.h"
#include "editsdk/vix/VixMath.h"
#include "editsdk/vix/VixPyramid.h"
#include "editsdk/vix/VixThread.h"
#include "editsdk/vix/VixZT.h"
#include "editsdk/vix/tests/vix_gate.h"

namespace {

// A plane with a guard band after it, so writes past the end show.
struct Guarded {
  std::vector<uint8_t> buf;
  size_t n;
  explicit Guarded(size_t size, uint8_t fill = 0) : buf(size, fill), n(size) { buf.insert(buf.end(), 64, 0xEE); }
  uint8_t* data() { return buf.data(); }
  bool guardIntact() const {
    for (size_t i = n; i < buf.size(); ++i)
      if (buf[i] != 0xEE) return false;
    return true;
  }
};

std::vector<uint8_t> ramp(int n) {
  std::vector<uint8_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

}  // namespace

TEST(VixImgBadInput, AllocationTooLargeIsRefused) {
  // 70000 x 70000 x 4 bytes is beyond what the allocator can describe.
  for (uint32_t fmt : {VIX_FMT_RGBA, VIX_FMT_GRAY, VIX_FMT_YV12}) {
    VixImg big(fmt, 70000, 70000);
    EXPECT_EQ(big.owns, 0) << fmt;
    EXPECT_EQ(big.planes[0], nullptr) << fmt;
  }
  VixImg empty(VIX_FMT_RGB, 0, 0);  // a zero-sized block is still a block
  EXPECT_EQ(empty.owns, 1);
  EXPECT_NE(empty.planes[0], nullptr);
}

TEST(VixBlurBadInput, KernelsThatDoNotFitLeaveTheOutputUntouched) {
  VixBlur bl;
  struct Case { int w, h; VixSize k; };
  const Case cases[] = {
      {5, 5, {0, 0}},  {5, 5, {-3, -3}}, {5, 5, {1, 1}},   {5, 5, {7, 3}}, {5, 5, {3, 7}},
      {1, 1, {3, 3}},  {1, 9, {3, 3}},   {9, 1, {3, 3}},   {6, 6, {4, 3}},
  };
  for (const auto& c : cases) {
    const size_t n = static_cast<size_t>(c.w) * c.h;
    const auto src = ramp(static_cast<int>(n));
    Guarded d8(n, 0x55);
    bl.blur(src.data(), d8.data(), c.w, c.h, c.k);
    EXPECT_TRUE(std::all_of(d8.buf.begin(), d8.buf.begin() + n, [](uint8_t v) { return v == 0x55; }))
        << c.w << "x" << c.h << " k " << c.k.width << "x" << c.k.height;
    EXPECT_TRUE(d8.guardIntact());
    std::vector<uint16_t> s16(src.begin(), src.end()), d16(n, 0x5555);
    bl.blur(s16.data(), d16.data(), c.w, c.h, c.k);
    EXPECT_TRUE(std::all_of(d16.begin(), d16.end(), [](uint16_t v) { return v == 0x5555; }));
    Guarded g(n, 0x55);
    bl.GaussianBlurU8(src.data(), g.data(), c.w, c.h, c.k, 0, 0);
    EXPECT_TRUE(g.guardIntact());
  }
}

TEST(VixBlurBadInput, FloatBoxAndU8GaussianOnOnePixelWidePlanes) {
  VixBlur bl;
  // A 1-pixel-wide plane has no mirror partner: these must not reach outside it.
  std::vector<float> src(9, 4.f), dst(9, -1.f);
  bl.blur(src.data(), dst.data(), 1, 9, VixSize{3, 3});
  for (float v : dst) EXPECT_EQ(v, -1.f);
  bl.blur(src.data(), dst.data(), 9, 1, VixSize{0, 3});
  for (float v : dst) EXPECT_EQ(v, -1.f);
  // 1 x 1 taps are a plain copy, which the float box blur may still do.
  bl.blur(src.data(), dst.data(), 1, 9, VixSize{1, 1});
  for (float v : dst) EXPECT_EQ(v, 4.f);
  // Vertically the 3-tap kernel fits a 9-pixel column: a 1 x 3 blur of a constant is the constant.
  std::fill(dst.begin(), dst.end(), -1.f);
  bl.blur(src.data(), dst.data(), 1, 9, VixSize{1, 3});
  for (float v : dst) EXPECT_FLOAT_EQ(v, 4.f);

  const std::vector<uint8_t> col(9, 200);
  Guarded g(9, 7);
  bl.GaussianBlurU8(col.data(), g.data(), 1, 9, VixSize{3, 3}, 1.0, 1.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(g.buf[i], 7);
  EXPECT_TRUE(g.guardIntact());
  // The sampled float form clamps its kernel to the plane instead.
  std::vector<float> f(9, 50.f), fo(9, 0.f);
  bl.GaussianBlurF32(f.data(), fo.data(), 1, 9, VixSize{9, 9}, 0, 0);
  for (float v : fo) EXPECT_NEAR(v, 50.f, 1e-4);
}

TEST(VixBlurBadInput, GuidedFilterRadiusBeyondThePlaneWritesNothing) {
  const int w = 6, h = 5;
  const auto img = ramp(w * h), other = ramp(w * h + 3);
  const std::vector<uint8_t> weight(w * h, 0);
  for (int r : {3, 4, 100, 1 << 30}) {
    for (bool same : {true, false}) {
      Guarded out(w * h, 0x42);
      guidedFilterGray(img.data(), same ? img.data() : other.data() + 3, weight.data(), out.data(), w, h, r, 0.01f);
      EXPECT_TRUE(std::all_of(out.buf.begin(), out.buf.begin() + w * h, [](uint8_t v) { return v == 0x42; }))
          << "radius " << r << (same ? " integer" : " float");
      EXPECT_TRUE(out.guardIntact());
    }
  }
  // The largest radius that fits (2r + 1 = 5 rows) still filters.
  Guarded out(w * h, 0x42);
  guidedFilterGray(img.data(), img.data(), weight.data(), out.data(), w, h, 2, 0.01f);
  EXPECT_FALSE(std::all_of(out.buf.begin(), out.buf.begin() + w * h, [](uint8_t v) { return v == 0x42; }));
}

TEST(VixColorBadInput, NullPlanesShortStridesAndMismatches) {
  // A record whose allocation was refused has no pixels: a null argument.
  VixImg noPixels(VIX_FMT_RGBA, 70000, 70000), gray(VIX_FMT_GRAY, 4, 4), rgba(VIX_FMT_RGBA, 4, 4);
  EXPECT_EQ(VixColorRGBAtoGrayu8(&noPixels, &gray), -1);
  EXPECT_EQ(VixColorRGBAtoGrayu8(nullptr, &gray), -1);
  EXPECT_EQ(VixColorRGBAtoGrayu8(&rgba, &rgba), -2);  // wrong destination format
  rgba.strides[0] = 8;  // shorter than 4 pixels of 4 bytes
  EXPECT_EQ(VixColorRGBAtoGrayu8(&rgba, &gray), -2);
  rgba.strides[0] = 16;
  gray.strides[0] = 3;  // grey rows one byte shorter than a row
  EXPECT_EQ(VixColorRGBAtoGrayu8(&rgba, &gray), -2);
  gray.strides[0] = 4;

  uint8_t rgb[2 * 2 * 3] = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
  uint8_t y[4] = {9, 9, 9, 9}, u[1] = {9}, v[1] = {9};
  VIXIMAGE_T s{VIX_FMT_RGB, 2, 2, {rgb, nullptr, nullptr, nullptr}, {6, 0, 0, 0}};
  VIXIMAGE_T d{VIX_FMT_I420, 2, 2, {y, u, v, nullptr}, {2, 1, 1, 0}};
  struct Case { const char* what; VIXIMAGE_T s, d; int expect; };
  auto with = [](VIXIMAGE_T t, auto f) { f(t); return t; };
  const Case cases[] = {
      {"source format", with(s, [](auto& t) { t.format = VIX_FMT_RGBA; }), d, -2},
      {"destination format", s, with(d, [](auto& t) { t.format = VIX_FMT_YV12; }), -2},
      {"width", s, with(d, [](auto& t) { t.width = 4; }), -2},
      {"source stride", with(s, [](auto& t) { t.strides[0] = 5; }), d, -2},
      {"luma stride", s, with(d, [](auto& t) { t.strides[0] = 1; }), -2},
      {"chroma stride", s, with(d, [](auto& t) { t.strides[2] = 0; }), -2},
      {"source plane", with(s, [](auto& t) { t.planes[0] = nullptr; }), d, -1},
      {"chroma plane", s, with(d, [](auto& t) { t.planes[1] = nullptr; }), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VixColorRGBtoI420u8(&c.s, const_cast<VIXIMAGE_T*>(&c.d)), c.expect) << c.what;
    EXPECT_EQ(y[0], 9) << c.what;
    EXPECT_EQ(u[0], 9) << c.what;
  }
  EXPECT_EQ(VixColorRGBtoI420u8(&s, nullptr), -1);

  // The way back refuses the same faults.
  uint8_t out[2 * 2 * 4];
  std::fill(std::begin(out), std::end(out), 3);
  VIXIMAGE_T o{VIX_FMT_RGBA, 2, 2, {out, nullptr, nullptr, nullptr}, {7, 0, 0, 0}};
  EXPECT_EQ(VixColorI420toRGBAu8(&d, &o), -2);  // a row of 2 RGBA pixels needs 8 bytes
  VIXIMAGE_T noChroma = d;
  noChroma.planes[2] = nullptr;
  o.strides[0] = 8;
  EXPECT_EQ(VixColorI420toRGBAu8(&noChroma, &o), -1);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == 3; }));
}

TEST(VixColorBadInput, ExtremesAndOnePixelImages) {
  // Black and white through every conversion: the fixed-point arithmetic must
  // neither wrap nor leave the byte range.
  struct Px { uint8_t r, g, b; uint8_t gray, Y, Lab0; };
  for (const Px& p : {Px{0, 0, 0, 0, 0, 0}, Px{255, 255, 255, 254, 255, 255}}) {
    uint8_t rgba[4] = {p.r, p.g, p.b, 77}, g = 1;
    VixImg src(VIX_FMT_RGBA, 1, 1, rgba), dst(VIX_FMT_GRAY, 1, 1, &g);
    EXPECT_EQ(VixColorRGBAtoGrayu8(&src, &dst), 0);
    EXPECT_EQ(g, p.gray);
    uint8_t lab[3];
    VixColorRGBA2LAB(rgba, lab, 1, 1, 4, 3, 0, 4);
    EXPECT_EQ(lab[0], p.Lab0);
    uint8_t back[4] = {1, 1, 1, 99};
    VixColorLAB2RGBA(lab, back, 1, 1, 3, 4, 0, 4);
    EXPECT_NEAR(back[0], p.r, 2);
    EXPECT_EQ(back[3], 99);  // the fourth byte is not touched
  }
  // A 1 x 1 I420 image has no complete 2 x 2 block: no chroma, nothing written back.
  uint8_t rgb[3] = {255, 0, 0}, y = 0, u = 7, v = 7;
  VIXIMAGE_T s{VIX_FMT_RGB, 1, 1, {rgb, nullptr, nullptr, nullptr}, {3, 0, 0, 0}};
  VIXIMAGE_T d{VIX_FMT_I420, 1, 1, {&y, &u, &v, nullptr}, {1, 0, 0, 0}};
  EXPECT_EQ(VixColorRGBtoI420u8(&s, &d), 0);
  EXPECT_EQ(y, 76);
  EXPECT_EQ(u, 7);
  EXPECT_EQ(v, 7);
  uint8_t out[3] = {5, 5, 5};
  VIXIMAGE_T o{VIX_FMT_RGB, 1, 1, {out, nullptr, nullptr, nullptr}, {3, 0, 0, 0}};
  EXPECT_EQ(VixColorI420toRGBu8(&d, &o), 0);
  EXPECT_EQ(out[0], 5);
  // An empty image converts to nothing, successfully.
  VIXIMAGE_T s0 = s, d0 = d;
  s0.width = s0.height = d0.width = d0.height = 0;
  EXPECT_EQ(VixColorRGBtoI420u8(&s0, &d0), 0);
}

TEST(VixMorphBadInput, DegenerateKernelsAndTinyImages) {
  const std::vector<uint8_t> src = {9, 3, 7, 1, 8};
  struct Case { int w, h; VixSize k; bool untouched; std::vector<uint8_t> eroded; };
  const Case cases[] = {
      {5, 1, {1, 1}, false, {9, 3, 7, 1, 8}},     // radius 0: a copy
      {5, 1, {2, 1}, true, {}},                   // even: refused
      {5, 1, {9, 9}, false, {1, 1, 1, 1, 1}},     // larger than the image: the cut window
      {1, 5, {3, 3}, false, {3, 3, 1, 1, 1}},     // a 1-pixel-wide column
      {1, 1, {3, 3}, false, {9}},
      {5, 1, {-1, -1}, false, {9, 3, 7, 1, 8}},   // a negative side has radius 0
  };
  for (const auto& c : cases) {
    Guarded d(5, 0x77);
    VixZT::erode(src.data(), d.data(), c.w, c.h, c.k);
    const size_t n = static_cast<size_t>(c.w) * c.h;
    if (c.untouched) {
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(d.buf[i], 0x77);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(d.buf.begin(), d.buf.begin() + n), c.eroded)
          << c.w << "x" << c.h << " k " << c.k.width;
    }
    EXPECT_TRUE(d.guardIntact());
  }
  Guarded d(5, 0x77);
  VixZT::dilate(src.data(), d.data(), 0, 0, VixSize{3, 3});
  VixZT::dilate(src.data(), d.data(), -4, 2, VixSize{3, 3});
  EXPECT_EQ(d.buf[0], 0x77);
}

TEST(VixMorphBadInput, Erode3x3RefusesShortStridesAndASmallerDestination) {
  std::vector<uint8_t> s(8 * 6, 200), t(8 * 6, 1);
  s[3 * 8 + 3] = 0;
  struct Case { int srcStride, dstW, dstH, dstStride; bool runs; };
  const Case cases[] = {
      {8, 8, 6, 8, true},  {4, 8, 6, 8, false}, {8, 8, 6, 5, false},
      {8, 7, 6, 8, false}, {8, 8, 5, 8, false}, {-8, 8, 6, 8, false},
  };
  for (const auto& c : cases) {
    VixImg src(VIX_FMT_GRAY, 8, 6, s.data()), dst(VIX_FMT_GRAY, c.dstW, c.dstH, t.data());
    src.strides[0] = c.srcStride;
    dst.strides[0] = c.dstStride;
    std::fill(t.begin(), t.end(), 1);
    VixZT::VixErode3x3Gray(src, dst);
    const bool touched = std::any_of(t.begin(), t.end(), [](uint8_t v) { return v != 1; });
    EXPECT_EQ(touched, c.runs) << c.srcStride << " " << c.dstW << "x" << c.dstH << " " << c.dstStride;
  }
  // Images of 3 pixels or fewer in a direction are refused.
  std::vector<uint8_t> small(3 * 9, 5), out(3 * 9, 1);
  VixImg a(VIX_FMT_GRAY, 3, 9, small.data()), b(VIX_FMT_GRAY, 3, 9, out.data());
  VixZT::VixErode3x3Gray(a, b);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 1; }));
}

TEST(VixMorphBadInput, LabellingTinyAndEmptyMasks) {
  int32_t labels[5] = {-1, -1, -1, -1, -1};
  const uint8_t one[1] = {255};
  EXPECT_EQ(VixZT::bwlabel(one, 1, 1, labels, 1), 1);
  EXPECT_EQ(labels[0], 2);
  const uint8_t row[5] = {1, 0, 1, 254, 1};
  EXPECT_EQ(VixZT::bwlabel(row, 5, 1, labels, 0), 3);
  EXPECT_EQ(std::vector<int32_t>(labels, labels + 5), (std::vector<int32_t>{2, 0, 3, 0, 4}));
  EXPECT_EQ(VixZT::bwlabel(row, 1, 5, labels, 1), 3);  // the same bytes as a column
  EXPECT_EQ(VixZT::bwlabel(row, 0, 5, labels, 1), 0);
  uint8_t out[5] = {7, 7, 7, 7, 7};
  VixZT::keepBiggestCC(labels, out, 5, 1, 2, 0);
  VixZT::keepBiggestCC(labels, out, 5, 1, 2, -3);
  EXPECT_EQ(out[0], 7);
}

TEST(VixCurveBadInput, FitsThatCannotBeSolved) {
  using P = VixZT::PointT<float>;
  VixZT::VixBezierCurveFitting fit;
  float cx[9] = {}, cy[9] = {};
  const std::vector<P> line = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  struct Case { const char* what; std::vector<P> pts; int degree; };
  const Case cases[] = {
      {"fewer points than the degree needs", line, 4},
      {"degree equal to the count", {{0, 0}, {1, 1}}, 2},
      {"no points", {}, 2},
      {"negative degree", line, -1},
      {"all points at one place", {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit.BezierCurveFitting(c.pts.data(), static_cast<int32_t>(c.pts.size()), cx, cy, c.degree), -1)
        << c.what;
  P ctrl[4];
  EXPECT_EQ(fit.BezierCurveFitting(line.data(), 4, ctrl, 4), -1);  // only degrees 2 and 3
  // Sampling with a count of 0 or 1, or an unsupported degree, writes nothing.
  P out[3] = {{-1, -1}, {-1, -1}, {-1, -1}};
  fit.BezierInterpolation(cx, cy, out, 1, 2);
  fit.BezierInterpolation(cx, cy, out, 0, 2);
  fit.BezierInterpolation(cx, cy, out, 3, 9);
  fit.BezierInterpolation(ctrl, out, 3, 5);
  for (const P& p : out) EXPECT_EQ(p.x, -1.f);
}

TEST(VixCurveBadInput, ToneCurveWithRepeatedAndOutOfRangeX) {
  uint8_t lut[256];
  // Repeated x: the first appended wins, so this is the curve through (100, 50) alone.
  const VixZT::PointT<int32_t> repeated[] = {{100, 50}, {100, 200}, {100, 10}};
  uint8_t ref[256];
  VixZT::makeCurve(repeated, 3, lut);
  VixZT::makeCurve(repeated, 1, ref);
  EXPECT_EQ(std::vector<uint8_t>(lut, lut + 256), std::vector<uint8_t>(ref, ref + 256));
  // Far out-of-range points are clamped and lose against the automatic ends.
  const VixZT::PointT<int32_t> wild[] = {{-1000, 900}, {5000, -7}};
  VixZT::makeCurve(wild, 2, lut);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], i);
  VixZT::makeCurve(nullptr, 0, lut);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], i);
}

TEST(VixMathBadInput, SingularNonSquareAndMisSizedSystems) {
  using M = VixMat<double>;
  auto mat = [](uint32_t r, uint32_t c, std::vector<double> v) {
    M m(r, c, 1);
    std::copy(v.begin(), v.end(), m.data);
    return m;
  };
  // Singular at each size path: closed forms (1 to 3) and elimination (4).
  const M singular[] = {
      mat(1, 1, {0}), mat(2, 2, {1, 2, 2, 4}), mat(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1}),
      mat(4, 4, {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 0}),
  };
  for (const M& a : singular) {
    M inv;
    EXPECT_EQ(VixZT::invert(a, inv, 0), 0) << a.rows;
    for (uint32_t i = 0; i < a.rows * a.cols; ++i) EXPECT_EQ(inv.data[i], 0.0);
    M b(a.rows, 1, 1), x;
    b.setTo(1);
    EXPECT_EQ(VixZT::solve(a, b, x, 0), 0) << a.rows;
  }
  // Non-square: invert refuses; a wide system has no unique answer.
  M wide = mat(2, 3, {1, 0, 0, 0, 1, 0}), out;
  EXPECT_EQ(VixZT::invert(wide, out, 0), 0);
  M b2 = mat(2, 1, {1, 1}), x;
  EXPECT_EQ(VixZT::solve(wide, b2, x, 0), 0);
  M b3 = mat(3, 1, {1, 1, 1});
  EXPECT_EQ(VixZT::solve(mat(2, 2, {1, 0, 0, 1}), b3, x, 0), 0);  // rows of A and B differ
  M none;
  EXPECT_EQ(VixZT::invert(none, out, 0), 0);
  EXPECT_EQ(VixZT::solve(none, b2, x, 0), 0);

  // An output of the wrong size is refused and keeps its contents.
  M small(1, 1, 1);
  small.setTo(42);
  EXPECT_EQ(VixZT::invert(mat(2, 2, {4, 7, 2, 6}), small, 0), 0);
  EXPECT_EQ(small.data[0], 42);
  const M id4 = mat(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_EQ(VixZT::invert(id4, small, 0), 0);
  M b4(4, 1, 1), x1(1, 1, 1);
  b4.setTo(1);
  x1.setTo(42);
  EXPECT_EQ(VixZT::solve(id4, b4, x1, 0), 0);
  EXPECT_EQ(VixZT::solve(mat(2, 2, {1, 0, 0, 1}), b2, x1, 0), 0);
  EXPECT_EQ(x1.data[0], 42);
  // The right size is written as before.
  M x4(4, 1, 1);
  EXPECT_EQ(VixZT::solve(id4, b4, x4, 0), 1);
  EXPECT_EQ(x4.data[3], 1.0);
}

TEST(VixMathBadInput, PerspectiveWithoutAHomography) {
  const std::vector<VixZT::PointT<float>> three = {{0, 0}, {1, 0}, {1, 1}};
  const VixMat<double> none = VixZT::findHomography(three, three, 0);
  ASSERT_TRUE(none.empty());
  std::vector<VixZT::PointT<float>> mapped = {{9, 9}};
  VixZT::perspectiveTransform(three, mapped, none);
  ASSERT_EQ(mapped.size(), 3u);
  for (const auto& p : mapped) {
    EXPECT_EQ(p.x, 0.f);
    EXPECT_EQ(p.y, 0.f);
  }
  VixZT::PointT<float> out[3];
  VixZT::perspectiveTransform(three.data(), out, 3, VixMat<double>(2, 2, 1));
  EXPECT_EQ(out[2].x, 0.f);
}

TEST(VixPyramidBadInput, TooLargeOrTooSmallGivesNoLevels) {
  // Level 0 cannot be allocated: no pyramid instead of a level without pixels.
  VixIntegralPyramidu8 huge(70000, 70000, 3, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
  EXPECT_EQ(huge.levelCount(), 0);
  EXPECT_EQ(huge.level(0), nullptr);
  huge.generatePyramid();
  std::vector<uint8_t> src(70000 * 4, 1);
  VixIntegralPyramidu8 copied(70000, 70000, 2, src.data(), 1, nullptr, nullptr, PYR_DOWN_161);
  EXPECT_EQ(copied.levelCount(), 0);
  for (int side : {0, 1, 4, -8}) {
    VixIntegralPyramidu8 tiny(side, 64, 5, nullptr, 0, nullptr, nullptr, PYR_DOWN_14641);
    EXPECT_EQ(tiny.levelCount(), 0) << side;
    tiny.generatePyramid();
  }
  VixIntegralPyramidu8 many(64, 64, 40, nullptr, 0, nullptr, nullptr, PYR_DOWN_161);
  EXPECT_EQ(many.levelCount(), 4);  // 64, 32, 16, 8
}

TEST(VixPyramidBadInput, SamplerOnTinyAndWiderPlanes) {
  VixPyrSampler s(4, 4, PYR_DOWN_161);
  const uint8_t one = 90;
  uint8_t half = 0;
  s.DownSample(&one, 1, 1, 1, &half, 1);
  EXPECT_EQ(half, 90);
  uint8_t up[4] = {0, 0, 0, 0};
  s.UpSample(&one, 1, 1, 1, up, 2, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(up, up + 4), (std::vector<uint8_t>{90, 90, 90, 90}));
  // Wider than the sampler was made for: refused, the scratch rows would not hold it.
  const std::vector<uint8_t> wide(17 * 2, 5);
  Guarded out(9, 3);
  s.DownSample(wide.data(), 17, 2, 17, out.data(), 9);
  EXPECT_EQ(out.buf[0], 3);
  Guarded up2(17 * 2, 3);
  s.UpSample(wide.data(), 9, 1, 9, up2.data(), 17, 2, 17);
  EXPECT_EQ(up2.buf[0], 3);
  s.DownSample(wide.data(), 0, 2, 17, out.data(), 9);
  s.UpSample(wide.data(), 1, 1, 1, up2.data(), -2, 2, 2);
  EXPECT_TRUE(out.guardIntact());
  EXPECT_TRUE(up2.guardIntact());
}

TEST(VixBordersBadInput, OnePixelPlanesAndBordersOfEachKind) {
  // VixMakeBorderU8 needs 2 x border below the size in both directions.
  struct Make { int w, h, bx, by; bool acts; };
  for (const Make& c : {Make{1, 1, 0, 0, true}, Make{1, 1, 1, 0, false}, Make{1, 1, 0, 1, false},
                        Make{3, 1, 1, 0, true}, Make{3, 3, 1, 1, true}, Make{4, 4, 2, 0, false},
                        Make{5, 5, -1, 1, false}}) {
    Guarded b(static_cast<size_t>(c.w) * c.h, 0);
    for (size_t i = 0; i < b.n; ++i) b.buf[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> before(b.buf.begin(), b.buf.begin() + b.n);
    VixMakeBorderU8(b.data(), c.w, c.h, c.w, c.bx, c.by);
    const bool changed = !std::equal(before.begin(), before.end(), b.buf.begin());
    EXPECT_EQ(changed, c.acts && (c.bx > 0 || c.by > 0)) << c.w << "x" << c.h << " " << c.bx << "," << c.by;
    EXPECT_TRUE(b.guardIntact());
  }
  // A 5 x 1 plane with a 1-column border mirrors about its outer interior columns.
  uint8_t row[5] = {0, 5, 9, 6, 0};
  VixMakeBorderU8(row, 5, 1, 5, 1, 0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 5), (std::vector<uint8_t>{9, 5, 9, 6, 9}));

  // VixCopyMakeBorderU8 from a 1 x 1 source: any border would need a mirror partner.
  const uint8_t px = 42;
  for (auto [dw, dh] : {std::pair{3, 3}, std::pair{1, 3}, std::pair{3, 1}, std::pair{2, 2}, std::pair{1, 1}}) {
    Guarded d(static_cast<size_t>(dw) * dh, 7);
    VixCopyMakeBorderU8(&px, 1, 1, 1, d.data(), dw, dh, dw);
    for (size_t i = 0; i < d.n; ++i) EXPECT_EQ(d.buf[i], 7) << dw << "x" << dh;
    EXPECT_TRUE(d.guardIntact());
  }
  // From 2 x 2 into 4 x 4 the border of 1 fits.
  const uint8_t sq[4] = {1, 2, 3, 4};
  uint8_t big[16] = {};
  VixCopyMakeBorderU8(sq, 2, 2, 2, big, 4, 4, 4);
  EXPECT_EQ(big[0], 4);   // (0, 0) mirrors (1, 1) of the source
  EXPECT_EQ(big[5], 1);
  VixCopyMakeBorderU8(nullptr, 2, 2, 2, big, 4, 4, 4);
  VixAbsDiff(sq, nullptr, big, 4);
  EXPECT_EQ(big[5], 1);
  // Integral images of a 1 x 1 and a 0 x 0 plane.
  uint32_t integ[4] = {9, 9, 9, 9};
  VixIntegral(&px, integ, 1, 1);
  EXPECT_EQ(std::vector<uint32_t>(integ, integ + 4), (std::vector<uint32_t>{0, 0, 0, 42}));
  uint32_t zero[1] = {9};
  VixIntegral(&px, zero, 0, 0);
  EXPECT_EQ(zero[0], 0u);
}

TEST(VixFlowBadInput, PointsOutsideTheImageAreLost) {
  const int w = 64, h = 64;
  std::vector<uint8_t> img(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * w + x] = static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 17) * 3);
  VixImg a(VIX_FMT_GRAY, w, h, img.data());
  VixOpticalFlowPyrLk lk(w, h, VixSize{9, 9}, 2, VixTermCriteria{3, 20, 0.03});
  ASSERT_TRUE(lk.valid());
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const VixPoint2D32f prev[] = {{32, 32}, {-40, 10}, {10, 500}, {3e9f, 3e9f}, {-3e9f, 1}, {inf, 5}, {nan, nan}};
  const int n = 7;
  VixPoint2D32f next[n];
  uint8_t status[n];
  lk.VixCalcOpticalFlowPyrLK(a, a, prev, next, status, nullptr, n, 0);
  EXPECT_EQ(status[0], 1);
  EXPECT_NEAR(next[0].x, 32, 0.05);
  for (int k = 1; k < n; ++k) EXPECT_EQ(status[k], 0) << k;
}

TEST(VixFlowBadInput, NothingToTrackReportsEveryPointLost) {
  const int w = 48, h = 48;
  std::vector<uint8_t> img(w * h, 0), other(40 * 40, 0);
  for (int i = 0; i < w * h; ++i) img[i] = static_cast<uint8_t>(i * 31 % 251);
  VixImg a(VIX_FMT_GRAY, w, h, img.data()), wrongSize(VIX_FMT_GRAY, 40, 40, other.data());
  const VixPoint2D32f prev[2] = {{24, 24}, {20, 20}};
  VixPoint2D32f next[2];
  const VixTermCriteria tc{3, 20, 0.03};

  struct Case { const char* what; bool validTracker; bool sizeMismatch; int flags; };
  const Case cases[] = {
      {"invalid tracker", false, false, 0},
      {"image of another size", true, true, 0},
      {"reused previous pyramid never built", true, false, 2},
  };
  for (const auto& c : cases) {
    VixOpticalFlowPyrLk lk(w, h, VixSize{c.validTracker ? 9 : 2, 9}, 2, tc);
    uint8_t status[2] = {7, 7};
    lk.VixCalcOpticalFlowPyrLK(a, c.sizeMismatch ? wrongSize : a, prev, next, status, nullptr, 2, c.flags);
    EXPECT_EQ(status[0], 0) << c.what;
    EXPECT_EQ(status[1], 0) << c.what;
  }
  // With selection (8), only the selected points are reported lost.
  VixOpticalFlowPyrLk lk(w, h, VixSize{9, 9}, 2, tc);
  uint8_t status[2] = {1, 0};
  lk.VixCalcOpticalFlowPyrLK(a, wrongSize, prev, next, status, nullptr, 2, 8);
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);
  uint8_t untouched[1] = {5};
  lk.VixCalcOpticalFlowPyrLK(a, a, prev, next, untouched, nullptr, 0, 0);
  EXPECT_EQ(untouched[0], 5);
}

TEST(VixFlowBadInput, PyramidDeeperThanTheImageAllows) {
  // 8 levels asked of a 40 x 40 image with a 9 x 9 window: only those the window fits are built.
  const int w = 40, h = 40;
  std::vector<uint8_t> img(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * w + x] = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.4) * std::cos(y * 0.3));
  VixImg a(VIX_FMT_GRAY, w, h, img.data());
  VixOpticalFlowPyrLk lk(w, h, VixSize{9, 9}, 8, VixTermCriteria{3, 20, 0.03});
  const VixPoint2D32f prev[1] = {{20, 20}};
  VixPoint2D32f next[1];
  uint8_t status[1];
  lk.VixCalcOpticalFlowPyrLK(a, a, prev, next, status, nullptr, 1, 0);
  EXPECT_EQ(lk.maxLevel(), 2);  // interiors 40, 20, 10 fit the window, 5 does not
  EXPECT_EQ(status[0], 1);
  EXPECT_NEAR(next[0].x, 20, 0.05);
  EXPECT_NEAR(next[0].y, 20, 0.05);
}

using vixtest::countTask;
using vixtest::Gate;
using vixtest::gateTask;

TEST(VixMTBadInput, NoWorkersMeansNoEngine) {
  EXPECT_EQ(VixMTEngineInit2(0, 0, 0), nullptr);
  EXPECT_EQ(VixMTEnqueueTask(nullptr, countTask, nullptr), -1);
  EXPECT_EQ(VixMTWaitTask(nullptr, 0), -1);
  EXPECT_EQ(VixMTEngineUninit(nullptr), -1);
  // 0 requested workers means one per processor, at least one.
  VixMTEngine* e = VixMTEngineInit(0);
  ASSERT_NE(e, nullptr);
  EXPECT_GE(VixMTThreadNum(e), 1);
  std::atomic<int> n{0};
  EXPECT_EQ(VixMTWaitTask(e, VixMTEnqueueTask(e, countTask, &n)), 0);
  EXPECT_EQ(n.load(), 1);
  EXPECT_EQ(VixMTEngineUninit(e), 0);
}

TEST(VixMTBadInput, SecondStopWhileTheFirstIsJoining) {
  VixMTEngine* e = VixMTEngineInit2(1, 1, 1);
  ASSERT_NE(e, nullptr);
  Gate g;
  ASSERT_GE(VixMTEnqueueTask(e, gateTask, &g), 0);
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) VixMTEnqueueTask(e, countTask, &ran);
  while (g.started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Two stops race; whichever comes second finds the first still joining the
  // blocked worker, and must be refused rather than free the engine twice.
  std::atomic<int> first{99}, second{99};
  std::thread s1([&] { first = VixMTEngineUninit(e); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread s2([&] { second = VixMTEngineUninit(e); });
  while (first == 99 && second == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g.release();
  s1.join();
  s2.join();
  EXPECT_EQ(std::min(first.load(), second.load()), -2);
  EXPECT_EQ(std::max(first.load(), second.load()), 0);
  EXPECT_EQ(ran.load(), 0);  // the queued tasks were dropped
}
