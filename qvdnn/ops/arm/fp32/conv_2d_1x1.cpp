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
  const index_t n = input->dim(0), c = input->dim(1), h = input->dim(2), w = input->dim(3);
  std::vector<index_t> output_shape;
  std::vector<int> in_pad, out_pad;
  calc_output_shape_and_pad_size(input, filter, 1, 1, &output_shape, &in_pad, &out_pad);
  RETURN_IF_ERROR(output->resize(output_shape));

  const index_t o = output->dim(1), oh = output->dim(2), ow = output->dim(3);
  const index_t hp = h + in_pad[0] + in_pad[1];
  const index_t wp = w + in_pad[2] + in_pad[3];
  const bool pad_in = hp != h || wp != w;
  const index_t in_bytes = pad_in ? align64(static_cast<index_t>(sizeof(float)) * n * c * hp * wp) : 0;
  const index_t reserve =
      std::max(align64(4 * o * c) + align64(4 * hp * wp * c) + align64(4 * hp * wp * o),
               Gemm::packing_size(o, c, oh * ow));
  ScratchBuffer* scratch = context->device()->scratch_buffer();
  scratch->rewind();
  RETURN_IF_ERROR(scratch->grow_size(in_bytes + reserve));

  std::unique_ptr<Tensor> padded;
  const Tensor* in = input;
  if (pad_in) {
    padded = std::make_unique<Tensor>(scratch->scratch(in_bytes), DT_FLOAT);
    RETURN_IF_ERROR(padded->resize({n, c, hp, wp}));
    {
      Tensor::MappingGuard input_guard(input);
      pad_input(*input, in_pad[0], in_pad[2], padded.get());
    }
    in = padded.get();
  }
  return gemm_.compute(context, filter, in, n, o, c, c, oh * ow, false, false, false, false, true,
                       output);
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
