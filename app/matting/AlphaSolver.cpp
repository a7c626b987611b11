#include "app/matting/AlphaSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace qvdm {
namespace {

constexpr int kExpandRings = 10;
constexpr int kExpandMaxDist2 = 10 * 10;
constexpr float kExpandMaxColor2 = 25.f;
constexpr int kRefineRadius = 5;
// Loops over the unknown pixels deal them out in small static chunks, in
// turn: the cost of a pixel varies along the band, so one block per thread
// left some threads with a fifth more work than others.
constexpr int kUnknownChunk = 64;
// About 50 bytes a pixel are held while solving; refuse sizes far beyond any
// matting size rather than exhaust memory.
constexpr int64_t kMaxPixels = int64_t(1) << 25;

inline void load(const uint8_t* p, float* c) {
  c[0] = p[0];
  c[1] = p[1];
  c[2] = p[2];
}

inline float sq_dist(const float* a, const float* b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// Round half away from zero without a library call; exact for the small
// coordinates used here.
template <typename T>
inline int round_away(T v) {
  const int i = static_cast<int>(v);  // toward zero
  const T frac = v - static_cast<T>(i);
  // Without branches: a walk's positions have any fraction, and guessing
  // its side cost more than the rest of the step.
  return i + int(frac >= T(0.5)) - int(frac <= T(-0.5));
}

inline double clampd(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

}  // namespace

double AlphaEstimate(const float* c, const float* f, const float* b) {
  const float fb0 = f[0] - b[0], fb1 = f[1] - b[1], fb2 = f[2] - b[2];
  const float dot = (c[0] - b[0]) * fb0 + (c[1] - b[1]) * fb1 + (c[2] - b[2]) * fb2;
  const float len2 = fb0 * fb0 + fb1 * fb1 + fb2 * fb2;
  return clampd(double(dot) / (double(len2) + 1e-7), 0.0, 1.0);
}

double ChromaticDistortion(const float* c, const float* f, const float* b) {
  const double a = AlphaEstimate(c, f, b);
  double s = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double e = double(c[k]) - a * double(f[k]) - (1.0 - a) * double(b[k]);
    s += e * e;
  }
  return std::sqrt(s) * (1.0 / 255.0);
}

void BestThree::offer(double m, int32_t j) {
  if (!(m < score[2])) return;
  for (int s = 0; s < 3; ++s) {
    if (score[s] > m) {
      for (int u = 2; u > s; --u) {
        score[u] = score[u - 1];
        index[u] = index[u - 1];
      }
      score[s] = m;
      index[s] = j;
      break;
    }
  }
  ++count;
}

RefinedSample RefineFromPairs(const float* cp, const SamplePair* const* chosen, int n) {
  double sf[3] = {0, 0, 0}, sb[3] = {0, 0, 0}, ssf = 0, ssb = 0;
  for (int s = 0; s < n; ++s) {
    for (int k = 0; k < 3; ++k) {
      sf[k] += chosen[s]->fg[k];
      sb[k] += chosen[s]->bg[k];
    }
    ssf += chosen[s]->fg_spread;
    ssb += chosen[s]->bg_spread;
  }
  const double div = n + 1e-10;
  float mf[3], mb[3];
  for (int k = 0; k < 3; ++k) {
    mf[k] = float(sf[k] / div);
    mb[k] = float(sb[k] / div);
  }
  const float spread_f = float(ssf / div), spread_b = float(ssb / div);
  // A pixel closer to the mean than the samples spread keeps its own colour.
  RefinedSample r;
  std::memcpy(r.F, spread_f > sq_dist(cp, mf) ? cp : mf, sizeof r.F);
  std::memcpy(r.B, spread_b > sq_dist(cp, mb) ? cp : mb, sizeof r.B);
  const bool same = r.F[0] == r.B[0] && r.F[1] == r.B[1] && r.F[2] == r.B[2];
  r.confidence = same ? 1e-8f : float(std::exp(-10.0 * ChromaticDistortion(cp, mf, mb)));
  r.alpha = float(AlphaEstimate(cp, r.F, r.B));
  return r;
}

double SmoothAccumulator::radius() { return 3.0 * std::sqrt(kSigma2); }

void SmoothAccumulator::add(double d, const RefinedSample& q, bool known) { add(d, gauss(d), q, known); }

void SmoothAccumulator::add(double d, double gauss, const RefinedSample& q, bool known) {
  const double aq = q.alpha;
  const double g = gauss * q.confidence;
  const double wc = d == 0.0 ? g : g * std::fabs(aq - ap_);
  for (int k = 0; k < 3; ++k) {
    fsum_[k] += float(wc * aq * q.F[k]);
    bsum_[k] += float(wc * (1.0 - aq) * q.B[k]);
  }
  sF_ += wc * aq;
  sB_ += wc * (1.0 - aq);
  const float wfb = q.confidence * q.alpha * (1.f - q.alpha);
  sfb_ += wfb * std::sqrt(sq_dist(q.F, q.B));
  swfb_ += wfb;
  const double wa = known ? g + 1.0 : g;
  sa_ += wa * aq;
  swa_ += wa;
}

int32_t SmoothAccumulator::alpha(const float* cp) const {
  float F[3], B[3];
  for (int k = 0; k < 3; ++k) {
    B[k] = float(clampd(bsum_[k] / (sB_ + 1e-200), 0.0, 255.0));
    F[k] = float(clampd(fsum_[k] / (sF_ + 1e-200), 0.0, 255.0));
  }
  double ratio = 1.0;
  if (sfb_ != 0.0) ratio = std::min(1.0, std::sqrt(double(sq_dist(F, B))) * (swfb_ + 1e-200) / sfb_);
  const double a = AlphaEstimate(cp, F, B);
  const double conp = ratio * std::exp(-10.0 * ChromaticDistortion(cp, F, B));
  const double local = clampd(sa_ / (swa_ + 1e-200), 0.0, 1.0);
  const double v = clampd(255.0 * (conp * a + (1.0 - conp) * local), 0.0, 255.0);
  return int32_t(v);
}

AlphaSolver::~AlphaSolver() { reset(); }

bool AlphaSolver::init(int32_t width, int32_t height) {
  reset();
  if (width < 0 || height < 0 || int64_t(width) * int64_t(height) > kMaxPixels) return false;
  const size_t n = size_t(width) * size_t(height);
  try {
    alpha_.assign(n, 0);
    trimap_.assign(n, 0);
    index_.assign(n, 0);
  } catch (const std::bad_alloc&) {
    reset();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool AlphaSolver::set_input_bgr(const uint8_t* bytes, int32_t width, int32_t height, int32_t stride) {
  if (!bytes || width != width_ || height != height_ || int64_t(stride) != 3 * int64_t(width)) {
    std::fputs("set_input_bgr error: invalid params.", stderr);
    return false;
  }
  const size_t n = size_t(width) * size_t(height) * 3;
  ByteBuffer copy(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
  if (!copy) return false;
  std::memcpy(copy.get(), bytes, n);
  image_ = std::move(copy);
  image_set_ = true;
  return true;
}

bool AlphaSolver::set_trimap(const uint8_t* bytes, int32_t width, int32_t height, int32_t pixel_step,
                             int32_t row_stride) {
  // A step below one pixel would read pixels twice or before the buffer.
  if (!bytes || width != width_ || height != height_ || pixel_step < 1 ||
      (width > 0 && int64_t(row_stride) < int64_t(width - 1) * pixel_step + 1)) {
    return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes + int64_t(y) * row_stride;
    for (int32_t x = 0; x < width; ++x) trimap_[at(x, y)] = row[int64_t(x) * pixel_step];
  }
  update_walk_tables();
  return true;
}

void AlphaSolver::update_walk_tables() {
  const size_t n = size_t(width_) * size_t(height_);
  codes_.resize(n);
  const int32_t w = width_, h = height_;
  int32_t bg[4] = {w, h, -1, -1}, fg[4] = {w, h, -1, -1};
  // Rows on threads, each with boxes of its own, joined after: the smallest
  // and largest coordinates do not depend on the order.
#pragma omp parallel
  {
    int32_t my_bg[4] = {w, h, -1, -1}, my_fg[4] = {w, h, -1, -1};
#pragma omp for schedule(static) nowait
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t code = trimap_[at(x, y)];
        codes_[at(x, y)] = uint8_t(code);
        int32_t* box = code == 0 ? my_bg : (code == 255 ? my_fg : nullptr);
        if (!box) continue;
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
    }
#pragma omp critical
    for (int k = 0; k < 2; ++k) {
      bg[k] = std::min(bg[k], my_bg[k]);
      fg[k] = std::min(fg[k], my_fg[k]);
      bg[k + 2] = std::max(bg[k + 2], my_bg[k + 2]);
      fg[k + 2] = std::max(fg[k + 2], my_fg[k + 2]);
    }
  }
  std::copy(bg, bg + 4, bg_box_);
  std::copy(fg, fg + 4, fg_box_);

  const int32_t side = 1 << kTileShift;
  tiles_w_ = (w + side - 1) >> kTileShift;
  tiles_h_ = (h + side - 1) >> kTileShift;
  tiles_.assign(size_t(tiles_w_) * size_t(tiles_h_), 0);
  // A pixel at x lies in the grown squares of the tiles from (x - 1) >> 4 to
  // (x + 1) >> 4, likewise in y. First each row's bits by tile column, then
  // each tile row ORs the rows that reach it; both on threads.
  std::vector<uint8_t> row_bits(size_t(h) * size_t(tiles_w_), 0);
#pragma omp parallel for schedule(static)
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* bits = row_bits.data() + size_t(y) * tiles_w_;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t code = codes_[at(x, y)];
      const uint8_t bit = code == 0 ? 1 : (code == 255 ? 2 : 0);
      if (!bit) continue;
      const int32_t tx0 = std::max(0, (x - 1) >> kTileShift), tx1 = std::min(tiles_w_ - 1, (x + 1) >> kTileShift);
      for (int32_t tx = tx0; tx <= tx1; ++tx) bits[tx] |= bit;
    }
  }
#pragma omp parallel for schedule(static)
  for (int32_t ty = 0; ty < tiles_h_; ++ty) {
    uint8_t* tile_row = tiles_.data() + size_t(ty) * tiles_w_;
    const int32_t y0 = std::max(0, ty * side - 1), y1 = std::min(h - 1, ty * side + side);
    for (int32_t y = y0; y <= y1; ++y) {
      const uint8_t* bits = row_bits.data() + size_t(y) * tiles_w_;
      for (int32_t tx = 0; tx < tiles_w_; ++tx) tile_row[tx] |= bits[tx];
    }
  }
}

bool AlphaSolver::reset() {
  unknown_.clear();
  pairs_.clear();
  refined_.clear();
  labels_.clear();
  samples_.clear();
  codes_.clear();
  AlignedVector<int32_t>().swap(alpha_);
  AlignedVector<int32_t>().swap(trimap_);
  AlignedVector<int32_t>().swap(index_);
  image_.reset();
  image_set_ = false;
  width_ = 0;
  height_ = 0;
  return true;
}

ByteBuffer AlphaSolver::get_alpha() {
  const size_t n = size_t(width_) * size_t(height_);
  ByteBuffer out(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
  if (!out) return out;
  const int32_t w = width_, h = height_;
#pragma omp parallel for schedule(static)
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) out[size_t(y) * w + x] = static_cast<uint8_t>(alpha_[size_t(y) * w + x] & 0xff);
  }
  return out;
}

