// Element-wise operator and its kernel families. The families are templates
// over the input and output element types so the integer operators share
// them.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

enum EltwiseType {
  SUM = 0,
  SUB = 1,
  MUL = 2,
  DIV = 3,
  MIN = 4,
  MAX = 5,
  NEG = 6,
  ABS = 7,
  SQUARED_DIFF = 8,
  POW = 9,
  EQUAL = 10,
  FLOOR_DIV = 11,
  CLIP = 12,
  NONE = 13,
};

namespace eltwise_detail {

// Kinds a family can compute.
enum class Family { kGeneral, kTail, kSameShape, kScalar, kChannel };

inline bool family_supports(Family family, int type) {
  if (type < SUM || type > CLIP) return false;
  if (family == Family::kGeneral) return type != NEG && type != ABS && type != CLIP;
  if (family == Family::kChannel) return type != CLIP;
  return true;
}

inline int fatal_line(Family family) {
  switch (family) {
    case Family::kGeneral:
      return 195;
    case Family::kTail:
      return 366;
    case Family::kSameShape:
      return 489;
    case Family::kScalar:
      return 612;
    case Family::kChannel:
      return 843;
  }
  return 0;
}

[[noreturn]] void unsupported_type(Family family, int type);

// Truncation toward zero, saturating at the int32 limits (NaN gives 0).
template <typename F>
int32_t saturating_trunc(F v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<F>(2147483648.0)) return INT32_MAX;
  if (v <= static_cast<F>(-2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The int32 arithmetic of each kind: wrapping sums, integer division, the
// weighted and clipped kinds in float, the rest in double, truncated.
template <typename D, typename Loop>
void with_int32_kind(int type, const std::vector<float>& coeff, bool swap, Loop&& loop) {
  using I = int32_t;
  using U = uint32_t;
  auto divide = [](I p, I q) -> I {
    if (q == 0) return 0;
    if (p == INT32_MIN && q == -1) return INT32_MIN;
    return p / q;
  };
  switch (type) {
    case SUM:
      if (coeff.empty()) {
        loop([](I l, I s) { return static_cast<D>(static_cast<I>(static_cast<U>(l) + static_cast<U>(s))); });
      } else {
        float c0 = coeff[0], c1 = coeff[1];
        if (swap) std::swap(c0, c1);
        loop([c0, c1](I l, I s) {
          return static_cast<D>(saturating_trunc(c0 * static_cast<float>(l) + c1 * static_cast<float>(s)));
        });
      }
      break;
    case SUB:
      loop([swap](I l, I s) {
        const U p = static_cast<U>(swap ? s : l), q = static_cast<U>(swap ? l : s);
        return static_cast<D>(static_cast<I>(p - q));
      });
      break;
    case MUL:
      loop([](I l, I s) { return static_cast<D>(static_cast<I>(static_cast<U>(l) * static_cast<U>(s))); });
      break;
    case DIV:
    case FLOOR_DIV:
      loop([swap, divide](I l, I s) { return static_cast<D>(swap ? divide(s, l) : divide(l, s)); });
      break;
    case MIN:
      loop([](I l, I s) { return static_cast<D>(s < l ? s : l); });
      break;
    case MAX:
      loop([](I l, I s) { return static_cast<D>(s > l ? s : l); });
      break;
    case NEG:
      loop([](I l, I) { return static_cast<D>(static_cast<I>(U{0} - static_cast<U>(l))); });
      break;
    case ABS:
      loop([](I l, I) { return static_cast<D>(saturating_trunc(std::fabs(static_cast<double>(l)))); });
      break;
    case SQUARED_DIFF:
      loop([](I l, I s) {
        const double d = static_cast<I>(static_cast<U>(l) - static_cast<U>(s));
        return static_cast<D>(saturating_trunc(d * d));
      });
      break;
    case POW:
      loop([swap](I l, I s) {
        const double p = swap ? s : l, q = swap ? l : s;
        return static_cast<D>(saturating_trunc(std::pow(p, q)));
      });
      break;
    case EQUAL:
      loop([](I l, I s) { return static_cast<D>(l == s ? 1 : 0); });
      break;
    case CLIP: {
      const float lo = coeff[0], hi = coeff[1];
      loop([lo, hi](I l, I) {
        return static_cast<D>(saturating_trunc(std::max(lo, std::min(hi, static_cast<float>(l)))));
      });
      break;
    }
    default:
      break;
  }
}

// Calls loop(op) with op(l, s) computing the kind for one element pair (the
// leading operand's element and the broadcast operand's element); the kind
// and the swap flag are resolved here, once, outside the element loop.
template <typename T, typename D, typename Loop>
void with_kind(Family family, int type, const std::vector<float>& coeff, bool swap, Loop&& loop) {
  if (!family_supports(family, type)) unsupported_type(family, type);
  if constexpr (std::is_same_v<T, int32_t>) {
    with_int32_kind<D>(type, coeff, swap, loop);
  } else {
  switch (type) {
    case SUM:
      if (coeff.empty()) {
        loop([](T l, T s) { return static_cast<D>(l + s); });
      } else {
        float c0 = coeff[0], c1 = coeff[1];
        if (swap) std::swap(c0, c1);
        loop([c0, c1](T l, T s) { return static_cast<D>(c0 * l + c1 * s); });
      }
      break;
    case SUB:
      if (swap)
        loop([](T l, T s) { return static_cast<D>(s - l); });
      else
        loop([](T l, T s) { return static_cast<D>(l - s); });
      break;
    case MUL:
      loop([](T l, T s) { return static_cast<D>(l * s); });
      break;
    case DIV:
      if (swap)
        loop([](T l, T s) { return static_cast<D>(s / l); });
      else
        loop([](T l, T s) { return static_cast<D>(l / s); });
      break;
    case MIN:
      loop([](T l, T s) { return static_cast<D>(s < l ? s : l); });
      break;
    case MAX:
      loop([](T l, T s) { return static_cast<D>(s > l ? s : l); });
      break;
    case NEG:
      loop([](T l, T) { return static_cast<D>(-l); });
      break;
    case ABS:
      loop([](T l, T) { return static_cast<D>(l < 0 ? -l : l); });
      break;
    case SQUARED_DIFF:
      loop([](T l, T s) {
        const T d = l - s;
        return static_cast<D>(d * d);
      });
      break;
    case POW:
      if (swap)
        loop([](T l, T s) { return static_cast<D>(std::pow(s, l)); });
      else
        loop([](T l, T s) { return static_cast<D>(std::pow(l, s)); });
      break;
    case EQUAL:
      loop([](T l, T s) { return static_cast<D>(l == s ? 1 : 0); });
      break;
    case FLOOR_DIV:
      if (swap)
        loop([](T l, T s) { return static_cast<D>(std::floor(s / l)); });
      else
        loop([](T l, T s) { return static_cast<D>(std::floor(l / s)); });
      break;
    case CLIP: {
      const float lo = coeff[0], hi = coeff[1];
      loop([lo, hi](T l, T) {
        const T m = hi < l ? static_cast<T>(hi) : l;
        return static_cast<D>(lo > m ? static_cast<T>(lo) : m);
      });
      break;
    }
    default:
      unsupported_type(family, type);
  }
  }
}

ThreadPool& pool_of(const OpContext* context);

// A tensor of this many elements or fewer stays on the caller: a dispatch
// costs more than its element-wise work.
constexpr index_t kMinSplitElements = index_t{1} << 12;

// Runs body(p, k0, k1) over elements k0 .. k1 - 1 of each of `planes` planes
// of `plane` elements. On the pool, thread t gets (short of stealing) the
// t-th band of every plane: the part the layers around it split the same
// way, so the values it reads are mostly in its own cache. Planes too small
// for bands of kMinBandElements go whole, a run of them per task: finer
// bands put the threads' lines so close together that the cores keep
// taking them from each other (whole 32 x 32 planes measured 2 % faster on
// the matting model; an add over bands of 256 elements took six times as
// long as over whole planes).
constexpr index_t kMinBandElements = 1024;
template <typename F>
void split_planes(const OpContext* context, index_t planes, index_t plane, const F& body) {
  ThreadPool& pool = pool_of(context);
  const index_t threads = static_cast<index_t>(pool.thread_count());
  if (planes * plane <= kMinSplitElements || threads < 2) {
    for (index_t p = 0; p < planes; ++p) body(p, index_t{0}, plane);
    return;
  }
  if (plane >= kMinBandElements * threads) {
    const index_t band = (plane + threads - 1) / threads;
    pool.compute_2d(
        [&](int64_t b0, int64_t b1, int64_t, int64_t p0, int64_t p1, int64_t) {
          for (int64_t b = b0; b < b1; ++b)
            for (int64_t p = p0; p < p1; ++p) body(p, b * band, std::min(plane, (b + 1) * band));
        },
        0, threads, 1, 0, planes, 1, 1, std::max<index_t>(1, planes / 4), -1);
    return;
  }
  pool.compute_1d(
      [&](int64_t p0, int64_t p1, int64_t) {
        for (int64_t p = p0; p < p1; ++p) body(p, index_t{0}, plane);
      },
      0, planes, 1, std::max<index_t>(1, planes / (4 * threads)), -1);
}

// body(start, end) over n elements seen as planes of `plane` (0 or a size
// that does not divide n: one plane).
template <typename F>
void split_elements(const OpContext* context, index_t n, index_t plane, const F& body) {
  if (plane <= 0 || n % plane != 0) plane = n;
  split_planes(context, n / plane, plane, [&](index_t p, index_t k0, index_t k1) {
    body(p * plane + k0, p * plane + k1);
  });
}

}  // namespace eltwise_detail

template <typename T, typename D>
void eltwise_same_shape(const OpContext* context, int type, const std::vector<float>& coeff,
                        const T* l, const T* s, index_t n, bool swap, D* out, index_t plane = 0) {
  using namespace eltwise_detail;
  with_kind<T, D>(Family::kSameShape, type, coeff, swap, [&](auto op) {
    split_elements(context, n, plane, [=](index_t start, index_t end) {
      for (index_t i = start; i < end; ++i) out[i] = op(l[i], s[i]);
    });
  });
}

template <typename T, typename D>
void eltwise_with_scalar(const OpContext* context, int type, const std::vector<float>& coeff,
                         const T* l, index_t n, bool swap, D* out, T scalar, index_t plane = 0) {
  using namespace eltwise_detail;
  with_kind<T, D>(Family::kScalar, type, coeff, swap, [&](auto op) {
    split_elements(context, n, plane, [=](index_t start, index_t end) {
      for (index_t i = start; i < end; ++i) out[i] = op(l[i], scalar);
    });
  });
}

template <typename T, typename D>
void eltwise_channel_broadcast(const OpContext* context, int type, const std::vector<float>& coeff,
                               const T* l, const T* s, index_t batch, index_t b1, index_t channels,
                               index_t hw, bool swap, D* out) {
  using namespace eltwise_detail;
  with_kind<T, D>(Family::kChannel, type, coeff, swap, [&](auto op) {
    split_planes(context, batch * channels, hw, [=](index_t p, index_t k0, index_t k1) {
      const index_t b = p / channels, c = p % channels;
      const T v = s[(b1 > 1 ? b * channels : 0) + c];
      const index_t base = p * hw;
      for (index_t k = k0; k < k1; ++k) out[base + k] = op(l[base + k], v);
    });
  });
}

template <typename T, typename D>
void eltwise_tail_broadcast(const OpContext* context, int type, const std::vector<float>& coeff,
                            const T* l, const T* s, index_t rows, index_t cols, bool swap, D* out) {
  using namespace eltwise_detail;
  with_kind<T, D>(Family::kTail, type, coeff, swap, [&](auto op) {
    pool_of(context).compute_2d(
        [=](index_t i0, index_t i_end, index_t i_step, index_t j0, index_t j_end, index_t j_step) {
          for (index_t i = i0; i < i_end; i += i_step)
            for (index_t j = j0; j < j_end; j += j_step)
              out[i * cols + j] = op(l[i * cols + j], s[j]);
        },
        0, rows, 1, 0, cols, 1, 0, 0, -1);
  });
}

template <typename T, typename D>
void eltwise_general_broadcast(const OpContext*, int type, const std::vector<float>& coeff,
                               const T* l, const T* s, bool swap,
                               const std::vector<index_t>& l_shape,
                               const std::vector<index_t>& s_shape,
                               const std::vector<index_t>& out_shape, D* out) {
  using namespace eltwise_detail;
  with_kind<T, D>(Family::kGeneral, type, coeff, swap, [&](auto op) {
    index_t count = 1;
    for (index_t d : out_shape) count *= d;
    std::vector<index_t> index(out_shape.size(), 0);
    for (index_t e = 0; e < count; ++e) {
      index_t a = 0, b = 0;
      for (size_t j = 0; j < l_shape.size(); ++j)
        if (l_shape[j] > 1) a = a * l_shape[j] + index[j];
      for (size_t j = 0; j < s_shape.size(); ++j)
        if (s_shape[j] > 1) b = b * s_shape[j] + index[j];
      out[e] = op(l[a], s[b]);
      for (size_t j = out_shape.size(); j-- > 0;) {
        if (++index[j] < out_shape[j]) break;
        index[j] = 0;
      }
    }
  });
}

template <typename T>
class EltwiseOp;

// The float and int32 operators: one run over element type T.
class EltwiseOpBase : public Operator {
 public:
  explicit EltwiseOpBase(OpBuildContext* context);

 protected:
  template <typename T>
  Status run_typed(OpContext* context);
  template <typename T, typename D>
  Status compute(OpContext* context, const Tensor* x, const Tensor* y, Tensor* output);

  EltwiseType type_;
  std::vector<float> coeff_;
  float scalar_input_;
  int32_t scalar_input_index_;
  int32_t has_data_format_;
  Tensor scalar_tensor_;
};

template <>
class EltwiseOp<float> : public EltwiseOpBase {
 public:
  explicit EltwiseOp(OpBuildContext* context) : EltwiseOpBase(context) {}
  Status run(OpContext* context) override;
};

template <>
class EltwiseOp<int32_t> : public EltwiseOpBase {
 public:
  explicit EltwiseOp(OpBuildContext* context) : EltwiseOpBase(context) {}
  Status run(OpContext* context) override;
};

void register_eltwise(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
