/*
 * Smooths tightly packed single-channel planes, where the row stride equals the width, and builds
 * an edge-preserving guided filter on top. Box blurs use running sums, so their cost per pixel
 * does not grow with the kernel. Gaussian blurs come as direct convolution and as a recursive
 * approximation, both run along rows and then along columns. The guided filter gets its local
 * means and variances from the box blurs and averages its per-pixel line coefficients with them
 * again. Unsuitable sizes are mostly refused silently with the output left as it was, so callers
 * get no error.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "editsdk/vix/VixZT.h"

namespace {

// reflect-101: -k reads k, n-1+k reads n-1-k.
inline int mirror(int i, int n) {
  // Reflects only once, so the index must lie within -(n - 1) to 2 * (n - 1). Callers therefore
  // keep the kernel radius below n.
  if (i < 0) return -i;
  if (i >= n) return 2 * (n - 1) - i;
  return i;
}

// Running-sum box filter: horizontal pass into sums, then vertical pass.
// Acc is the sum type; Emit turns a window sum into an output element.
template <typename T, typename Acc, typename Emit>
void boxPasses(const T* src, T* dst, int w, int h, int kw, int kh, Emit emit) {
  const int r = kw / 2, rv = kh / 2;
  std::vector<Acc> hs(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const T* s = src + static_cast<size_t>(y) * w;
    Acc* o = hs.data() + static_cast<size_t>(y) * w;
    // The window at position 0 covers s[0] and r samples on each side. Mirroring makes the left
    // side equal the right, hence the factor 2.
    Acc sum = s[0];
    for (int k = 1; k <= r; ++k) sum += 2 * static_cast<Acc>(s[mirror(k, w)]);
    o[0] = sum;
    for (int x = 1; x < w; ++x) {
      // Moving one step adds the sample entering on the right and drops the one leaving on the
      // left. With r = 1 at x = 3, s[4] enters and s[1] leaves.
      sum += static_cast<Acc>(s[mirror(x + r, w)]);
      sum -= static_cast<Acc>(s[mirror(x - 1 - r, w)]);
      o[x] = sum;
    }
  }
  // Holds one vertical window sum per column and is updated row by row, so memory is walked along
  // rows instead of down columns.
  std::vector<Acc> col(w);
  for (int x = 0; x < w; ++x) {
    Acc sum = hs[x];
    for (int k = 1; k <= rv; ++k) sum += 2 * hs[static_cast<size_t>(mirror(k, h)) * w + x];
    col[x] = sum;
  }
  // All input has been read into hs, so writing dst in place is safe.
  for (int y = 0; y < h; ++y) {
    T* o = dst + static_cast<size_t>(y) * w;
    if (y > 0) {
      const Acc* in = hs.data() + static_cast<size_t>(mirror(y + rv, h)) * w;
      const Acc* out = hs.data() + static_cast<size_t>(mirror(y - 1 - rv, h)) * w;
      // With an unsigned Acc the difference may wrap below zero, but adding it to col still gives
      // the right sum by modular arithmetic.
      for (int x = 0; x < w; ++x) col[x] += in[x] - out[x];
    }
    for (int x = 0; x < w; ++x) o[x] = emit(col[x]);
  }
}

template <typename T>
void boxBlurInt(const T* src, T* dst, uint32_t width, uint32_t height, VixSize k) {
  // The kernel must have odd sides of at least 3 and fit inside the plane, which also keeps mirror
  // within its range. A refused call does not touch dst.
  if (k.width < 3 || k.height < 3 || !(k.width & 1) || !(k.height & 1)) return;
  if (static_cast<uint32_t>(k.width) > width || static_cast<uint32_t>(k.height) > height) return;
  if (static_cast<uint64_t>(width) * height > 16777216u) return;
  // Reciprocal of the window area in 16.16 fixed point, which replaces a division per pixel. It is
  // rounded down: for 3 x 3, f = 7281, and a flat 255 gives 2295 * 7281 >> 16 = 254.
  const uint32_t f = 65536u / static_cast<uint32_t>(k.width * k.height);
  boxPasses<T, uint32_t>(src, dst, static_cast<int>(width), static_cast<int>(height), k.width,
                         k.height, [f](uint32_t s) { return static_cast<T>((s * f) >> 16); });
}

// An oversized kernel side becomes the largest odd number that fits: 6 gives 5, 5 stays 5, and
// both 1 and 2 give 1. A kernel that already fits passes unchanged, even or odd.
inline int clampSide(int k, int side) { return k > side ? ((side - 1) | 1) : k; }

std::vector<float> gaussTaps(int k, double sigma) {
  // A single tap (a side clamped to a 1- or 2-pixel plane) has the default
  // sigma 0, and exp(-0 / 0) is no weight: it is the identity.
  if (k == 1) return {1.f};
  std::vector<double> w(k);
  double sum = 0;
  const double c = (k - 1) / 2.0;
  for (int i = 0; i < k; ++i) {
    w[i] = std::exp(-(i - c) * (i - c) / (2 * sigma * sigma));
    sum += w[i];
  }
  std::vector<float> t(k);
  // Dividing by the sum makes the weights add up to 1, so flat areas keep their level.
  for (int i = 0; i < k; ++i) t[i] = static_cast<float>(w[i] / sum);
  return t;
}

// One symmetric float convolution along a line of n samples with stride 1.
void convolveLine(const float* in, float* out, int n, const std::vector<float>& w) {
  // in and out must be different buffers, because earlier samples are read again after their
  // outputs are written. Symmetry lets w[r - j] serve both sides.
  const int r = static_cast<int>(w.size()) / 2;
  for (int x = 0; x < n; ++x) {
    float acc = w[r] * in[x];
    // Away from the ends no index needs mirroring, so the bulk of the line skips that work.
    if (x >= r && x + r < n) {
      for (int j = 1; j <= r; ++j) acc += w[r - j] * (in[x - j] + in[x + j]);
    } else {
      for (int j = 1; j <= r; ++j) acc += w[r - j] * (in[mirror(x - j, n)] + in[mirror(x + j, n)]);
    }
    out[x] = acc;
  }
}

// Coefficients of the Young and van Vliet recursive Gaussian: q is derived from sigma, and the b
// values weight the three previous outputs. Below sigma 0.5, q stays at the value the middle
// formula gives for 0.5, about 0.11477, so smaller sigmas all blur alike.
void recursiveCoefs(float sigma, float& B, float& b1, float& b2, float& b3) {
  float q;
  if (sigma >= 2.5f)
    q = 0.98711f * sigma - 0.9633f;
  else if (sigma >= 0.5f)
    q = 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma);
  else
    q = 0.1147705f;
  const float q2 = q * q, q3 = q2 * q;
  const float c0 = static_cast<float>(1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3);
  const float c1 = static_cast<float>(2.44413 * q + 2.85619 * q2 + 1.26661 * q3);
  const float c2 = static_cast<float>(-(1.4281 * q2 + 1.26661 * q3));
  const float c3 = static_cast<float>(0.422205 * q3);
  b1 = c1 / c0;
  b2 = c2 / c0;
  b3 = c3 / c0;
  // Makes B + b1 + b2 + b3 equal 1, so a constant line passes through unchanged.
  B = 1.0f - (c1 + c2 + c3) / c0;
}

// Causal then anti-causal pass over n samples spaced by step, in place.
void recursiveLine(float* p, int n, ptrdiff_t step, float B, float b1, float b2, float b3) {
  // A step of 1 walks a row and a step of the width walks a column. The line needs at least 3
  // samples, since the first and last three are handled separately for lack of real history.
  auto at = [&](int i) -> float& { return p[i * step]; };
  // causal; history before the start is the first value
  float y0 = B * at(0) + b1 * at(0) + b2 * at(0) + b3 * at(0);
  at(0) = y0;
  float y1 = B * at(1) + b1 * y0 + b2 * y0 + b3 * y0;
  at(1) = y1;
  float y2 = B * at(2) + b1 * y1 + b2 * y0 + b3 * y0;
  at(2) = y2;
  for (int j = 3; j < n; ++j) at(j) = B * at(j) + b1 * at(j - 1) + b2 * at(j - 2) + b3 * at(j - 3);
  // anti-causal; history past the end is the last value
  const int L = n - 1;
  float z0 = B * at(L) + b1 * at(L) + b2 * at(L) + b3 * at(L);
  // The backward pass runs on the output of the forward one. Together they cancel the lag a single
  // direction would add, which keeps the blur centred.
  at(L) = z0;
  float z1 = B * at(L - 1) + b1 * z0 + b2 * z0 + b3 * z0;
  at(L - 1) = z1;
  float z2 = B * at(L - 2) + b1 * z1 + b2 * z0 + b3 * z0;
  at(L - 2) = z2;
  for (int j = L - 3; j >= 0; --j)
    at(j) = B * at(j) + b1 * at(j + 1) + b2 * at(j + 2) + b3 * at(j + 3);
}

}  // namespace

void VixBlur::blur(const uint16_t* src, uint16_t* dst, uint32_t width, uint32_t height,
                   VixSize ksize) {
  boxBlurInt(src, dst, width, height, ksize);
}

void VixBlur::blur(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                   VixSize ksize) {
  boxBlurInt(src, dst, width, height, ksize);
}

void VixBlur::blur(const float* src, float* dst, uint32_t width, uint32_t height, VixSize ksize) {
  // Unchecked by design, except where the mirrored taps would leave the plane.
  if (ksize.width < 1 || ksize.height < 1 || width == 0 || height == 0) return;
  if (static_cast<uint32_t>(ksize.width / 2) >= width || static_cast<uint32_t>(ksize.height / 2) >= height) return;
  const float inv = static_cast<float>(1.0 / (static_cast<double>(ksize.width) * ksize.height));
  boxPasses<float, float>(src, dst, static_cast<int>(width), static_cast<int>(height), ksize.width,
                          ksize.height, [inv](float s) { return s * inv; });
}

void VixBlur::GaussianBlurF32(const float* src, float* dst, int32_t width, int32_t height,
                              VixSize ksize, double sigmaX, double sigmaY) {
  if (ksize.width < 3 || ksize.height < 3 || width <= 0 || height <= 0) return;
  // Oversized sides are reduced before the default sigmas are derived, so those follow the reduced
  // kernel.
  const int kx = clampSide(ksize.width, width), ky = clampSide(ksize.height, height);
  // A sigma of zero or less selects a third of the radius, so the kernel reaches three sigmas: 7
  // taps give 3 / 3 = 1.
  if (sigmaX < 2.220446049250313e-16) sigmaX = (kx / 2) / 3.0;
  if (sigmaY < 2.220446049250313e-16) sigmaY = (ky / 2) / 3.0;
  const auto wx = gaussTaps(kx, sigmaX), wy = gaussTaps(ky, sigmaY);
  // Rows of the intermediate plane are padded to a multiple of 16 samples, so a width of 20 takes
  // 32. Index it with rowLen, not with width.
  const size_t rowLen = (static_cast<size_t>(width) + 15) & ~static_cast<size_t>(15);
  // The horizontal pass finishes into tmp before dst is first written, so src and dst may be the
  // same plane.
  std::vector<float> tmp(rowLen * height);
  for (int y = 0; y < height; ++y)
    convolveLine(src + static_cast<size_t>(y) * width, tmp.data() + y * rowLen, width, wx);
  std::vector<float> colIn(height), colOut(height);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) colIn[y] = tmp[y * rowLen + x];
    convolveLine(colIn.data(), colOut.data(), height, wy);
    for (int y = 0; y < height; ++y) dst[static_cast<size_t>(y) * width + x] = colOut[y];
  }
}

void VixBlur::GaussianBlurU8(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             VixSize ksize, double sigmaX, double sigmaY) {
  if (ksize.width < 3 || ksize.height < 3 || width <= 0 || height <= 0) return;
  const int kx = ksize.width, ky = ksize.height;
  // Sides are not clamped here; a radius past the plane would mirror outside it.
  if (kx / 2 >= width || ky / 2 >= height) return;
  if (sigmaX < 2.220446049250313e-16) sigmaX = (kx / 2) / 3.0;
  if (sigmaY < 2.220446049250313e-16) sigmaY = (ky / 2) / 3.0;
  // Integer weights plus a reciprocal of their sum with 20 fractional bits. Three taps at the
  // default sigma of 1/3 give 2, 255, 2, a sum of 259 and a scale of 4048.
  auto taps = [](int k, double s, uint32_t& scale) {
    std::vector<uint32_t> t(k);
    uint32_t sum = 0;
    const double c = (k - 1) / 2.0;
    for (int i = 0; i < k; ++i) {
      t[i] = static_cast<uint32_t>(255.0 * std::exp(-(i - c) * (i - c) / (2 * s * s)));
      sum += t[i];
    }
    scale = sum ? 1048576u / sum : 0;
    return t;
  };
  uint32_t sx, sy;
  const auto tx = taps(kx, sigmaX, sx), ty = taps(ky, sigmaY, sy);
  // Horizontal pass into a transposed plane (columns stored as rows).
  std::vector<uint32_t> tr(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint64_t acc = 0;
      for (int n = 0; n < kx; ++n) acc += static_cast<uint64_t>(tx[n]) * s[mirror(x - kx / 2 + n, width)];
      // Storing the result at x * height + y places each image column contiguously, so the
      // vertical pass reads sequential memory.
      tr[static_cast<size_t>(x) * height + y] = static_cast<uint32_t>((acc * sx) >> 20);
    }
  }
  for (int x = 0; x < width; ++x) {
    const uint32_t* c = tr.data() + static_cast<size_t>(x) * height;
    for (int y = 0; y < height; ++y) {
      uint64_t acc = 0;
      for (int n = 0; n < ky; ++n) acc += static_cast<uint64_t>(ty[n]) * c[mirror(y - ky / 2 + n, height)];
      const uint64_t v = (acc * sy) >> 20;
      dst[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::min<uint64_t>(v, 255));
    }
  }
}

// Cost per pixel is independent of the kernel size. Here ksize only supplies a default sigma and
// must be odd after clamping; with both sigmas given it does not affect the blur.
void VixBlur::GaussianBlurO1F32(const float* src, float* dst, int32_t width, int32_t height,
                                VixSize ksize, float sigmaX, float sigmaY) {
  if (width <= 0 || height <= 0) return;
  const int kx = clampSide(ksize.width, width), ky = clampSide(ksize.height, height);
  // The 7 is the image's: a 3 or 5 tap kernel on a large enough image runs.
  if (!(kx & 1) || !(ky & 1) || width < 7 || height < 7) return;
  // Default sigma from the kernel size: 7 taps give (3 - 1) * 0.3 + 0.8 = 1.4.
  if (sigmaX < 0.00001f) sigmaX = static_cast<float>(((kx - 1) * 0.5 - 1) * 0.3 + 0.8);
  if (sigmaY < 0.00001f) sigmaY = static_cast<float>(((ky - 1) * 0.5 - 1) * 0.3 + 0.8);
  // The recursion works in place on dst, so the input is copied first unless both are the same
  // plane.
  if (src != dst) std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(width) * height);
  float B, b1, b2, b3;
  recursiveCoefs(sigmaX, B, b1, b2, b3);
  for (int y = 0; y < height; ++y) recursiveLine(dst + static_cast<size_t>(y) * width, width, 1, B, b1, b2, b3);
  recursiveCoefs(sigmaY, B, b1, b2, b3);
  for (int x = 0; x < width; ++x) recursiveLine(dst + x, height, width, B, b1, b2, b3);
}

void VixBlur::GaussianBlurO1U8(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                               VixSize ksize, float sigmaX, float sigmaY) {
  if (width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<float> f(src, src + n);
  // If the float version refuses the size, f still holds the input, so dst receives a plain copy
  // of src instead of staying untouched.
  GaussianBlurO1F32(f.data(), f.data(), width, height, ksize, sigmaX, sigmaY);
  for (size_t i = 0; i < n; ++i) {
    const int v = static_cast<int>(f[i]);  // toward zero
    dst[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

// Models the output in each window as a * guide + b. Where local variance is large compared with
// the regularisation, a nears 1 and edges survive; where it is small, a nears 0 and the local mean
// takes over. weight holds one byte per pixel, and larger values smooth more.
void guidedFilterGray(const uint8_t* guide, const uint8_t* input, const uint8_t* weight,
                      uint8_t* out, int32_t width, int32_t height, int32_t radius, float eps) {
  if (radius <= 0 || width <= 0 || height <= 0) return;
  // A window the box blurs refuse would leave their planes unwritten (and the
  // float ones cannot refuse), so the filter refuses it up front.
  if (radius > (width - 1) / 2 || radius > (height - 1) / 2 ||
      static_cast<int64_t>(width) * height > 16777216)
    return;
  VixBlur bl;
  const VixSize k{2 * radius + 1, 2 * radius + 1};
  const size_t n = static_cast<size_t>(width) * height;
  const uint32_t W = static_cast<uint32_t>(width), H = static_cast<uint32_t>(height);
  // The same pointer for both, not merely equal content, selects a fixed-point version in which
  // covariance and variance coincide.
  if (guide == input) {
    std::vector<uint8_t> m(n);
    std::vector<uint16_t> d(n), v(n), a(n), b(n);
    bl.blur(guide, m.data(), W, H, k);
    for (size_t i = 0; i < n; ++i) {
      const int diff = guide[i] - m[i];
      // The largest square is 255 * 255 = 65025, which fits the 16-bit plane.
      d[i] = static_cast<uint16_t>(diff * diff);
    }
    bl.blur(d.data(), v.data(), W, H, k);
    // Regularisation in pixel units with 12 fractional bits. The 122 below is 0.03 * 4096 rounded
    // down, matching the 0.03 of the float branch.
    const uint32_t e0 = static_cast<uint32_t>(eps * 255.0f * 4096.0f);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t E = e0 + static_cast<uint32_t>(weight[i]) * 122u;
      uint32_t ai = 0;
      // A zero variance keeps ai at 0, which also avoids 0 / 0 when the regularisation term is 0
      // as well. For v = 57, weight 255 and eps 0, E is 31110, the term is 57, and ai becomes
      // 32768, or one half.
      if (v[i] != 0)
        ai = static_cast<uint32_t>(static_cast<uint32_t>(v[i]) * 65536u /
                                   (v[i] + static_cast<uint32_t>((E * E) >> 24)));
      // 1.0 does not fit the 16-bit plane; it is kept as the largest value below it.
      a[i] = static_cast<uint16_t>(std::min<uint32_t>(ai, 65535u));
      // b is (1 - a) * mean with 8 fractional bits. Its maximum, 255 * 256 = 65280, fits 16 bits,
      // and the unclamped ai is used so that a full 65536 yields exactly 0.
      b[i] = static_cast<uint16_t>((static_cast<uint32_t>(m[i]) * (65536u - ai)) >> 8);
    }
    // Each pixel lies in many windows, so their coefficients are averaged before use. Blurring in
    // place works because boxPasses reads the whole input first.
    bl.blur(a.data(), a.data(), W, H, k);
    bl.blur(b.data(), b.data(), W, H, k);
    for (size_t i = 0; i < n; ++i) {
      // a has 16 fractional bits and b has 8, so b is multiplied by 256 to align them before the
      // shift.
      const uint32_t o = (static_cast<uint32_t>(guide[i]) * a[i] + static_cast<uint32_t>(b[i]) * 256u) >> 16;
      out[i] = static_cast<uint8_t>(std::min<uint32_t>(o, 255u));
    }
    return;
  }
  std::vector<float> I(n), P(n), II(n), IP(n), mI(n), mP(n), mII(n), mIP(n), A(n), Bv(n);
  for (size_t i = 0; i < n; ++i) {
    I[i] = guide[i] / 255.0f;
    P[i] = input[i] / 255.0f;
    II[i] = I[i] * I[i];
    IP[i] = I[i] * P[i];
  }
  bl.blur(I.data(), mI.data(), W, H, k);
  bl.blur(P.data(), mP.data(), W, H, k);
  bl.blur(II.data(), mII.data(), W, H, k);
  bl.blur(IP.data(), mIP.data(), W, H, k);
  for (size_t i = 0; i < n; ++i) {
    // Variance and covariance as the mean of products minus the product of means, on values scaled
    // to 0 to 1.
    const float var = mII[i] - mI[i] * mI[i];
    const float cov = mIP[i] - mI[i] * mP[i];
    // The square of e is added to the variance, so eps acts like a standard deviation: contrast
    // well below it is smoothed away.
    const float e = eps + 0.03f * weight[i] / 255.0f;
    A[i] = cov / (var + e * e);
    Bv[i] = mP[i] - A[i] * mI[i];
  }
  bl.blur(A.data(), A.data(), W, H, k);
  bl.blur(Bv.data(), Bv.data(), W, H, k);
  for (size_t i = 0; i < n; ++i) {
    const float o = (A[i] * I[i] + Bv[i]) * 255.0f;
    // The conversion truncates toward zero, and the clamp catches results the linear model pushes
    // outside the byte range.
    out[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(o), 0, 255));
  }
}
