/*
 * Smooths a one-channel byte mask so that its edges follow those of a three-channel guide.
 * guided_filter_run mirror-pads both inputs by r, lets the filter's constructor turn the guide
 * into means and an inverted covariance, then filters the mask and cuts the padding off again. The
 * box means go through one BoxFilter whose scratch plane and column sums are overwritten by each
 * call, so calls on one object must follow one another; threads split the work inside a call. A
 * filter object serves a single mask, because filtering releases the guide means.
 */
#include "app/matting/GuidedFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <opencv2/core.hpp>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace qvdm {
namespace {

// Largest padded plane a run accepts (about 5800 x 5800).
constexpr int64_t kMaxPaddedPixels = int64_t(1) << 25;

// Planes below this many values are filtered on the calling thread alone.
constexpr int64_t kParallelValues = int64_t(1) << 15;

// Starts at byte c and steps by the channel count, so c = 1 of three channels reads bytes 1, 4, 7.
// Values keep their 0 to 255 scale, which means eps is later added to variances in squared byte
// units.
FloatPlane channel_plane(const ByteImage& img, int c) {
  FloatPlane out(img.width, img.height);
  const int64_t n = int64_t(out.size());
  const size_t step = size_t(img.channels);
  const uint8_t* in = img.pixels.data() + c;
  float* o = out.data();
#pragma omp parallel for schedule(static) if (n >= kParallelValues)
  for (int64_t i = 0; i < n; ++i) o[i] = float(in[size_t(i) * step]);
  return out;
}

// out[i] = f(i) over a plane of n values, in parallel for large planes.
template <typename F>
void for_each_value(int64_t n, F f) {
#pragma omp parallel for schedule(static) if (n >= kParallelValues)
  // Calls of f may run at the same time and in no fixed order, so f may write only to index i of
  // its planes.
  for (int64_t i = 0; i < n; ++i) f(size_t(i));
}

}  // namespace

// Needs r >= 0 and sides of at least 1. The (2r + 1)^2 in area_ fits an int32_t because
// guided_filter_run pads each side to at least 2r + 1 and caps the padded plane at 2^25 values.
BoxFilter::BoxFilter(int32_t width, int32_t height, int32_t r)
    : width_(width),
      height_(height),
      r_(r),
      area_((2 * r + 1) * (2 * r + 1)),
      scratch_(width, height),
      column_sums_(size_t(width)),
      count_x_(size_t(width)),
      count_y_(size_t(height)),
      inv_full_(size_t(width)) {
  // How many columns the window really covers at x. With width 10 and r = 2, x = 0 gives 2 - 0 + 1
  // = 3, x = 1 gives 4 and x = 5 gives the full 5.
  for (int32_t x = 0; x < width; ++x) count_x_[x] = std::min(width - 1, x + r) - std::max(0, x - r) + 1;
  for (int32_t y = 0; y < height; ++y) count_y_[y] = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
  // Reciprocals of the clipped window sizes of a row whose window is full
  // vertically; other rows work theirs out.
  const int32_t full = 2 * r + 1;
  const float inv_area = 1.f / float(area_);
  for (int32_t x = 0; x < width; ++x)
    inv_full_[x] = count_x_[x] == full ? inv_area : 1.f / float(count_x_[x] * full);
}

// Two passes that must keep this order: the row pass fills scratch_ with horizontal sums, and the
// column pass adds those up and divides.
FloatPlane BoxFilter::mean(const FloatPlane& src) {
  row_sums<false>(src.data(), nullptr);
  return column_means();
}

FloatPlane BoxFilter::mean_of_product(const FloatPlane& a, const FloatPlane& b) {
  row_sums<true>(a.data(), b.data());
  return column_means();
}

