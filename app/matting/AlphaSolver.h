#pragma once
// Shared-sampling alpha matting: known regions grow into the unknown band, the
// rest gathers foreground/background samples along four rays, picks the best
// pair, refines it over a neighbourhood and smooths the alpha locally.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "app/matting/SharedBuffer.h"

namespace qvdm {

// Tables and lists live on 64-byte boundaries so rows start on cache lines.
template <typename T>
struct Aligned64Allocator {
  using value_type = T;
  Aligned64Allocator() = default;
  template <typename U>
  Aligned64Allocator(const Aligned64Allocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p, std::align_val_t(64)); }
  template <typename U>
  bool operator==(const Aligned64Allocator<U>&) const noexcept { return true; }
};

template <typename T>
using AlignedVector = std::vector<T, Aligned64Allocator<T>>;

struct LabelPoint {
  int32_t x;
  int32_t y;
  int32_t label;
};

struct SamplePair {
  float fg[3];
  float bg[3];
  float fg_spread;
  float bg_spread;
  int32_t valid;  // 1 found, -1 none
};

struct RefinedSample {
  float F[3];
  float B[3];
  float alpha;  // 0 ... 1
  float confidence;
};

struct UnknownPoint {
  int32_t x;
  int32_t y;
};

// The samples one unknown pixel's four rays found, in ray order.
struct RaySamples {
  UnknownPoint fg[4];
  UnknownPoint bg[4];
  int32_t fg_count;
  int32_t bg_count;
};

// alpha-hat(c; f, b): where c projects on the line from b to f, in 0..1.
double AlphaEstimate(const float* c, const float* f, const float* b);
// M(c; f, b): how badly c is explained as a mix of f and b, on a 0..1 scale.
double ChromaticDistortion(const float* c, const float* f, const float* b);

// The three lowest scores offered, in order; an equal score never enters
// after the first and never pushes an earlier entry down.
struct BestThree {
  double score[3] = {1e10, 1e10, 1e10};
  int32_t index[3] = {-1, -1, -1};
  int count = 0;  // entries that got in
  void offer(double m, int32_t j);
  int used() const { return count < 3 ? count : 3; }
};

// The refined estimate of colour cp from the mean of the chosen pairs.
RefinedSample RefineFromPairs(const float* cp, const SamplePair* const* chosen, int n);

// One unknown pixel's local smoothing: neighbours are added one by one, then
// alpha() gives the 0..255 result.
class SmoothAccumulator {
 public:
  static constexpr double kSigma2 = 100.0 / (9.0 * 3.1415926);
  static double radius();  // 3 sigma

  explicit SmoothAccumulator(double alpha_p) : ap_(alpha_p) {}
  // q at distance d; known: q's trimap code is 0 or 255.
  void add(double d, const RefinedSample& q, bool known);
  // The same with the distance term exp(-d^2 / sigma^2) already computed.
  void add(double d, double gauss, const RefinedSample& q, bool known);
  static double gauss(double d) { return std::exp(-(d * d) / kSigma2); }
  int32_t alpha(const float* cp) const;

 private:
  double ap_;
  float fsum_[3] = {0, 0, 0}, bsum_[3] = {0, 0, 0};
  double sF_ = 0, sB_ = 0, sfb_ = 0, swfb_ = 0, sa_ = 0, swa_ = 0;
};

class AlphaSolver {
 public:
  AlphaSolver() = default;
  AlphaSolver(const AlphaSolver&) = delete;
  AlphaSolver& operator=(const AlphaSolver&) = delete;
  virtual ~AlphaSolver();

  // Sizes the tables (zeros); false for negative or huge sizes, or when
  // memory runs out.
  virtual bool init(int32_t width, int32_t height);
  // Three bytes a pixel in any channel order; stride must be 3 * width.
  virtual bool set_input_bgr(const uint8_t* bytes, int32_t width, int32_t height, int32_t stride);
  // 0 background, 255 foreground, anything else unknown.
  virtual bool set_trimap(const uint8_t* bytes, int32_t width, int32_t height, int32_t pixel_step,
                          int32_t row_stride);
  // False only when no image was loaded since init.
  virtual bool solve();
  // width * height bytes, row-major.
  virtual ByteBuffer get_alpha();
  virtual bool reset();

