/*
 * Runs 3 x 3 depthwise convolutions by turning tensors into a DepthwiseShape and raw pointers for
 * depthwise_direct, which does the arithmetic. The public methods differ in the stride they pass
 * and in whether the epilogue is the caller's or a default one. The filter check comes first, then
 * the output is resized, and then data pointers are taken.
 */
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"

#include <cmath>
#include <string>

#include "qvdnn/ops/arm/fp32/depthwise_direct.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

// Dimension 0 is free because it is the multiplier: for 8 input channels a [2, 8, 3, 3] filter
// passes and [8, 1, 3, 3] is rejected.
Status check_depthwise_filter(const Tensor* input, const Tensor* filter) {
  if (filter->dim_size() != 4 || input->dim_size() != 4 || filter->dim(1) != input->dim(1)) {
    return Status(Status::INVALID_ARGS,
                  "depthwise filter must be [multiplier, " + std::to_string(input->dim(1)) +
                      ", kh, kw]");
  }
  return Status::SUCCESS;
}

namespace {

Status depthwise_3x3(Conv2dBase* base, const OpContext* context, const Tensor* input,
                     const Tensor* filter, Tensor* output, int stride, const Epilogue& epilogue) {
  RETURN_IF_ERROR(check_depthwise_filter(input, filter));
  std::vector<index_t> out_shape;
  std::vector<int> paddings;
  base->calc_output_shape(input->shape(), filter->shape(), &out_shape, &paddings);
  const index_t ci = input->dim(1);
  // The filter's first dimension counts outputs per input channel, so multiplier 2 on 8 channels
  // gives 16 output channels.
  out_shape[1] *= ci;
  RETURN_IF_ERROR(output->resize(out_shape));

  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  DepthwiseShape s;
  s.batch = input->dim(0);
  s.channels = ci;
  s.multiplier = out_shape[1] / ci;
  s.in_h = input->dim(2);
  s.in_w = input->dim(3);
  s.out_h = out_shape[2];
  s.out_w = out_shape[3];
  s.kh = s.kw = 3;
  s.stride_h = s.stride_w = stride;
  // The paddings are totals for both sides; an odd total leaves the extra row at the bottom, so 3
  // gives top 1.
  s.top = paddings[0] / 2;
  s.left = paddings[1] / 2;
  // The argument is const, so the residual is bound on a local copy, once the output has its
  // shape.
  Epilogue e = epilogue;
  RETURN_IF_ERROR(e.bind_residual(output));
  depthwise_direct(thread_pool(context), s, input->data<float>(), filter->data<float>(),
                   output->mutable_data<float>(), DepthwiseBorder::kFirstProduct, e);
  return Status::SUCCESS;
}

}  // namespace

Status DepthwiseConv2dK3x3S1::compute(const OpContext* context, const Tensor* input,
                                      const Tensor* filter, Tensor* output) {
  return depthwise_3x3(this, context, input, filter, output, 1, Epilogue());
}

Status DepthwiseConv2dK3x3S1::compute_with_epilogue(const OpContext* context, const Tensor* input,
                                                    const Tensor* filter, Tensor* output,
                                                    const Epilogue& epilogue) {
  return depthwise_3x3(this, context, input, filter, output, 1, epilogue);
}

Status DepthwiseConv2dK3x3S2::compute(const OpContext* context, const Tensor* input,
                                      const Tensor* filter, Tensor* output) {
  // This 2 must match the {2, 2} the constructor gives the base, since the output size comes from
  // the base and the window step from here.
  return depthwise_3x3(this, context, input, filter, output, 2, Epilogue());
}

Status DepthwiseConv2dK3x3S2::compute_with_epilogue(const OpContext* context, const Tensor* input,
                                                    const Tensor* filter, Tensor* output,
                                                    const Epilogue& epilogue) {
  return depthwise_3x3(this, context, input, filter, output, 2, epilogue);
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
