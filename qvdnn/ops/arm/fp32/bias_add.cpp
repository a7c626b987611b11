/*
 * Adds one bias value per channel to that channel's whole plane in an NCHW float tensor. compute
 * sorts out the cases of in-place work, a distinct output and an absent bias, which passes the
 * input on unchanged; add_bias maps the tensors and spreads the sums over batches and channels.
 */
#include "qvdnn/ops/arm/fp32/bias_add.h"

#include "qvdnn/ops/arm/kernel_util.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

Status BiasAdd::compute(const OpContext* context, const Tensor* input, const Tensor* bias,
                        Tensor* output) {
  if (input == output) {
    if (bias != nullptr) add_bias(context, input, bias, output);
    return Status::SUCCESS;
  }
  // Has to come before add_bias, which takes the plane size from the output.
  RETURN_IF_ERROR(output->resize_like(input));
  if (bias != nullptr) {
    add_bias(context, input, bias, output);
    return Status::SUCCESS;
  }
  return output->copy(*input);
}

void BiasAdd::add_bias(const OpContext* context, const Tensor* input, const Tensor* bias,
                       Tensor* output) {
  // One guard per distinct tensor: mapping a buffer twice is an error.
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard bias_guard(bias);
  Tensor::MappingGuard output_guard(input == output ? nullptr : output);
  const float* in = input->data<float>();
  const float* b = bias->data<float>();
  float* out = output->mutable_data<float>();
  const index_t batch = input->dim(0), channels = input->dim(1);
  const index_t plane = output->dim(2) * output->dim(3);
  thread_pool(context)->compute_2d(
      [=](int64_t start0, int64_t end0, int64_t step0, int64_t start1, int64_t end1,
          int64_t step1) {
        for (int64_t n = start0; n < end0; n += step0) {
          for (int64_t c = start1; c < end1; c += step1) {
            // With 4 channels and planes of 6 values, batch 1 and channel 2 start at (1 * 4 + 2) *
            // 6 = 36.
            const index_t offset = (n * channels + c) * plane;
            const float* src = in + offset;
            float* dst = out + offset;
            // Read for each channel, so the bias must hold at least as many values as the input
            // has channels.
            const float value = b[c];
            const float32x4_t vb = vdupq_n_f32(value);
            index_t i = 0;
            // A plane of 7 values gets one vector pass over 0 to 3 and leaves 4 to 6 to the scalar
            // loop.
            for (; i + 3 < plane; i += 4) vst1q_f32(dst + i, vaddq_f32(vld1q_f32(src + i), vb));
            for (; i < plane; ++i) dst[i] = src[i] + value;
          }
        }
      },
      0, batch, 1, 0, channels, 1);
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
