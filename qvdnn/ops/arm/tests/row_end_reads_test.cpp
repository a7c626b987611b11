// Vector steps that de-interleave (stride 2) load twice the lanes they use:
// the step must stop where its last load would leave the row, or the last
// row of a buffer is read past its end. Each case puts its buffer right
// before an unreadable page, so a load past the end ends the process.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "qvdnn/ops/arm/fp32/deconv_scatter.h"
#include "qvdnn/ops/arm/fp32/depthwise_direct.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {
namespace {

// `count` floats that end where an unreadable page begins.
class GuardedFloats {
 public:
  explicit GuardedFloats(size_t count) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    bytes_ = (count * sizeof(float) + page_ - 1) / page_ * page_;
    void* base =
        mmap(nullptr, bytes_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) std::abort();
    base_ = static_cast<char*>(base);
    if (mprotect(base_ + bytes_, page_, PROT_NONE) != 0) std::abort();
    data_ = reinterpret_cast<float*>(base_ + bytes_) - count;
  }
  ~GuardedFloats() { munmap(base_, bytes_ + page_); }
  GuardedFloats(const GuardedFloats&) = delete;
  GuardedFloats& operator=(const GuardedFloats&) = delete;
  float* data() { return data_; }

 private:
  size_t page_ = 0, bytes_ = 0;
  char* base_ = nullptr;
  float* data_ = nullptr;
};

// A 3 x 3 stride-2 depthwise filter over one plane of 15 columns with one
// column of padding: the odd columns' band copy fits 8 lanes (columns 0 to
// 14 at even lanes), but its 16-float load would reach column 15, past the
// row. Border rule: every tap onto 0, in row-major order.
// Answers 0 when every output is right, 2 otherwise.
int depthwise_on_a_guarded_row() {
  testing::KernelEnv env(1);
  DepthwiseShape s;
  s.batch = 1;
  s.channels = 1;
  s.in_h = 3;
  s.in_w = 15;
  s.out_h = 2;
  s.out_w = 8;
  s.kh = s.kw = 3;
  s.stride_h = s.stride_w = 2;
  s.top = s.left = 1;
  GuardedFloats in(static_cast<size_t>(s.in_h * s.in_w));
  for (int i = 0; i < s.in_h * s.in_w; ++i) in.data()[i] = static_cast<float>(i % 7 - 3);
  const float filter[9] = {1, -2, 3, -1, 2, 1, 2, -3, 1};
  std::vector<float> out(static_cast<size_t>(s.out_h * s.out_w));
  depthwise_direct(env.device()->cpu_runtime()->thread_pool(), s, in.data(), filter, out.data(),
                   DepthwiseBorder::kFromZero, Epilogue());
  for (index_t y = 0; y < s.out_h; ++y) {
    for (index_t x = 0; x < s.out_w; ++x) {
      float sum = 0.f;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          const index_t iy = 2 * y + r - 1, ix = 2 * x + c - 1;
          if (iy >= 0 && iy < s.in_h && ix >= 0 && ix < s.in_w)
            sum = std::fma(in.data()[iy * s.in_w + ix], filter[r * 3 + c], sum);
        }
      }
      if (out[static_cast<size_t>(y * s.out_w + x)] != sum) return 2;
    }
  }
  return 0;
}

TEST(ArmRowEndDeathTest, StrideTwoDepthwiseStopsAtTheRowEnd) {
  testing::use_threadsafe_death_tests();
  EXPECT_EXIT(std::_Exit(depthwise_on_a_guarded_row()), ::testing::ExitedWithCode(0), "");
}

// A 3 x 3 stride-2 scatter of one row of 4 inputs into a full-size plane
// of 3 rows of 9: the 4-lane step would reach column 9 of the last row.
int scatter_on_a_guarded_row() {
  const index_t w = 4, fh = 3, fw = 2 * w + 1;
  const float in[w] = {1, 2, -3, 4};
  const float filter[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  GuardedFloats plane(static_cast<size_t>(fh * fw));
  std::fill(plane.data(), plane.data() + fh * fw, 0.f);
  const float* weights[1] = {filter};
  float* out[1] = {plane.data()};
  scatter_plane<3, 2, 1>(in, 1, w, weights, out, fw);
  for (index_t r = 0; r < fh; ++r) {
    for (index_t c = 0; c < fw; ++c) {
      float want = 0.f;  // the inputs whose 3 columns from 2x cover c, in order of x
      for (index_t x = 0; x < w; ++x)
        if (c >= 2 * x && c < 2 * x + 3) want += in[x] * filter[r * 3 + (c - 2 * x)];
      if (plane.data()[r * fw + c] != want) return 2;
    }
  }
  return 0;
}

TEST(ArmRowEndDeathTest, StrideTwoScatterStopsAtTheRowEnd) {
  testing::use_threadsafe_death_tests();
  EXPECT_EXIT(std::_Exit(scatter_on_a_guarded_row()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