// Horizontal running sums into scratch_: the window enters, slides, then
// leaves. The three runs keep the additions of one loop with tests, in the
// same order, and four rows go together so their sums do not wait on each
// other. Groups of rows are independent, so they go to threads. With
// kProduct each value is a[i] * b[i], rounded to float as a stored product
// plane would be.
template <bool kProduct>
void BoxFilter::row_sums(const float* a, const float* b) {
  const int32_t W = width_, H = height_, r = r_;
  // Bounds of the three runs. With W = 10 and r = 2 the window enters for x = 0 to 2, slides for 3
  // to 7 and leaves for 8 and 9. When W <= r + 1 the entering run covers the whole row and the
  // other two are empty.
  const int32_t enter_end = std::min(r + 1, W), slide_end = std::max(enter_end, W - r);
  constexpr int kRows = 4;
  const int32_t groups = (H + kRows - 1) / kRows;
  float* scratch = scratch_.data();
#pragma omp parallel for schedule(static) if (int64_t(W) * H >= kParallelValues)
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t y0 = g * kRows;
    const int rows = std::min<int32_t>(kRows, H - y0);
    const float* ia[kRows];
    const float* ib[kRows];
    float* out[kRows];
    float s[kRows] = {0.f, 0.f, 0.f, 0.f};
    for (int k = 0; k < kRows; ++k) {
      // With H = 10 the last group starts at row 8 with two rows, so lanes 1 to 3 all work on row
      // 9. They write equal values from the same thread, and no lane reads past the plane.
      const int32_t y = y0 + std::min(k, rows - 1);  // spare lanes repeat the last row
      ia[k] = a + size_t(y) * W;
      ib[k] = kProduct ? b + size_t(y) * W : nullptr;
      out[k] = scratch + size_t(y) * W;
    }
    auto in = [&](int k, int32_t i) -> float {
      if constexpr (kProduct) {
        const float v = ia[k][i] * ib[k][i];
        return v;
      } else {
        return ia[k][i];
      }
    };
    // Loads columns 0 to r - 1 only; the entering run adds column r at x = 0, which completes the
    // first window.
    for (int32_t i = 0; i < std::min(r, W); ++i)
      for (int k = 0; k < kRows; ++k) s[k] += in(k, i);
    int32_t x = 0;
    for (; x < enter_end; ++x) {
      for (int k = 0; k < kRows; ++k) {
        // The test matters for rows narrower than the window, where x + r passes the last column
        // before the entering run ends.
        if (x + r < W) s[k] += in(k, x + r);
        out[k][x] = s[k];
      }
    }
    for (; x < slide_end; ++x) {
      for (int k = 0; k < kRows; ++k) {
        // The first sliding x is r + 1, so the first column dropped is 0 and the index cannot go
        // negative.
        s[k] += in(k, x + r) - in(k, x - r - 1);
        out[k][x] = s[k];
      }
    }
    for (; x < W; ++x) {
      for (int k = 0; k < kRows; ++k) {
        if (x + r < W) {
          s[k] += in(k, x + r) - in(k, x - r - 1);
        } else {
          s[k] -= in(k, x - r - 1);
        }
        out[k][x] = s[k];
      }
    }
  }
}