bool AlphaSolver::solve() {
  if (!image_set_) return false;
  unknown_.clear();
  expand_known();
  apply_labels();
  gather_samples();
  select_pairs();
  samples_.clear();
  refined_.assign(size_t(width_) * size_t(height_), RefinedSample{});
  refine_known();
  refine_unknown();
  pairs_.clear();
  local_smooth();
  refined_.clear();
  return true;
}

// Unknown pixels next to a known pixel of nearly the same colour take its
// class; the others go to the unknown list.
void AlphaSolver::expand_known() {
  labels_.clear();
  const int32_t w = width_, h = height_;
  // Each thread fills its own lists over its static block of rows; joined in
  // thread order they come out row by row, with no lock per pixel.
  int threads = 1;
#ifdef _OPENMP
  threads = omp_get_max_threads();
#endif
  std::vector<AlignedVector<LabelPoint>> labels(static_cast<size_t>(threads));
  std::vector<AlignedVector<UnknownPoint>> unknown(static_cast<size_t>(threads));
  // A list refused room must not leave the region (that ends the app): the
  // thread stops adding and the refusal is raised once the threads have joined.
  bool refused = false;
#pragma omp parallel num_threads(threads) reduction(|| : refused)
  {
    int t = 0;
#ifdef _OPENMP
    t = omp_get_thread_num();
#endif
    AlignedVector<LabelPoint>& my_labels = labels[size_t(t)];
    AlignedVector<UnknownPoint>& my_unknown = unknown[size_t(t)];
#pragma omp for schedule(static)
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        if (refused || known(x, y)) continue;
        float cp[3];
        load(pixel(x, y), cp);
        auto matches = [&](int qx, int qy) {
          if (!known(qx, qy)) return false;
          const int dx = qx - x, dy = qy - y;
          if (dx * dx + dy * dy > kExpandMaxDist2) return false;
          float cq[3];
          load(pixel(qx, qy), cq);
          return sq_dist(cq, cp) <= kExpandMaxColor2;
        };
        int32_t label = -1;
        for (int k = 1; k <= kExpandRings && label < 0; ++k) {
          const int top = std::max(0, y - k), bottom = std::min(h - 1, y + k);
          const int left = std::max(0, x - k), right = std::min(w - 1, x + k);
          for (int yy = top; yy <= bottom && label < 0; ++yy) {
            if (matches(left, yy)) {
              label = trimap_[at(left, yy)];
            } else if (matches(right, yy)) {
              label = trimap_[at(right, yy)];
            }
          }
          for (int xx = left; xx <= right && label < 0; ++xx) {
            const bool top_match = matches(xx, top);
            if (matches(xx, bottom)) {
              label = trimap_[at(xx, bottom)];
            } else if (top_match) {
              label = trimap_[at(xx, top)];
            }
          }
        }
        try {
          if (label >= 0) {
            my_labels.push_back({x, y, label});
          } else {
            my_unknown.push_back({x, y});
          }
        } catch (const std::bad_alloc&) {
          refused = true;
        }
      }
    }
  }
  if (refused) throw std::bad_alloc();
  for (int t = 0; t < threads; ++t) {
    labels_.insert(labels_.end(), labels[size_t(t)].begin(), labels[size_t(t)].end());
    unknown_.insert(unknown_.end(), unknown[size_t(t)].begin(), unknown[size_t(t)].end());
  }
}

