#pragma once
// Colour-guided image filter (He, Sun, Tang) on mirror-padded float planes
// with running-sum box means; smooths the matte along the photo's edges.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/matting/SharedBuffer.h"

namespace qvdm {

struct ByteImage {
  std::vector<uint8_t> pixels;  // packed rows, channels interleaved
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
};

// Leaves new elements uninitialised: every plane is written whole before it
// is read, so zeroing megabytes per step would be wasted.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct FloatPlane {
  std::vector<float, UninitialisedAllocator<float>> values;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 1;

  FloatPlane() = default;
  FloatPlane(int32_t w, int32_t h) : values(size_t(w) * size_t(h)), width(w), height(h) {}
  size_t size() const { return values.size(); }
  float* data() { return values.data(); }
  const float* data() const { return values.data(); }
};

// Box means from running sums. Each output is the mean over the window clipped
// to the plane, so values near the border keep their level.
class BoxFilter {
 public:
  BoxFilter(int32_t width, int32_t height, int32_t r);
  FloatPlane mean(const FloatPlane& src);
  // The mean of a[i] * b[i] without a plane of products; the same floats as
  // mean() of that plane.
  FloatPlane mean_of_product(const FloatPlane& a, const FloatPlane& b);

 private:
  template <bool kProduct>
  void row_sums(const float* a, const float* b);
  FloatPlane column_means();

  int32_t width_;
  int32_t height_;
  int32_t r_;
  int32_t area_;  // full window, (2r + 1)^2
  FloatPlane scratch_;
  std::vector<float> column_sums_;
  std::vector<int32_t> count_x_;
  std::vector<int32_t> count_y_;
  std::vector<float> inv_full_;
};

// Repeated mirror about the edge pixels without repeating them.
int32_t reflect101(int32_t i, int32_t n);
ByteImage pad_reflect101(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                         int32_t r);

class GuidedFilterImpl {
 public:
  GuidedFilterImpl(int32_t width, int32_t height, int32_t r, double eps);
  virtual ~GuidedFilterImpl() = default;
  // Filters the padded mask; result() holds the unpadded bytes afterwards.
  void filter(const ByteImage& padded_mask);
  const ByteImage& result() const { return result_; }

 protected:
  virtual FloatPlane filter_single_channel(const FloatPlane& p) = 0;

  BoxFilter box_;
  int32_t r_;
  double eps_;
  ByteImage result_;
};

class GuidedFilterColor : public GuidedFilterImpl {
 public:
  GuidedFilterColor(const ByteImage& padded_guide, int32_t r, double eps);

 protected:
  FloatPlane filter_single_channel(const FloatPlane& p) override;

 private:
  FloatPlane I_[3];
  FloatPlane m_[3];
  FloatPlane T00_, T01_, T02_, T11_, T12_, T22_;
};

class GuidedFilterMono : public GuidedFilterImpl {
 public:
  GuidedFilterMono(const ByteImage& padded_guide, int32_t r, double eps);

 protected:
  FloatPlane filter_single_channel(const FloatPlane& p) override;

 private:
  FloatPlane I_;
  FloatPlane m_;
  FloatPlane v_;
};

struct GuidedFilter {
  int64_t reserved = 0;
  std::unique_ptr<GuidedFilterImpl> filter;  // only during a run
};

// Every operation takes the address of the caller's handle variable.
GuidedFilter** guided_filter_create(GuidedFilter** handle);
bool guided_filter_set_threads(GuidedFilter** handle, int32_t threads);
// mask: width*height bytes; guide: width*height*3 bytes. Empty on bad input.
ByteBuffer guided_filter_run(GuidedFilter** handle, const uint8_t* mask, const uint8_t* guide,
                             int32_t width, int32_t height, int32_t r, double eps);
GuidedFilter** guided_filter_destroy(GuidedFilter** handle);

}  // namespace qvdm
