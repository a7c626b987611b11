// Test harness of the ARM kernels: a CPU device and run context, tensors
// filled from a portable generator (the same values on every platform), and
// plain scalar references: one in double precision with the sum of absolute
// terms for a tolerance, and, where a kernel fixes its order of fused
// multiply-adds, one that repeats that order in single precision.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/allocator.h"
#include "qvdnn/core/device.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"
#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/conv_2d_patches.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_general.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace ops {
namespace arm {
namespace testing {

// Death tests re-run in a fresh process, so the pool's threads never sit
// in a forked child.
inline void use_threadsafe_death_tests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

class KernelEnv {
 public:
  explicit KernelEnv(int threads = 3)
      : pool_(threads, CPU_BIND_NONE), device_(threads, CPU_BIND_NONE, &pool_),
        context_(nullptr, &device_) {
    pool_.init();
  }
  const OpContext* context() const { return &context_; }
  CPUDevice* device() { return &device_; }

 private:
  ThreadPool pool_;
  CPUDevice device_;
  OpContext context_;
};

// Linear congruential values in [-1, 1) with full 24-bit mantissas, so that
// products and sums round and the order of operations shows; identical on
// every platform.
class Values {
 public:
  explicit Values(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state_ >> 8) - (1 << 23)) /
           static_cast<float>(1 << 23);
  }
  uint8_t next_byte() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state_ >> 24);
  }

 private:
  uint32_t state_;
};

inline std::unique_ptr<Tensor> make_tensor(const std::vector<index_t>& shape, uint32_t seed,
                                           bool is_weight = false, DataType dt = DT_FLOAT) {
  auto t = std::make_unique<Tensor>(get_cpu_allocator(), dt, is_weight);
  EXPECT_EQ(t->resize(shape), Status::SUCCESS);
  Values v(seed);
  if (dt == DT_FLOAT) {
    float* d = t->mutable_data<float>();
    for (index_t i = 0; i < t->size(); ++i) d[i] = v.next();
  } else if (dt == DT_UINT8) {
    uint8_t* d = t->mutable_data<uint8_t>();
    for (index_t i = 0; i < t->size(); ++i) d[i] = v.next_byte();
  }
  return t;
}

inline std::unique_ptr<Tensor> empty_tensor(DataType dt = DT_FLOAT) {
  return std::make_unique<Tensor>(get_cpu_allocator(), dt);
}

inline std::vector<float> values_of(const Tensor& t) {
  const float* d = t.data<float>();
  return std::vector<float>(d, d + t.size());
}

struct Reference {
  std::vector<double> value;
  std::vector<double> magnitude;  // sum of |terms| of each output
};

// Expects every output within rel * magnitude + abs of the double reference.
inline void expect_near_reference(const Tensor& out, const Reference& ref, double rel,
                                  double abs = 1e-6) {
  ASSERT_EQ(static_cast<size_t>(out.size()), ref.value.size());
  const float* d = out.data<float>();
  int reported = 0;
  for (size_t i = 0; i < ref.value.size(); ++i) {
    const double tol = rel * ref.magnitude[i] + abs;
    if (std::fabs(d[i] - ref.value[i]) > tol && reported++ < 5) {
      ADD_FAILURE() << "element " << i << ": " << d[i] << " vs " << ref.value[i] << " (tol "
                    << tol << ")";
    }
  }
}

inline void expect_equal_values(const Tensor& out, const std::vector<float>& expected) {
  ASSERT_EQ(static_cast<size_t>(out.size()), expected.size());
  const float* d = out.data<float>();
  int reported = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!(d[i] == expected[i]) && reported++ < 5) {
      ADD_FAILURE() << "element " << i << ": " << d[i] << " vs " << expected[i];
    }
  }
}

// Convolution geometry of one call: NCHW input, OIHW filter (or
// [multiplier, C, kh, kw] when depthwise), top and left padding.
struct ConvGeometry {
  index_t n, c, h, w, o, kh, kw, oh, ow;
  int sh, sw, dh, dw, top, left;
  bool depthwise = false;
};