void AlphaSolver::apply_labels() {
  const int64_t n = int64_t(labels_.size());
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) trimap_[at(labels_[i].x, labels_[i].y)] = labels_[i].label;
  AlignedVector<LabelPoint>().swap(labels_);
}

// Four rays from every unknown pixel, each keeping the first background and
// the first foreground pixel it crosses.
void AlphaSolver::gather_samples() {
  update_walk_tables();
  samples_.assign(unknown_.size(), RaySamples{});
  const int64_t n = int64_t(unknown_.size());
#pragma omp parallel for schedule(static, kUnknownChunk)
  for (int64_t i = 0; i < n; ++i) samples_[i] = samples_at(unknown_[i].x, unknown_[i].y);
}

namespace {

// The last t at which the half-line (x, y) + t (dx, dy), t >= 0, is inside
// the box grown by one pixel; -1 when it never is. A rounded ray position
// lies within half a pixel of the line, so past that t no pixel of the box
// can be met.
double LastTimeInBox(const int32_t* box, double x, double y, double dx, double dy) {
  if (box[2] < box[0]) return -1;
  double t0 = 0, t1 = std::numeric_limits<double>::infinity();
  const double p[2] = {x, y}, d[2] = {dx, dy};
  for (int k = 0; k < 2; ++k) {
    const double lo = box[k] - 1.0, hi = box[k + 2] + 1.0;
    if (std::fabs(d[k]) < 1e-12) {
      if (p[k] < lo || p[k] > hi) return -1;
      continue;
    }
    double ta = (lo - p[k]) / d[k], tb = (hi - p[k]) / d[k];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return -1;
  }
  return t1;
}

// When the half-line (x, y) + t (dx, dy) leaves tile (tx, ty), the
// square [tx, tx + 1) x [ty, ty + 1) in tile units.
double TimeOutOfTile(int tx, int ty, int shift, double x, double y, double dx, double dy) {
  const double side = double(1 << shift);
  double t = std::numeric_limits<double>::infinity();
  if (dx > 0) t = std::min(t, ((tx + 1) * side - x) / dx);
  if (dx < 0) t = std::min(t, (tx * side - x) / dx);
  if (dy > 0) t = std::min(t, ((ty + 1) * side - y) / dy);
  if (dy < 0) t = std::min(t, (ty * side - y) / dy);
  return t;
}

}  // namespace