// Vertical running sums over scratch_, divided by the number of values each
// clipped window really holds. Each column sums alone, so stripes of columns
// go to threads, each on its part of the column-sum row.
FloatPlane BoxFilter::column_means() {
  const int32_t W = width_, H = height_, r = r_;
  FloatPlane dst(W, H);
  const float* scratch = scratch_.data();
  float* cs_all = column_sums_.data();
  const float inv_area = 1.f / float(area_);
  const int32_t full = 2 * r + 1;
  int threads = 1;
#ifdef _OPENMP
  if (int64_t(W) * H >= kParallelValues) threads = omp_get_max_threads();
#endif
  constexpr int32_t kAlign = 16;  // a cache line of floats
  // Rounds the stripe up to a multiple of 16 columns, so that threads seldom write to the same
  // cache line. With W = 1000 and 8 threads, 125 columns become 128, which gives 8 stripes, the
  // last one 104 columns wide.
  const int32_t stripe = std::max(kAlign, (W + threads - 1) / threads + kAlign - 1) / kAlign * kAlign;
  const int32_t stripes = (W + stripe - 1) / stripe;
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int32_t st = 0; st < stripes; ++st) {
    const int32_t x0 = st * stripe, x1 = std::min(W, x0 + stripe);
    float* cs = cs_all;
    // Sums left by the previous call are cleared here, each stripe touching only its own columns
    // x0 to x1 - 1.
    for (int32_t x = x0; x < x1; ++x) cs[x] = 0.f;
    // Loads rows 0 to r - 1, as the row pass does with columns; row r joins at y = 0.
    for (int32_t i = 0; i < std::min(r, H); ++i) {
      const float* row = scratch + size_t(i) * W;
      for (int32_t x = x0; x < x1; ++x) cs[x] += row[x];
    }
    for (int32_t y = 0; y < H; ++y) {
      const int32_t add = y + r, sub = y - r - 1;
      const float* ra = add < H ? scratch + size_t(add) * W : nullptr;
      const float* rs = sub >= 0 ? scratch + size_t(sub) * W : nullptr;
      // Near the top a row only enters, near the bottom one only leaves. If the plane is lower
      // than the window, both can be missing and the sums stay as they are: H = 3 with r = 4 has
      // no row 4 to add and no row -5 to drop.
      if (ra && rs) {
        for (int32_t x = x0; x < x1; ++x) cs[x] += ra[x] - rs[x];
      } else if (ra) {
        for (int32_t x = x0; x < x1; ++x) cs[x] += ra[x];
      } else if (rs) {
        for (int32_t x = x0; x < x1; ++x) cs[x] -= rs[x];
      }
      float* out = dst.data() + size_t(y) * W;
      const int32_t cy = count_y_[y];
      // Rows with a full vertical window take the stored reciprocals. The others divide by the
      // clipped count, so a corner with r = 2 divides by 3 * 3 = 9 rather than 25.
      if (cy == full) {
        for (int32_t x = x0; x < x1; ++x) out[x] = cs[x] * inv_full_[x];
      } else {
        for (int32_t x = x0; x < x1; ++x) {
          const int32_t cx = count_x_[x];
          out[x] = (cx == full && cy == full) ? cs[x] * inv_area : cs[x] * (1.f / float(cx * cy));
        }
      }
    }
  }
  return dst;
}

int32_t reflect101(int32_t i, int32_t n) {
  // Sides of 0 or 1 have nothing to mirror and give 0. Otherwise, with n = 5, index -1 maps to 1
  // and index 5 maps to 3.
  if (n <= 1) return 0;
  return cv::borderInterpolate(i, n, cv::BORDER_REFLECT_101);
}

// OpenCV mirrors about the edge pixels and keeps reflecting when r >= n.
ByteImage pad_reflect101(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels, int32_t r) {
  ByteImage out;
  out.width = width + 2 * r;
  out.height = height + 2 * r;
  out.channels = channels;
  out.pixels.resize(size_t(out.width) * size_t(out.height) * size_t(channels));
  // cv::Mat wraps the caller's bytes without copying them and has no const form, hence the cast;
  // this Mat is only read.
  const cv::Mat in(height, width, CV_8UC(channels), const_cast<uint8_t*>(pixels));
  // dst already has the size and type copyMakeBorder needs, so the border is written straight into
  // out.pixels. With any other size OpenCV would allocate its own buffer and out.pixels would stay
  // zero.
  cv::Mat dst(out.height, out.width, CV_8UC(channels), out.pixels.data());
  cv::copyMakeBorder(in, dst, r, r, r, r, cv::BORDER_REFLECT_101);
  return out;
}

GuidedFilterImpl::GuidedFilterImpl(int32_t width, int32_t height, int32_t r, double eps)
    : box_(width, height, r), r_(r), eps_(eps) {}