// Input element of output (b, oc, y, x), tap (ic, r, s); false when padding.
template <typename F>
void for_each_tap(const ConvGeometry& g, const float* in, const float* filter, index_t b,
                  index_t oc, index_t y, index_t x, F f) {
  const index_t mult = g.depthwise ? g.o / g.c : 0;
  const index_t c_begin = g.depthwise ? oc / mult : 0;
  const index_t c_end = g.depthwise ? c_begin + 1 : g.c;
  for (index_t ic = c_begin; ic < c_end; ++ic) {
    const float* w = g.depthwise ? filter + ((oc % mult) * g.c + ic) * g.kh * g.kw
                                 : filter + (oc * g.c + ic) * g.kh * g.kw;
    for (index_t r = 0; r < g.kh; ++r) {
      const index_t iy = y * g.sh - g.top + r * g.dh;
      if (iy < 0 || iy >= g.h) continue;
      for (index_t s = 0; s < g.kw; ++s) {
        const index_t ix = x * g.sw - g.left + s * g.dw;
        if (ix < 0 || ix >= g.w) continue;
        f(in[((b * g.c + ic) * g.h + iy) * g.w + ix], w[r * g.kw + s]);
      }
    }
  }
}

inline Reference conv_reference(const ConvGeometry& g, const Tensor& input, const Tensor& filter) {
  Reference ref;
  const float* in = input.data<float>();
  const float* f = filter.data<float>();
  for (index_t b = 0; b < g.n; ++b) {
    for (index_t oc = 0; oc < g.o; ++oc) {
      for (index_t y = 0; y < g.oh; ++y) {
        for (index_t x = 0; x < g.ow; ++x) {
          double sum = 0, mag = 0;
          for_each_tap(g, in, f, b, oc, y, x, [&](float v, float w) {
            sum += static_cast<double>(v) * w;
            mag += std::fabs(static_cast<double>(v) * w);
          });
          ref.value.push_back(sum);
          ref.magnitude.push_back(mag);
        }
      }
    }
  }
  return ref;
}

// One fused multiply-add per tap, input channels, then filter rows, then
// filter columns ascending: the order the direct kernels fix.
inline std::vector<float> conv_ordered(const ConvGeometry& g, const Tensor& input,
                                       const Tensor& filter) {
  std::vector<float> out;
  const float* in = input.data<float>();
  const float* f = filter.data<float>();
  for (index_t b = 0; b < g.n; ++b) {
    for (index_t oc = 0; oc < g.o; ++oc) {
      for (index_t y = 0; y < g.oh; ++y) {
        for (index_t x = 0; x < g.ow; ++x) {
          float acc = 0.f;
          for_each_tap(g, in, f, b, oc, y, x, [&](float v, float w) { acc = std::fma(v, w, acc); });
          out.push_back(acc);
        }
      }
    }
  }
  return out;
}

// Kernels as the operators construct them, by name.
inline std::unique_ptr<fp32::Conv2dBase> make_conv(const std::string& kind,
                                                   const std::vector<int>& strides,
                                                   const std::vector<int>& dilations,
                                                   const std::vector<int>& paddings,
                                                   int padding_type) {
  using namespace fp32;
  if (kind == "K1x1") return std::make_unique<Conv2dK1x1>(paddings, padding_type);
  if (kind == "Winograd") return std::make_unique<Conv2dK3x3Winograd>(paddings, padding_type);
  if (kind == "K3x3S1") return std::make_unique<Conv2dK3x3S1>(paddings, padding_type);
  if (kind == "K3x3S2") return std::make_unique<Conv2dK3x3S2>(paddings, padding_type);
  if (kind == "K5x5S1") return std::make_unique<Conv2dK5x5S1>(paddings, padding_type);
  if (kind == "K7x7S1") return std::make_unique<Conv2dK7x7S1>(paddings, padding_type);
  if (kind == "K7x7S2") return std::make_unique<Conv2dK7x7S2>(paddings, padding_type);
  if (kind == "K7x7S3") return std::make_unique<Conv2dK7x7S3>(paddings, padding_type);
  if (kind == "K1x7S1") return std::make_unique<Conv2dK1x7S1>(paddings, padding_type);
  if (kind == "K7x1S1") return std::make_unique<Conv2dK7x1S1>(paddings, padding_type);
  if (kind == "K1x15S1") return std::make_unique<Conv2dK1x15S1>(paddings, padding_type);
  if (kind == "K15x1S1") return std::make_unique<Conv2dK15x1S1>(paddings, padding_type);
  if (kind == "DW3x3S1") return std::make_unique<DepthwiseConv2dK3x3S1>(paddings, padding_type);
  if (kind == "DW3x3S2") return std::make_unique<DepthwiseConv2dK3x3S2>(paddings, padding_type);
  if (kind == "Patches") return std::make_unique<Conv2dPatches>(strides, dilations, paddings, padding_type);
  return std::make_unique<Conv2dGeneral>(strides, dilations, paddings, padding_type);
}

// One convolution of a table: explicit paddings, or none and the padding type.
struct ConvCase {
  std::string kind;
  index_t n, c, h, w, o, kh, kw;  // o: output channels (multiplier when depthwise)
  int sh, sw, dh, dw;
  std::vector<int> paddings;
  int padding_type;
  bool exact = true;  // the kernel fixes its order of multiply-adds
};