RaySamples AlphaSolver::samples_at(int x, int y) const {
  RaySamples rs{};
  const int start = ray_start(x, y);
  const uint8_t* codes = codes_.data();
  for (int ray = 0; ray < 4; ++ray) {
    const float theta = float(start + 90 * ray) * 0.017453292f;
    const float s = std::sin(theta), co = std::cos(theta);
    const float step = std::min(1.f / (std::fabs(co) + 1e-10f), 1.f / (std::fabs(s) + 1e-10f));
    const float fx = float(x), fy = float(y);
    // Once past both boxes (or holding a sample of the kind) the walk can
    // find nothing more; it stops there instead of at the image's edge.
    const double bg_end = LastTimeInBox(bg_box_, x, y, co, s), fg_end = LastTimeInBox(fg_box_, x, y, co, s);
    bool has_fg = false, has_bg = false;
    for (float t = 0.f;; t += step) {
      const float px = std::fma(t, co, fx), py = std::fma(t, s, fy);
      const int qx = round_away(px);
      const int qy = round_away(py);
      if (qx < 0 || qx >= width_ || qy < 0 || qy >= height_) break;
      const uint8_t code = codes[at(qx, qy)];
      if (code == 0 && !has_bg) {
        has_bg = true;
        rs.bg[rs.bg_count++] = {qx, qy};
      } else if (code == 255 && !has_fg) {
        has_fg = true;
        rs.fg[rs.fg_count++] = {qx, qy};
      }
      if ((has_fg || t > fg_end) && (has_bg || t > bg_end)) break;
      // While the line stays in a tile without a kind still sought, every
      // rounded position is in the tile grown by one pixel: no sample there.
      const int need = (has_bg ? 0 : 1) | (has_fg ? 0 : 2);
      const int tx = int(px) >> kTileShift, ty = int(py) >> kTileShift;
      if (px >= 0 && py >= 0 && tx < tiles_w_ && ty < tiles_h_ && !(tiles_[size_t(ty) * tiles_w_ + tx] & need)) {
        const double t_out = TimeOutOfTile(tx, ty, kTileShift, x, y, co, s);
        while (double(t + step) < t_out) t += step;
      }
    }
  }
  return rs;
}