// The mask must be padded by the same r and have the same size as the guide, since the planes are
// matched index by index.
void GuidedFilterImpl::filter(const ByteImage& padded_mask) {
  FloatPlane p = channel_plane(padded_mask, 0);
  const FloatPlane q = filter_single_channel(p);
  // Frees the mask plane before the result is allocated, to lower the peak memory.
  p = FloatPlane();
  result_.width = padded_mask.width - 2 * r_;
  result_.height = padded_mask.height - 2 * r_;
  result_.channels = 1;
  result_.pixels.resize(size_t(result_.width) * size_t(result_.height));
  const int32_t rw = result_.width, rh = result_.height;
#pragma omp parallel for schedule(static) if (int64_t(rw) * rh >= kParallelValues)
  for (int32_t y = 0; y < rh; ++y) {
    // Skips r rows and r columns of padding, so output pixel (0, 0) comes from padded pixel (r,
    // r).
    const float* row = q.data() + size_t(y + r_) * q.width + r_;
    uint8_t* out = result_.pixels.data() + size_t(y) * rw;
    for (int32_t x = 0; x < rw; ++x) {
      float v = row[x];
      // std::clamp lets NaN through, and converting NaN to a byte is undefined, so it becomes 0
      // first.
      if (std::isnan(v)) v = 0.f;
      out[x] = static_cast<uint8_t>(std::round(std::clamp(v, 0.f, 255.f)));
    }
  }
}

// Prepares everything that depends on the guide alone: the channel means and, for each pixel, the
// inverse of the 3 x 3 covariance of the channels in its window, with eps added to the diagonal.
// The matrix is symmetric, so six planes hold it.
GuidedFilterColor::GuidedFilterColor(const ByteImage& g, int32_t r, double eps)
    : GuidedFilterImpl(g.width, g.height, r, eps) {
  for (int c = 0; c < 3; ++c) {
    I_[c] = channel_plane(g, c);
    m_[c] = box_.mean(I_[c]);
  }
  const float e = float(eps);
  const int64_t n = int64_t(I_[0].size());
  auto cov = [&](int c, int d, bool diagonal) {
    FloatPlane s = box_.mean_of_product(I_[c], I_[d]);
    const float* mc = m_[c].data();
    const float* md = m_[d].data();
    float* sv = s.data();
    // Covariance as mean(Ic * Id) - mean(Ic) * mean(Id). The fma rounds the product and the
    // subtraction once, which keeps more of a small difference between two large numbers.
    for_each_value(n, [&](size_t i) { sv[i] = std::fma(-mc[i], md[i], diagonal ? sv[i] + e : sv[i]); });
    return s;
  };
  const FloatPlane S00 = cov(0, 0, true), S01 = cov(0, 1, false), S02 = cov(0, 2, false);
  const FloatPlane S11 = cov(1, 1, true), S12 = cov(1, 2, false), S22 = cov(2, 2, true);
  T00_ = FloatPlane(g.width, g.height);
  T01_ = FloatPlane(g.width, g.height);
  T02_ = FloatPlane(g.width, g.height);
  T11_ = FloatPlane(g.width, g.height);
  T12_ = FloatPlane(g.width, g.height);
  T22_ = FloatPlane(g.width, g.height);
  for_each_value(n, [&](size_t i) {
    const float s00 = S00.values[i], s01 = S01.values[i], s02 = S02.values[i];
    const float s11 = S11.values[i], s12 = S12.values[i], s22 = S22.values[i];
    // Cofactors of the symmetric matrix; divided by the determinant they are the inverse. In a
    // flat window the covariances are 0 and only eps is left on the diagonal, so t00 = eps^2, det
    // = eps^3 and T00 = 1 / eps, up to rounding.
    const float t00 = std::fma(s11, s22, -(s12 * s12));
    const float t01 = std::fma(s02, s12, -(s01 * s22));
    const float t02 = std::fma(s01, s12, -(s11 * s02));
    const float t11 = std::fma(s00, s22, -(s02 * s02));
    const float t12 = std::fma(s02, s01, -(s00 * s12));
    const float t22 = std::fma(s00, s11, -(s01 * s01));
    // Expands the determinant along the first row, reusing the three cofactors just computed.
    const float det = std::fma(t00, s00, std::fma(t01, s01, t02 * s02));
    T00_.values[i] = t00 / det;
    T01_.values[i] = t01 / det;
    T02_.values[i] = t02 / det;
    T11_.values[i] = t11 / det;
    T12_.values[i] = t12 / det;
    T22_.values[i] = t22 / det;
  });
}

