/*
 * Applies one activation to a float tensor, in place or into another tensor. compute resizes and
 * maps the tensors, then calls apply, which works on raw pointers that its caller must keep
 * mapped. apply counts the work in blocks of four floats, or in single elements for tanh and
 * sigmoid, and passes it to split, which chooses between the calling thread and the pool. Elements
 * past the last full block are finished by the caller afterwards.
 */
#include "qvdnn/ops/arm/fp32/activation.h"

#include <algorithm>
#include <cmath>

#include "qvdnn/ops/arm/fp32/sigmoid.h"
#include "qvdnn/ops/arm/kernel_util.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

namespace {
// The activation numbers of the operators' "activation" argument.
enum : int { kNoop = 0, kRelu = 1, kRelux = 2, kPrelu = 3, kTanh = 4, kSigmoid = 5, kLeakyRelu = 6 };

// At most this many elements stay on the caller, and a pool task gets at
// least as many: below that a dispatch costs more than the pass it spreads
// (a squeeze-excite gate holds a hundred values).
constexpr int64_t kMinTaskElements = int64_t{1} << 14;

// body over items 0 .. items - 1 of `per_item` elements each.
template <typename F>
void split(ThreadPool* pool, int64_t items, int64_t per_item, const F& body) {
  // The limit is inclusive and counts elements, not items: 4096 blocks of 4 floats are exactly
  // 16384 and still run on the caller.
  if (items * per_item <= kMinTaskElements || pool->thread_count() < 2) {
    body(int64_t{0}, items, int64_t{1});
    return;
  }
  const int64_t threads = static_cast<int64_t>(pool->thread_count());
  // The first term is the minimum task rounded up to whole items, the second aims at about four
  // tiles per thread. For 250000 blocks of 4 on 4 threads these are 4096 and 15625, so the tile is
  // 15625 blocks.
  const int64_t tile = std::max<int64_t>((kMinTaskElements + per_item - 1) / per_item, items / (4 * threads));
  pool->compute_1d(body, 0, items, 1, tile);
}
}  // namespace

Status Activation::compute(const OpContext* context, const Tensor* input, Tensor* output) {
  // One guard serves both roles of the shared tensor. Working in place is possible because each
  // case reads a position before it writes that same position and looks at no other element.
  if (input == output) {
    Tensor::MappingGuard guard(output);
    float* data = output->mutable_data<float>();
    apply(context, input, data, data);
    return Status::SUCCESS;
  }
  RETURN_IF_ERROR(output->resize_like(input));
  // A pass-through into a distinct tensor still has to deliver the input.
  if (type_ == kNoop) return output->copy(*input);
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard output_guard(output);
  apply(context, input, input->data<float>(), output->mutable_data<float>());
  return Status::SUCCESS;
}

void Activation::apply(const OpContext* context, const Tensor* input, const float* input_data,
                       float* output_data) {
  const int32_t n = static_cast<int32_t>(input->size());
  // With n = 10 this gives 2 blocks, and the scalar loops take elements 8 and 9.
  const int32_t blocks = n / 4;
  ThreadPool* pool = thread_pool(context);
  switch (type_) {
    // Nothing is written, which is right in place; a direct caller with a separate output has to
    // copy the data itself, as compute does.
    case kNoop:
      return;
    case kRelu: {
      split(pool, blocks, 4,
          [=](int64_t start, int64_t end, int64_t step) {
            const float32x4_t zero = vdupq_n_f32(0.f);
            for (int64_t b = start; b < end; b += step) {
              vst1q_f32(output_data + 4 * b, vmaxq_f32(vld1q_f32(input_data + 4 * b), zero));
            }
          });
      for (int32_t i = 4 * blocks; i < n; ++i) {
        output_data[i] = input_data[i] > 0 ? input_data[i] : 0.f;
      }
      return;
    }
    case kRelux: {
      const float limit = limit_;
      split(pool, blocks, 4,
          [=](int64_t start, int64_t end, int64_t step) {
            const float32x4_t zero = vdupq_n_f32(0.f);
            const float32x4_t vlimit = vdupq_n_f32(limit);
            for (int64_t b = start; b < end; b += step) {
              // Clamps to 0 first and to the limit second, while the tail does the reverse; the
              // orders agree for a limit of at least 0. With limit 6, the values -1, 3 and 9
              // become 0, 3 and 6.
              const float32x4_t x = vmaxq_f32(vld1q_f32(input_data + 4 * b), zero);
              vst1q_f32(output_data + 4 * b, vminq_f32(x, vlimit));
            }
          });
      for (int32_t i = 4 * blocks; i < n; ++i) {
        const float t = input_data[i] < limit ? input_data[i] : limit;
        output_data[i] = t > 0 ? t : 0.f;
      }
      return;
    }
    case kLeakyRelu: {
      const float alpha = leakyrelu_coefficient_;
      split(pool, blocks, 4,
          [=](int64_t start, int64_t end, int64_t step) {
            const float32x4_t zero = vdupq_n_f32(0.f);
            const float32x4_t valpha = vdupq_n_f32(alpha);
            for (int64_t b = start; b < end; b += step) {
              const float32x4_t x = vld1q_f32(input_data + 4 * b);
              // Either the positive or the negative part of x is 0, so their sum with the latter
              // scaled needs no branch: at alpha 0.1, x = -2 gives 0 + 0.1 * -2 = -0.2, and x = 3
              // gives 3.
              vst1q_f32(output_data + 4 * b,
                        vfmaq_f32(vmaxq_f32(x, zero), valpha, vminq_f32(x, zero)));
            }
          });
      for (int32_t i = 4 * blocks; i < n; ++i) {
        const float x = input_data[i];
        // The fused form rounds once, like the vector lanes, so the tail matches them.
        output_data[i] = std::fma(alpha, std::min(x, 0.f), x > 0 ? x : 0.f);
      }
      return;
    }
    case kTanh:
      // Items are single elements here, so there is no tail to finish.
      split(pool, n, 1,
          [=](int64_t start, int64_t end, int64_t step) {
            for (int64_t i = start; i < end; i += step) output_data[i] = std::tanh(input_data[i]);
          });
      return;
    case kSigmoid:
      split(pool, n, 1,
          [=](int64_t start, int64_t end, int64_t step) {
            for (int64_t i = start; i < end; i += step) output_data[i] = sigmoid(input_data[i]);
          });
      return;
    // PRELU lands here too, because its per-channel slopes have no way into this signature.
    default:
      CHECK(false, "not implemented");
  }
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