// Sum of colour changes along the straight path from p to the sample.
double AlphaSolver::path_energy(int x, int y, int sx, int sy, double bound) const {
  const double dx = sx - x, dy = sy - y;
  const double z = std::sqrt(dx * dx + dy * dy) + 1e-7;
  const double ex = dx / z, ey = dy / z;
  const double step = std::min(1.0 / (std::fabs(ex) + 1e-10), 1.0 / (std::fabs(ey) + 1e-10));
  // One pixel along the dominant axis per step, so the walk lands on the
  // sample after that many steps.
  const int steps = int(std::max(std::fabs(dx), std::fabs(dy)));
  int px = x, py = y;
  const uint8_t* prev = pixel(x, y);
  double energy = 0.0;
  double t = 1.0;
  for (int k = 0; k < steps; ++k, t += step) {
    int qx = round_away(x + t * ex), qy = round_away(y + t * ey);
    qx = std::clamp(qx, 0, width_ - 1);
    qy = std::clamp(qy, 0, height_ - 1);
    // Straight steps left or up are weighted by the path's other component;
    // its magnitude, so that no step lowers the energy.
    double wgt = 1.0;
    if (qy == py && qx < px) {
      wgt = std::fabs(ey);
    } else if (qx == px && qy < py) {
      wgt = std::fabs(ex);
    }
    // Squared byte differences are exact in integers, as they were in float.
    const uint8_t* q = pixel(qx, qy);
    const int d0 = int(q[0]) - prev[0], d1 = int(q[1]) - prev[1], d2 = int(q[2]) - prev[2];
    energy += wgt * double(d0 * d0 + d1 * d1 + d2 * d2);
    prev = q;
    px = qx;
    py = qy;
    if ((qx == sx && qy == sy) || energy >= bound) break;
  }
  return energy;
}

