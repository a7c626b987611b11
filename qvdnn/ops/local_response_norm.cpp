/*
 * Scales each value by a power of the energy around it: the squares at the same position in
 * neighbouring channels of the same batch item are summed, multiplied by alpha and offset by the
 * bias. The run bounds the work by the channel window before it resizes the output. The thread
 * pool then splits batch items and channels, and each pair writes its own plane of the output, so
 * tasks share only what they read.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class LocalResponseNormOp : public Operator {
 public:
  explicit LocalResponseNormOp(OpBuildContext* context)
      : Operator(context),
        depth_radius_(get_arg<int>("depth_radius", 5)),
        bias_(get_arg<float>("bias", 1.0f)),
        alpha_(get_arg<float>("alpha", 1.0f)),
        beta_(get_arg<float>("beta", 0.5f)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The shape, the type and the radius are the model's.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    if (input->dim_size() != 4) {
      return invalid("input must be 4-dimensional. " + std::to_string(input->dim_size()));
    }
    // Each value sums the squares of up to 2 * radius + 1 channels: a radius
    // far beyond real networks' (2 to 5) over many channels is too much work.
    const index_t window = std::min<index_t>(2 * static_cast<index_t>(depth_radius_) + 1, input->dim(1));
    // The window is cut to the channel count, so radius 5 costs 11 taps over 64 channels but 8
    // over 8. A negative radius counts as no work.
    const double taps = static_cast<double>(input->size()) * static_cast<double>(std::max<index_t>(window, 0));
    RETURN_IF_ERROR(check_work(operator_def_->name, taps, static_cast<double>(input->size()),
                               kMaxTapsPerElement,
                               "a depth radius of " + std::to_string(depth_radius_) + " over " +
                                   std::to_string(input->dim(1)) + " channels"));
    RETURN_IF_ERROR(output->resize_like(input));
    // This follows the resize, so an empty input still gives an output of its shape.
    if (input->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    const index_t channels = input->dim(1);
    const index_t plane = input->dim(2) * input->dim(3);
    // Local copies let the lambda capture plain values and not the operator.
    const int radius = depth_radius_;
    const float bias = bias_, alpha = alpha_, beta = beta_;
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    pool->compute_2d(
        [=](int64_t b0, int64_t b1, int64_t bs, int64_t c0, int64_t c1, int64_t cs) {
          for (int64_t b = b0; b < b1; b += bs)
            for (int64_t c = c0; c < c1; c += cs) {
              // The window is clipped at the first and last channel: with 8 channels and radius 2,
              // channel 0 sums 0 to 2 and channel 7 sums 5 to 7.
              const index_t begin = std::max<index_t>(c - radius, 0);
              const index_t end = std::min<index_t>(c + radius, channels - 1);
              const float* batch_in = in + b * channels * plane;
              for (index_t p = 0; p < plane; ++p) {
                float s = 0;
                for (index_t j = begin; j <= end; ++j) {
                  const float v = batch_in[j * plane + p];
                  s = std::fma(v, v, s);
                }
                const index_t at = (b * channels + c) * plane + p;
                // alpha applies to the plain sum, not to its mean over the window. With bias 1,
                // alpha 1, beta 0.5 and s = 3 the value is multiplied by 4^-0.5 = 0.5.
                out[at] = in[at] * std::pow(bias + alpha * s, -beta);
              }
            }
        },
        0, input->dim(0), 1, 0, channels, 1);
    return Status::SUCCESS;
  }

 private:
  // Work allowed per input value.
  static constexpr double kMaxTapsPerElement = 255;

  int depth_radius_;
  float bias_;
  float alpha_;
  float beta_;
};

void register_local_response_norm(OpRegistry* op_registry) {
  op_registry->register_op("LocalResponseNorm", CPU, DT_FLOAT, make_op_creator<LocalResponseNormOp>());
}

}  // namespace ops
}  // namespace qvd
