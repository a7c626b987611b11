/*
 * Lays the input's patches out as a matrix with one row per window tap and one column per output
 * position, then multiplies it by the packed filter. The size test comes first, so the general
 * kernel can take over before anything is resized. The patch matrix lives in the device's scratch
 * buffer for one run, while the packed filter stays in gemm_ from run to run.
 */
#include "qvdnn/ops/arm/fp32/conv_2d_patches.h"

#include <algorithm>
#include <cstring>

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

Status Conv2dPatches::compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                              Tensor* output) {
  return compute_with_epilogue(context, input, filter, output, Epilogue());
}

Status Conv2dPatches::compute_with_epilogue(const OpContext* context, const Tensor* input,
                                            const Tensor* filter, Tensor* output,
                                            const Epilogue& epilogue) {
  std::vector<index_t> out_shape;
  std::vector<int> paddings;
  calc_output_shape(input->shape(), filter->shape(), &out_shape, &paddings);
  const index_t n = input->dim(0), c = input->dim(1), h = input->dim(2), w = input->dim(3);
  const index_t o = out_shape[1], oh = out_shape[2], ow = out_shape[3];
  const index_t kh = filter->dim(2), kw = filter->dim(3);
  const index_t depth = c * kh * kw, plane = oh * ow;
  // Counts the patches of the whole batch: one image with depth 3 * 5 * 5 = 75 and a 112 x 112
  // output takes 4 * 75 * 12544 = 3763200 bytes, well under the limit of 33554432.
  if (static_cast<index_t>(sizeof(float)) * n * depth * plane > kMaxPatchBytes)
    return general_.compute_with_epilogue(context, input, filter, output, epilogue);
  RETURN_IF_ERROR(output->resize(out_shape));
  const int sh = strides_[0], sw = strides_[1], dh = dilations_[0], dw = dilations_[1];
  // The paddings are totals for both sides; an odd one puts the smaller half first, so 3 gives 1
  // row on top.
  const index_t top = paddings[0] >> 1, left = paddings[1] >> 1;

  ScratchBuffer* scratch = context->device()->scratch_buffer();
  scratch->rewind();
  const index_t bytes = align64(static_cast<index_t>(sizeof(float)) * n * depth * plane);
  RETURN_IF_ERROR(scratch->grow_size(bytes));
  Tensor patches(scratch->scratch(bytes), DT_FLOAT);
  RETURN_IF_ERROR(patches.resize({n, depth, oh, ow}));

  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard output_guard(output);
  Tensor::MappingGuard patches_guard(&patches);
  const float* in = input->data<float>();
  float* rows = patches.mutable_data<float>();
  // Row (image, channel, window row r, window column s) holds the input under
  // that tap for every output position, 0 on the border.
  thread_pool(context)->compute_1d(
      [=](int64_t start, int64_t end, int64_t step) {
        for (int64_t row = start; row < end; row += step) {
          // Splits row into its digits, the window column running fastest. With c = 3 and a 2 x 2
          // window, row 17 is image 1, channel 1, r = 0, s = 1.
          const index_t s = row % kw, r = (row / kw) % kh, ch = (row / (kw * kh)) % c, b = row / depth;
          const float* src = in + (b * c + ch) * h * w;
          float* dst = rows + row * plane;
          for (index_t y = 0; y < oh; ++y) {
            const index_t iy = y * sh + r * dh - top;
            float* line = dst + y * ow;
            if (iy < 0 || iy >= h) {
              // The zeros must be written, since scratch memory can hold values of earlier work.
              std::fill_n(line, ow, 0.f);
              continue;
            }
            const float* src_row = src + iy * w;
            for (index_t x = 0; x < ow; ++x) {
              const index_t ix = x * sw + s * dw - left;
              line[x] = ix >= 0 && ix < w ? src_row[ix] : 0.f;
            }
          }
        }
      },
      0, n * depth, 1);
  const float* weights = filter->data<float>();
  // The filter is packed on the first run and again only when the operator
  // is handed other filter data (a filter computed by the net).
  if (!filter->is_weight() || !gemm_.packed_from(weights, o, depth)) gemm_.pack(weights, o, depth);
  // A local copy, because bind_residual is called on it and the caller's epilogue is const.
  Epilogue e = epilogue;
  RETURN_IF_ERROR(e.bind_residual(output));
  gemm_.run(thread_pool(context), rows, plane, depth * plane, plane, output->mutable_data<float>(), plane, o * plane, n,
            e);
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
