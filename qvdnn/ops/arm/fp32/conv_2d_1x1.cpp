/*
 * Computes a 1 x 1 convolution as a matrix product, the o x c filter times the c x plane matrix of
 * an image. The plain and epilogue entry points both end in compute_scaled, which sizes the
 * output, copies the input into scratch only if paddings enlarge it, and passes the planes to
 * gemm_. The packed filter stays in gemm_ from one call to the next, so it is state that
 * successive calls share.
 */
#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"

#include <algorithm>
#include <memory>

#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

Status Conv2dK1x1::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                           Tensor* output) {
  return compute_with_epilogue(context, input, filter, output, Epilogue());
}

Status Conv2dK1x1::compute_with_epilogue(const OpContext* context, const Tensor* input,
                                         const Tensor* filter, Tensor* output,
                                         const Epilogue& epilogue) {
  return compute_scaled(context, input, nullptr, filter, output, epilogue);
}

Status Conv2dK1x1::compute_scaled(const OpContext* context, const Tensor* input, const float* input_scale,
                                  const Tensor* filter, Tensor* output, const Epilogue& epilogue,
                                  const float* input_addend) {
  const index_t n = input->dim(0), c = input->dim(1), h = input->dim(2), w = input->dim(3);
  std::vector<index_t> output_shape;
  std::vector<int> in_pad, out_pad;
  calc_output_shape_and_pad_size(input, filter, 1, 1, &output_shape, &in_pad, &out_pad);
  RETURN_IF_ERROR(output->resize(output_shape));

  const index_t o = output->dim(1), oh = output->dim(2), ow = output->dim(3);
  const index_t hp = h + in_pad[0] + in_pad[1];
  const index_t wp = w + in_pad[2] + in_pad[3];
  // Explicit paddings are the only copy: the product reads the planes in place.
  std::unique_ptr<Tensor> padded;
  const Tensor* in = input;
  // The padded copy lives in the device's scratch buffer, so it lasts only until that buffer is
  // rewound and reused.
  if (hp != h || wp != w) {
    ScratchBuffer* scratch = context->device()->scratch_buffer();
    scratch->rewind();
    const index_t in_bytes = align64(static_cast<index_t>(sizeof(float)) * n * c * hp * wp);
    RETURN_IF_ERROR(scratch->grow_size(in_bytes));
    padded = std::make_unique<Tensor>(scratch->scratch(in_bytes), DT_FLOAT);
    RETURN_IF_ERROR(padded->resize({n, c, hp, wp}));
    {
      Tensor::MappingGuard input_guard(input);
      pad_input(thread_pool(context), *input, in_pad[0], in_pad[2], padded.get());
    }
    in = padded.get();
  }
  Tensor::MappingGuard in_guard(in);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard out_guard(output);
  const float* weights = filter->data<float>();
  // The filter is packed on the first run and again only when the operator
  // is handed other filter data (a filter computed by the net).
  if (!filter->is_weight() || !gemm_.packed_from(weights, o, c)) gemm_.pack(weights, o, c);
  // One plane length serves input and output, because a 1 x 1 filter at stride 1 keeps the padded
  // height and width: 5 x 5 with a border of 1 gives 7 x 7 on both sides, 49 floats.
  const index_t plane = oh * ow;
  // The caller's epilogue is const, so the residual is bound on a copy, after the output has its
  // final shape.
  Epilogue e = epilogue;
  RETURN_IF_ERROR(e.bind_residual(output));
  gemm_.run(thread_pool(context), in->data<float>(), plane, c * plane, plane, output->mutable_data<float>(), plane,
            o * plane, n, e, input_scale, input_addend);
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