float AlphaSolver::local_spread(int x, int y) const {
  float cq[3];
  load(pixel(x, y), cq);
  double sum = 0.0;
  int count = 0;
  for (int yy = std::max(0, y - 2); yy <= std::min(height_ - 1, y + 2); ++yy) {
    for (int xx = std::max(0, x - 2); xx <= std::min(width_ - 1, x + 2); ++xx) {
      float c[3];
      load(pixel(xx, yy), c);
      sum += sq_dist(c, cq);
      ++count;
    }
  }
  return float(sum / (count + 1e-10));
}

double AlphaSolver::pair_cost(int x, int y, const float* cf, const float* cb, int bx, int by, double df,
                              double pf, double bound) const {
  float cp[3];
  load(pixel(x, y), cp);
  const double a = pf + (1.0 - 2.0 * pf) * AlphaEstimate(cp, cf, cb);
  const double db = double((bx - x) * (bx - x) + (by - y) * (by - y));
  // Every factor is non-negative and n only grows, so the cost of a partial
  // sum is already a lower bound of the full one.
  auto cost = [&](double n) { return n * n * n * a * a * df * db * db; };
  double n = 0.0;
  for (int yy = std::max(0, y - 1); yy <= std::min(height_ - 1, y + 1); ++yy) {
    for (int xx = std::max(0, x - 1); xx <= std::min(width_ - 1, x + 1); ++xx) {
      float c[3];
      load(pixel(xx, yy), c);
      const double m = ChromaticDistortion(c, cf, cb);
      n += m * m;
    }
    if (cost(n) >= bound) return cost(n);
  }
  return cost(n);
}

void AlphaSolver::select_pairs() {
  const int64_t n = int64_t(unknown_.size());
  pairs_.resize(size_t(n));
#pragma omp parallel for schedule(static, kUnknownChunk)
  for (int64_t i = 0; i < n; ++i) {
    const int x = unknown_[i].x, y = unknown_[i].y;
    pairs_[i] = select_pair(x, y, samples_[i]);
    index_[at(x, y)] = int32_t(i);
  }
}