// Fits, in the window around each pixel, a linear model mask = a · guide + b, then averages the
// models and applies them to the guide. Where the guide is flat, a is about 0 and b is the mean of
// the mask, so the mask is simply blurred; where the guide has an edge that the mask shares, a
// carries that edge over.
FloatPlane GuidedFilterColor::filter_single_channel(const FloatPlane& p) {
  const int64_t n = int64_t(p.size());
  const FloatPlane mp = box_.mean(p);
  FloatPlane cv[3];
  for (int c = 0; c < 3; ++c) {
    cv[c] = box_.mean_of_product(I_[c], p);
    float* v = cv[c].data();
    const float* m = m_[c].data();
    // Turns mean(Ic * p) in place into the covariance of guide channel and mask.
    for_each_value(n, [&](size_t i) { v[i] = std::fma(-m[i], mp.values[i], v[i]); });
  }
  FloatPlane a0(p.width, p.height), a1(p.width, p.height), a2(p.width, p.height), b(p.width, p.height);
  for_each_value(n, [&](size_t i) {
    const float c0 = cv[0].values[i], c1 = cv[1].values[i], c2 = cv[2].values[i];
    // Multiplies the inverse by the covariance vector; T01, T02 and T12 serve both halves of the
    // symmetric matrix.
    const float v0 = std::fma(T00_.values[i], c0, std::fma(T01_.values[i], c1, T02_.values[i] * c2));
    const float v1 = std::fma(T01_.values[i], c0, std::fma(T11_.values[i], c1, T12_.values[i] * c2));
    const float v2 = std::fma(T02_.values[i], c0, std::fma(T12_.values[i], c1, T22_.values[i] * c2));
    a0.values[i] = v0;
    a1.values[i] = v1;
    a2.values[i] = v2;
    b.values[i] = mp.values[i] - std::fma(v0, m_[0].values[i], std::fma(v1, m_[1].values[i], v2 * m_[2].values[i]));
  });
  // The guide means are not needed again: this object filters once.
  for (auto& m : m_) m = FloatPlane();
  for (auto& c : cv) c = FloatPlane();
  // Each pixel lies in many windows, each with its own a and b, so the coefficients are averaged
  // before use.
  const FloatPlane ma0 = box_.mean(a0), ma1 = box_.mean(a1), ma2 = box_.mean(a2), mb = box_.mean(b);
  FloatPlane q(p.width, p.height);
  for_each_value(n, [&](size_t i) {
    // The averaged coefficients meet the unblurred guide here, which is how its sharp edges reach
    // the output.
    q.values[i] = std::fma(ma0.values[i], I_[0].values[i],
                           std::fma(ma1.values[i], I_[1].values[i], std::fma(ma2.values[i], I_[2].values[i], mb.values[i])));
  });
  return q;
}

// One-channel form of the same preparation: the inverse matrix shrinks to a division by the
// variance plus eps, kept in v_.
GuidedFilterMono::GuidedFilterMono(const ByteImage& g, int32_t r, double eps)
    : GuidedFilterImpl(g.width, g.height, r, eps) {
  I_ = channel_plane(g, 0);
  m_ = box_.mean(I_);
  v_ = box_.mean_of_product(I_, I_);
  const float e = float(eps);
  for_each_value(int64_t(v_.size()), [&](size_t i) { v_.values[i] = std::fma(-m_.values[i], m_.values[i], v_.values[i] + e); });
}

FloatPlane GuidedFilterMono::filter_single_channel(const FloatPlane& p) {
  const int64_t n = int64_t(p.size());
  const FloatPlane mp = box_.mean(p);
  FloatPlane a = box_.mean_of_product(I_, p);
  FloatPlane b(p.width, p.height);
  for_each_value(n, [&](size_t i) {
    // a still holds mean(I * p) at this point. The covariance must be taken before a is
    // overwritten, and b then needs the new a.
    const float c = std::fma(-m_.values[i], mp.values[i], a.values[i]);
    a.values[i] = c / v_.values[i];
    b.values[i] = std::fma(-a.values[i], m_.values[i], mp.values[i]);
  });
  m_ = FloatPlane();
  const FloatPlane ma = box_.mean(a), mb = box_.mean(b);
  FloatPlane q(p.width, p.height);
  for_each_value(n, [&](size_t i) { q.values[i] = std::fma(ma.values[i], I_.values[i], mb.values[i]); });
  return q;
}