  // The trimap code of a pixel; after solve, the expanded trimap.
  int32_t trimap_at(int32_t x, int32_t y) const { return trimap_[at(x, y)]; }

  // Building blocks of solve, on the loaded image. Colour change along the
  // straight path from (x, y) to the sample (sx, sy), the sample included.
  // Stops early once the energy reaches bound (then at least bound).
  double path_energy(int x, int y, int sx, int sy,
                     double bound = std::numeric_limits<double>::infinity()) const;
  // Mean squared colour difference to (x, y) over its 5 x 5 neighbourhood.
  float local_spread(int x, int y) const;
  // The four rays of pixel (x, y) over the current trimap.
  RaySamples samples_at(int x, int y) const;
  // First ray angle in degrees.
  static int ray_start(int x, int y) { return ((x + y) * 17) % 90; }
  // The best pair of the samples; chosen_f / chosen_b get the list positions
  // (-1 when invalid).
  SamplePair select_pair(int x, int y, const RaySamples& rs, int* chosen_f = nullptr, int* chosen_b = nullptr) const;
  // Stops early once the cost reaches bound: then the answer is at least
  // bound but no longer the full cost.
  double pair_cost(int x, int y, const float* cf, const float* cb, int bx, int by, double df, double pf,
                   double bound = std::numeric_limits<double>::infinity()) const;

 private:
  void expand_known();
  void apply_labels();
  void gather_samples();
  void select_pairs();
  void refine_known();
  void refine_unknown();
  void local_smooth();

  const uint8_t* pixel(int x, int y) const { return image_.get() + (size_t(y) * width_ + x) * 3; }
  size_t at(int x, int y) const { return size_t(y) * size_t(width_) + size_t(x); }
  bool known(int x, int y) const {
    const int32_t t = trimap_[at(x, y)];
    return t == 0 || t == 255;
  }

  int32_t height_ = 0;
  int32_t width_ = 0;
  ByteBuffer image_;
  AlignedVector<int32_t> alpha_;
  AlignedVector<int32_t> trimap_;
  AlignedVector<int32_t> index_;
  AlignedVector<SamplePair> pairs_;
  AlignedVector<RefinedSample> refined_;
  AlignedVector<UnknownPoint> unknown_;
  AlignedVector<LabelPoint> labels_;
  AlignedVector<RaySamples> samples_;
  // For the ray walks: the trimap as bytes, and the boxes holding every
  // background and every foreground pixel (min x, min y, max x, max y; empty
  // when max < min).
  void update_walk_tables();
  std::vector<uint8_t> codes_;
  int32_t bg_box_[4] = {0, 0, -1, -1};
  int32_t fg_box_[4] = {0, 0, -1, -1};
  // 16 x 16 tiles: bit 0 when a background pixel lies within the tile grown
  // by one pixel, bit 1 for a foreground pixel. A walk through a tile without
  // the kinds it still seeks only counts its steps.
  static constexpr int kTileShift = 4;
  int32_t tiles_w_ = 0, tiles_h_ = 0;
  std::vector<uint8_t> tiles_;
  bool image_set_ = false;
};

struct AlphaSolverHandle {
  int32_t kind = 0;  // 1 is the only kind with a solver
  std::shared_ptr<AlphaSolver> solver;
};

// Every operation takes the address of the caller's handle variable. create
// also sets the calling thread's OpenMP schedule (static) and thread count.
AlphaSolverHandle** alpha_solver_create(AlphaSolverHandle** handle, int32_t kind, int32_t threads);
AlphaSolverHandle** alpha_solver_destroy(AlphaSolverHandle** handle);
bool alpha_solver_init(AlphaSolverHandle** handle, int32_t width, int32_t height);
bool alpha_solver_set_input_bgr(AlphaSolverHandle** handle, const uint8_t* bytes, int32_t width,
                                int32_t height, int32_t stride);
bool alpha_solver_set_trimap(AlphaSolverHandle** handle, const uint8_t* bytes, int32_t width,
                             int32_t height, int32_t pixel_step, int32_t row_stride);
bool alpha_solver_solve(AlphaSolverHandle** handle);
ByteBuffer alpha_solver_get_alpha(AlphaSolverHandle** handle);
bool alpha_solver_reset(AlphaSolverHandle** handle);

}  // namespace qvdm