SamplePair AlphaSolver::select_pair(int x, int y, const RaySamples& rs, int* chosen_f, int* chosen_b) const {
  SamplePair pair{{0, 0, 0}, {0, 0, 0}, 0.f, 0.f, -1};
  if (chosen_f) *chosen_f = -1;
  if (chosen_b) *chosen_b = -1;
  if (rs.fg_count == 0 || rs.bg_count == 0) return pair;

  double fmin = 1e10, bmin = 1e10;
  // Terms are never negative, so a walk that reaches the lowest energy so far
  // cannot lower it and stops there.
  for (int k = 0; k < rs.fg_count; ++k) fmin = std::min(fmin, path_energy(x, y, rs.fg[k].x, rs.fg[k].y, fmin));
  fmin += 1e-10;
  for (int k = 0; k < rs.bg_count; ++k) bmin = std::min(bmin, path_energy(x, y, rs.bg[k].x, rs.bg[k].y, bmin));
  const double pf = bmin / (bmin + fmin);

  double best = 1e10;
  int best_f = -1, best_b = -1;
  for (int f = 0; f < rs.fg_count; ++f) {
    const int fx = rs.fg[f].x, fy = rs.fg[f].y;
    const double df = std::sqrt(double((fx - x) * (fx - x) + (fy - y) * (fy - y)));
    float cf[3];
    load(pixel(fx, fy), cf);
    for (int b = 0; b < rs.bg_count; ++b) {
      float cb[3];
      load(pixel(rs.bg[b].x, rs.bg[b].y), cb);
      const double cost = pair_cost(x, y, cf, cb, rs.bg[b].x, rs.bg[b].y, df, pf, best);
      if (cost < best) {
        best = cost;
        best_f = f;
        best_b = b;
      }
    }
  }
  if (best_f < 0) return pair;
  const UnknownPoint fp = rs.fg[best_f], bp = rs.bg[best_b];
  load(pixel(fp.x, fp.y), pair.fg);
  load(pixel(bp.x, bp.y), pair.bg);
  pair.fg_spread = local_spread(fp.x, fp.y);
  pair.bg_spread = local_spread(bp.x, bp.y);
  pair.valid = 1;
  if (chosen_f) *chosen_f = best_f;
  if (chosen_b) *chosen_b = best_b;
  return pair;
}

void AlphaSolver::refine_known() {
  const int32_t w = width_, h = height_;
#pragma omp parallel for schedule(static)
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t code = trimap_[at(x, y)];
      if (code != 0 && code != 255) continue;
      RefinedSample& r = refined_[at(x, y)];
      load(pixel(x, y), r.F);
      load(pixel(x, y), r.B);
      r.alpha = code == 255 ? 1.f : 0.f;
      r.confidence = 1.f;
      alpha_[at(x, y)] = code;
    }
  }
}

// Each unknown pixel takes the mean of the three neighbouring pairs that
// explain its colour best.
void AlphaSolver::refine_unknown() {
  const int64_t n = int64_t(unknown_.size());
#pragma omp parallel for schedule(static, kUnknownChunk)
  for (int64_t i = 0; i < n; ++i) {
    const int x = unknown_[i].x, y = unknown_[i].y;
    float cp[3];
    load(pixel(x, y), cp);
    BestThree best;
    for (int yy = std::max(0, y - kRefineRadius); yy <= std::min(height_ - 1, y + kRefineRadius); ++yy) {
      for (int xx = std::max(0, x - kRefineRadius); xx <= std::min(width_ - 1, x + kRefineRadius); ++xx) {
        if (known(xx, yy)) continue;
        const int32_t j = index_[at(xx, yy)];
        const SamplePair& pr = pairs_[size_t(j)];
        if (pr.valid != 1) continue;
        best.offer(ChromaticDistortion(cp, pr.fg, pr.bg), j);
      }
    }
    const SamplePair* chosen[3];
    for (int s = 0; s < best.used(); ++s) chosen[s] = &pairs_[size_t(best.index[s])];
    refined_[at(x, y)] = RefineFromPairs(cp, chosen, best.used());
  }
}