// The old value of *handle is not read, so the variable may be uninitialised. A null address is
// handed straight back.
GuidedFilter** guided_filter_create(GuidedFilter** handle) {
  if (!handle) return handle;
  *handle = new GuidedFilter;
#ifdef _OPENMP
  omp_set_schedule(omp_sched_static, 0);
#endif
  return handle;
}

bool guided_filter_set_threads(GuidedFilter** /*handle*/, int32_t threads) {
#ifdef _OPENMP
  // The count belongs to the OpenMP runtime and not to the handle: it governs later parallel loops
  // started from the calling thread. Zero or a negative number leaves it unchanged.
  if (threads > 0) omp_set_num_threads(threads);
#else
  (void)threads;
#endif
  return true;
}

ByteBuffer guided_filter_run(GuidedFilter** handle, const uint8_t* mask, const uint8_t* guide, int32_t width,
                             int32_t height, int32_t r, double eps) {
  // Each padded side is checked before the product, which the largest sides
  // and radius would overflow. eps must be a positive number: without it a
  // flat guide's covariance has no inverse and the whole mask reads as 0.
  const int64_t pw = int64_t(width) + 2 * int64_t(r), ph = int64_t(height) + 2 * int64_t(r);
  // For example, 5000 x 5000 with r = 100 pads to 5200 x 5200 = 27,040,000 values and passes,
  // while 5700 x 5700 with r = 50 pads to 33,640,000 and is refused. Writing !(eps > 0) refuses
  // NaN as well.
  if (!mask || !guide || width < 1 || height < 1 || r < 0 || pw > kMaxPaddedPixels || ph > kMaxPaddedPixels ||
      pw * ph > kMaxPaddedPixels || !(eps > 0) || std::isinf(eps)) {
    std::fputs("guided_filter_run error: invalid params.", stderr);
    return {};
  }
  try {
    ByteImage padded_guide = pad_reflect101(guide, width, height, 3, r);
    ByteImage padded_mask = pad_reflect101(mask, width, height, 1, r);
    std::unique_ptr<GuidedFilterImpl> f;
    if (padded_guide.channels == 1) {
      f = std::make_unique<GuidedFilterMono>(padded_guide, r, eps);
    } else {
      f = std::make_unique<GuidedFilterColor>(padded_guide, r, eps);
    }
    // The constructor has already copied the guide into float planes, so its bytes can go before
    // the filter allocates more.
    padded_guide = ByteImage();
    GuidedFilterImpl* running = f.get();
    // The handle, if there is one, owns the filter during the run; otherwise f keeps it. The raw
    // pointer stays valid either way. Storing a filter destroys the one held before, so a handle
    // can serve only one run at a time.
    if (handle && *handle) (*handle)->filter = std::move(f);
    running->filter(padded_mask);
    padded_mask = ByteImage();

    const size_t n = size_t(width) * size_t(height);
    ByteBuffer out(new uint8_t[n]);
    // The copy has to come before the reset below, which destroys the filter together with its
    // result.
    std::memcpy(out.get(), running->result().pixels.data(), n);
    if (handle && *handle) (*handle)->filter.reset();
    return out;
  } catch (const std::bad_alloc&) {
    // Drops the half-finished filter, so its planes are released and the handle can be used for
    // another run.
    if (handle && *handle) (*handle)->filter.reset();
    std::fputs("guided_filter_run error: out of memory.", stderr);
    return {};
  }
}

GuidedFilter** guided_filter_destroy(GuidedFilter** handle) {
  // Because the variable is set to null after the delete, a second call does nothing.
  if (!handle || !*handle) return handle;
  delete *handle;
  *handle = nullptr;
  return handle;
}

}  // namespace qvdm