// One case of the general depthwise kernel: a filter [mult, c, kh, kw].
struct DepthwiseCase {
  index_t c, h, w, mult, kh, kw;
  int sh, sw, dh, dw;
  std::vector<int> paddings;
  int padding_type;
  ConvCase conv(index_t n) const {
    return ConvCase{"", n, c, h, w, mult, kh, kw, sh, sw, dh, dw, paddings, padding_type};
  }
};

inline ConvGeometry conv_geometry(const ConvCase& k, const Tensor& output, bool depthwise) {
  std::vector<int> pads = k.paddings;
  if (pads.empty()) {
    std::vector<index_t> shape(4);
    pads.resize(2);
    const std::vector<index_t> in{k.n, k.c, k.h, k.w}, f{k.o, k.c, k.kh, k.kw};
    const int strides[2] = {k.sh, k.sw}, dilations[2] = {k.dh, k.dw};
    calc_nchw_padding_and_output_size(in.data(), f.data(), dilations, strides,
                                      static_cast<Padding>(k.padding_type), shape.data(), pads.data());
  }
  return ConvGeometry{k.n, k.c, k.h, k.w, output.dim(1), k.kh, k.kw, output.dim(2), output.dim(3),
                      k.sh, k.sw, k.dh, k.dw, pads[0] / 2, pads[1] / 2, depthwise};
}

// Element (r, c) of a stored matrix, row-major or column-major.
inline float stored_at(const float* m, bool col_major, index_t rows, index_t cols, index_t r,
                       index_t c) {
  return col_major ? m[c * rows + r] : m[r * cols + c];
}

// The batched product [batch, rows, depth] x [batch, depth, cols], one fused
// multiply-add per term in ascending depth: the order the gemm kernel fixes.
// A transposed operand is stored column-major; one that is not batched
// serves every entry of the batch.
inline std::vector<float> gemm_ordered(const Tensor& lhs, const Tensor& rhs, index_t batch,
                                       index_t rows, index_t cols, index_t depth, bool t_lhs,
                                       bool t_rhs, bool t_out, bool lhs_batched = true,
                                       bool rhs_batched = true) {
  std::vector<float> expected(static_cast<size_t>(batch * rows * cols));
  for (index_t b = 0; b < batch; ++b) {
    const float* l = lhs.data<float>() + (lhs_batched ? b * rows * depth : 0);
    const float* r = rhs.data<float>() + (rhs_batched ? b * depth * cols : 0);
    for (index_t i = 0; i < rows; ++i) {
      for (index_t j = 0; j < cols; ++j) {
        float acc = 0.f;
        for (index_t d = 0; d < depth; ++d) {
          acc = std::fma(stored_at(l, t_lhs, rows, depth, i, d),
                         stored_at(r, t_rhs, depth, cols, d, j), acc);
        }
        expected[b * rows * cols + (t_out ? j * rows + i : i * cols + j)] = acc;
      }
    }
  }
  return expected;
}

// Matrix [batch, height, width] times vector [batch, width], plus the bias
// when there is one; an operand not batched serves every entry.
inline Reference gemv_reference(const Tensor& lhs, const Tensor& rhs, const Tensor* bias,
                                index_t batch, index_t height, index_t width,
                                bool lhs_batched = true, bool rhs_batched = true) {
  Reference ref;
  for (index_t b = 0; b < batch; ++b) {
    for (index_t h = 0; h < height; ++h) {
      const float* l = lhs.data<float>() + ((lhs_batched ? b * height : 0) + h) * width;
      const float* r = rhs.data<float>() + (rhs_batched ? b * width : 0);
      double sum = bias ? bias->data<float>()[h] : 0.0, mag = std::fabs(sum);
      for (index_t i = 0; i < width; ++i) {
        sum += static_cast<double>(l[i]) * r[i];
        mag += std::fabs(static_cast<double>(l[i]) * r[i]);
      }
      ref.value.push_back(sum);
      ref.magnitude.push_back(mag);
    }
  }
  return ref;
}

inline index_t tensor_slack(const Tensor& t) { return t.buffer()->size() - t.raw_size(); }

// FNV-1a over the bits of a tensor's values.
inline uint64_t digest(const Tensor& t) {
  const unsigned char* p = static_cast<const unsigned char*>(t.raw_data());
  uint64_t h = 1469598103934665603ull;
  for (index_t i = 0; i < t.raw_size(); ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace testing
}  // namespace arm
}  // namespace ops
}  // namespace qvd