void AlphaSolver::local_smooth() {
  const double radius = SmoothAccumulator::radius();
  // Distances and their Gaussian terms over the window, once for all pixels.
  const int r = int(radius) + 1, side = 2 * r + 1;  // int() of y - radius can reach one further
  std::vector<double> dist(size_t(side * side)), gauss(size_t(side * side));
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      const size_t k = size_t((dy + r) * side + dx + r);
      dist[k] = std::sqrt(double(dx * dx + dy * dy));
      gauss[k] = SmoothAccumulator::gauss(dist[k]);
    }
  }
  const int64_t n = int64_t(unknown_.size());
#pragma omp parallel for schedule(static, kUnknownChunk)
  for (int64_t i = 0; i < n; ++i) {
    const int x = unknown_[i].x, y = unknown_[i].y;
    SmoothAccumulator acc(refined_[at(x, y)].alpha);
    const int y0 = std::max(0, int(y - radius)), y1 = std::min(height_ - 1, int(y + radius));
    const int x0 = std::max(0, int(x - radius)), x1 = std::min(width_ - 1, int(x + radius));
    for (int yy = y0; yy <= y1; ++yy) {
      for (int xx = x0; xx <= x1; ++xx) {
        const size_t k = size_t((yy - y + r) * side + xx - x + r);
        if (dist[k] > radius) continue;
        acc.add(dist[k], gauss[k], refined_[at(xx, yy)], known(xx, yy));
      }
    }
    float cp[3];
    load(pixel(x, y), cp);
    alpha_[at(x, y)] = acc.alpha(cp);
  }
}

AlphaSolverHandle** alpha_solver_create(AlphaSolverHandle** handle, int32_t kind, int32_t threads) {
  if (!handle) return handle;
  auto* h = new AlphaSolverHandle;
  h->kind = kind;
  if (kind == 1) h->solver = std::make_shared<AlphaSolver>();
  *handle = h;
#ifdef _OPENMP
  omp_set_schedule(omp_sched_static, 0);
  if (threads > 0) omp_set_num_threads(threads);
#else
  (void)threads;
#endif
  return handle;
}

AlphaSolverHandle** alpha_solver_destroy(AlphaSolverHandle** handle) {
  if (!handle || !*handle) return handle;
  AlphaSolverHandle* h = *handle;
  *handle = nullptr;
  delete h;
  return handle;
}

namespace {
AlphaSolver* solver_of(AlphaSolverHandle** handle) {
  return handle && *handle ? (*handle)->solver.get() : nullptr;
}
}  // namespace

bool alpha_solver_init(AlphaSolverHandle** handle, int32_t width, int32_t height) {
  AlphaSolver* s = solver_of(handle);
  return s && s->init(width, height);
}

bool alpha_solver_set_input_bgr(AlphaSolverHandle** handle, const uint8_t* bytes, int32_t width,
                                int32_t height, int32_t stride) {
  AlphaSolver* s = solver_of(handle);
  return s && s->set_input_bgr(bytes, width, height, stride);
}

bool alpha_solver_set_trimap(AlphaSolverHandle** handle, const uint8_t* bytes, int32_t width,
                             int32_t height, int32_t pixel_step, int32_t row_stride) {
  AlphaSolver* s = solver_of(handle);
  return s && s->set_trimap(bytes, width, height, pixel_step, row_stride);
}

bool alpha_solver_solve(AlphaSolverHandle** handle) {
  AlphaSolver* s = solver_of(handle);
  return s && s->solve();
}

ByteBuffer alpha_solver_get_alpha(AlphaSolverHandle** handle) {
  AlphaSolver* s = solver_of(handle);
  return s ? s->get_alpha() : ByteBuffer();
}

bool alpha_solver_reset(AlphaSolverHandle** handle) {
  AlphaSolver* s = solver_of(handle);
  return s && s->reset();
}

}  // namespace qvdm
