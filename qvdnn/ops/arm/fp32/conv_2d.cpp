/*
 * Provides the steps that float 2D convolution kernels on NCHW tensors share: output shape and
 * padding, padded copies of input and output, and the epilogue run over each finished plane.
 * prepare_tiled_conv resizes the output and hands back the tensors to work on, and unpad_output
 * crops a tile-rounded result into the real output. The padded tensors live in the device's
 * scratch buffer, which each preparation rewinds, so they must not be used after the next one.
 */
#include "qvdnn/ops/arm/fp32/conv_2d.h"

#include <algorithm>
#include <cstring>

#include "qvdnn/core/device.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

// Counts the bytes the buffer holds beyond the tensor's data. A tensor without a buffer counts as
// having none.
index_t tensor_slack_bytes(const Tensor* tensor) {
  const BufferInterface* buffer = tensor->buffer();
  if (buffer == nullptr) return 0;
  return buffer->size() - tensor->raw_size();
}

void Conv2dBase::calc_output_shape(const std::vector<index_t>& input_shape,
                                   const std::vector<index_t>& filter_shape,
                                   std::vector<index_t>* output_shape,
                                   std::vector<int>* paddings) const {
  output_shape->resize(4);
  paddings->resize(2);
  // Explicit paddings win over the padding type. Either way the result is one total per dimension,
  // height then width, which the callers split into a part before and a part after.
  if (paddings_.empty()) {
    calc_nchw_padding_and_output_size(input_shape.data(), filter_shape.data(), dilations_.data(),
                                      strides_.data(), static_cast<Padding>(padding_type_),
                                      output_shape->data(), paddings->data());
  } else {
    *paddings = paddings_;
    calc_nchw_output_size(input_shape.data(), filter_shape.data(), paddings_.data(),
                          dilations_.data(), strides_.data(), FLOOR, output_shape->data());
  }
}

// Finds the output rows and columns whose windows stay clear of the padding, stored as top,
// bottom, left, right with exclusive ends. Each side drops its padding divided by the stride,
// rounded up: a total padding of 3 at stride 1 and 10 outputs splits into 1 and 2 and gives the
// range 1 to 8.
void Conv2dBase::calc_valid_output_range(const std::vector<index_t>& output_shape,
                                         const std::vector<int>& paddings,
                                         std::vector<index_t>* range) const {
  range->resize(4);
  for (int d = 0; d < 2; ++d) {
    const int32_t p = paddings[d];
    const int32_t s = strides_[d];
    const int32_t o = static_cast<int32_t>(output_shape[2 + d]);
    // An odd total puts its extra row or column at the end.
    const int32_t before = p >> 1;
    const int32_t after = p - before;
    (*range)[2 * d] = before == 0 ? 0 : (before - 1) / s + 1;
    (*range)[2 * d + 1] = after == 0 ? o : o - ((after - 1) / s + 1);
  }
}

void Conv2dBase::calc_output_shape_and_pad_size(const Tensor* input, const Tensor* filter,
                                                int tile_h, int tile_w,
                                                std::vector<index_t>* output_shape,
                                                std::vector<int>* in_pad_size,
                                                std::vector<int>* out_pad_size) const {
  // Both lists run top, bottom, left, right. The output is only ever extended at the bottom and
  // right, so its other two entries stay 0.
  in_pad_size->assign(4, 0);
  out_pad_size->assign(4, 0);
  std::vector<int> paddings;
  calc_output_shape(input->shape(), filter->shape(), output_shape, &paddings);
  const int tiles[2] = {tile_h, tile_w};
  for (int d = 0; d < 2; ++d) {
    const index_t in = input->dim(2 + d);
    const index_t k = filter->dim(2 + d);
    const index_t o = (*output_shape)[2 + d];
    // Kernels write whole tiles, so 10 outputs with tiles of 4 are rounded up to 12.
    const index_t rounded = (o + tiles[d] - 1) / tiles[d] * tiles[d];
    // The input extent that the rounded output reads. For 12 outputs, a kernel of 3, stride 1 and
    // dilation 1 it is 11 + 2 + 1 = 14.
    const index_t needed = (rounded - 1) * strides_[d] + (k - 1) * dilations_[d] + 1;
    const int before = paddings[d] >> 1;
    // The maximum keeps the regular padding when the tiles need less. With 10 inputs, a total
    // padding of 2 and 14 needed, 1 goes before and 14 - 10 - 1 = 3 after.
    const index_t after = std::max<index_t>(in + paddings[d], needed) - in - before;
    (*in_pad_size)[2 * d] = before;
    (*in_pad_size)[2 * d + 1] = static_cast<int>(after);
    (*out_pad_size)[2 * d + 1] = static_cast<int>(rounded - o);
  }
}

// Resizes the output and builds padded tensors only where they are needed. A pointer left unset
// tells the caller to use the original tensor, so both should be empty on entry.
Status Conv2dBase::resize_out_and_pad_in_out(const OpContext* context, const Tensor* input,
                                             const Tensor* filter, Tensor* output, int tile_h,
                                             int tile_w,
                                             std::unique_ptr<const Tensor>* padded_input,
                                             std::unique_ptr<Tensor>* padded_output) {
  std::vector<index_t> output_shape;
  std::vector<int> in_pad, out_pad;
  calc_output_shape_and_pad_size(input, filter, tile_h, tile_w, &output_shape, &in_pad, &out_pad);
  RETURN_IF_ERROR(output->resize(output_shape));

  const index_t n = input->dim(0), c = input->dim(1), h = input->dim(2), w = input->dim(3);
  const index_t hp = h + in_pad[0] + in_pad[1];
  const index_t wp = w + in_pad[2] + in_pad[3];
  const index_t o = output_shape[1], oh = output_shape[2], ow = output_shape[3];
  const index_t hop = oh + out_pad[1];
  const index_t wop = ow + out_pad[3];
  // An input without spare bytes past its data is copied, so that the
  // kernels' row loads never leave the caller's buffer.
  const bool pad_in =
      hp != h || wp != w || tensor_slack_bytes(input) < kConvReadSlack;
  const bool pad_out = hop != oh || wop != ow;
  // The copy reserves the read slack behind its data as well, so row loads running past the last
  // value stay inside the scratch buffer.
  const index_t in_bytes =
      pad_in ? align64(static_cast<index_t>(sizeof(float)) * n * c * hp * wp + kConvReadSlack)
             : 64;
  const index_t out_bytes =
      pad_out ? align64(static_cast<index_t>(sizeof(float)) * n * o * hop * wop) : 0;

  ScratchBuffer* scratch = context->device()->scratch_buffer();
  // Gives up the slices of the previous preparation, then sizes the buffer for both new ones
  // before either is taken.
  scratch->rewind();
  RETURN_IF_ERROR(scratch->grow_size(in_bytes + out_bytes));
  if (pad_in) {
    auto padded = std::make_unique<Tensor>(scratch->scratch(in_bytes), DT_FLOAT);
    RETURN_IF_ERROR(padded->resize({n, c, hp, wp}));
    pad_input(thread_pool(context), *input, in_pad[0], in_pad[2], padded.get());
    *padded_input = std::move(padded);
  }
  // Unlike the padded input, this tensor is not filled here and holds whatever the scratch memory
  // held.
  if (pad_out) {
    auto padded = std::make_unique<Tensor>(scratch->scratch(out_bytes), DT_FLOAT);
    RETURN_IF_ERROR(padded->resize({n, o, hop, wop}));
    *padded_output = std::move(padded);
  }
  return Status::SUCCESS;
}

void Conv2dBase::pad_input(ThreadPool* pool, const Tensor& src, int pad_top, int pad_left, Tensor* dst) {
  if (&src == dst) return;
  const index_t batch = src.dim(0), channels = src.dim(1), h = src.dim(2), w = src.dim(3);
  const index_t hp = dst->dim(2), wp = dst->dim(3);
  const float* in = src.data<float>();
  float* out = dst->mutable_data<float>();
  const index_t pad_right = wp - w - pad_left;
  // Row by row of the padded planes, each row on its own: a network's first
  // layer pads its whole input, which one thread would copy alone. Split
  // over rows first from 8 rows per thread (see ThreadPool::compute_rows).
  const index_t planes = batch * channels;
  // Handles padded rows y0 to y1 of planes p0 to p1, ends excluded. Each row is written in full,
  // zeros included, so the ranges are independent and the target needs no clearing first.
  auto rows = [=](int64_t y0, int64_t y1, int64_t p0, int64_t p1) {
    for (int64_t plane = p0; plane < p1; ++plane) {
      for (int64_t r = y0; r < y1; ++r) {
        // Maps a padded row to its source row. With pad_top 1, h 4 and hp 6, row 0 gives -1 and
        // row 5 gives 4, both filled with zeros, while rows 1 to 4 copy source rows 0 to 3.
        const index_t y = r - pad_top;
        float* row = out + (plane * hp + r) * wp;
        if (y < 0 || y >= h) {
          std::fill_n(row, wp, 0.f);
          continue;
        }
        std::fill_n(row, pad_left, 0.f);
        std::memcpy(row + pad_left, in + (plane * h + y) * w, static_cast<size_t>(w) * sizeof(float));
        std::fill_n(row + pad_left + w, pad_right, 0.f);
      }
    }
  };
  constexpr index_t kMinSplitFloats = index_t{1} << 16;
  // Up to 65536 floats stay on the caller: one padded plane of 226 x 226 has 51076, while three
  // have 153228 and are split.
  if (pool == nullptr || planes * hp * wp <= kMinSplitFloats) {
    rows(0, hp, 0, planes);
    return;
  }
  pool->compute_rows(rows, hp, planes, kFirstLayerRowsPerThread);
}

// Copies the top left corner of each plane, which suffices because tile rounding adds rows and
// columns only at the bottom and right.
void Conv2dBase::unpad_output(const Tensor& src, Tensor* dst) {
  if (&src == dst) return;
  const index_t planes = dst->dim(0) * dst->dim(1);
  const index_t oh = dst->dim(2), ow = dst->dim(3);
  const index_t hop = src.dim(2), wop = src.dim(3);
  const float* in = src.data<float>();
  float* out = dst->mutable_data<float>();
  for (index_t p = 0; p < planes; ++p) {
    for (index_t y = 0; y < oh; ++y) {
      // Source and target have different row lengths. Cropping 12 x 12 to 10 x 10, row 2 of plane
      // 1 moves from (12 + 2) * 12 = 168 to (10 + 2) * 10 = 120.
      std::memcpy(out + (p * oh + y) * ow, in + (p * hop + y) * wop,
                  static_cast<size_t>(ow) * sizeof(float));
    }
  }
}

Status Conv2dBase::compute_with_epilogue(const OpContext* context, const Tensor* input,
                                         const Tensor* filter, Tensor* output,
                                         const Epilogue& epilogue) {
  RETURN_IF_ERROR(compute(context, input, filter, output));
  // The epilogue arrives const, so the residual is bound on a local copy, and only after compute
  // has given the output its shape.
  Epilogue e = epilogue;
  RETURN_IF_ERROR(e.bind_residual(output));
  apply_epilogue(context, output, e);
  return Status::SUCCESS;
}

void apply_epilogue(const OpContext* context, Tensor* output, const Epilogue& epilogue) {
  // Returning early also spares the mapping.
  if (epilogue.empty()) return;
  Tensor::MappingGuard guard(output);
  float* out = output->mutable_data<float>();
  const index_t channels = output->dim(1);
  const index_t plane = output->dim(2) * output->dim(3);
  const index_t planes = output->dim(0) * channels;
  thread_pool(context)->compute_1d(
      [=, &epilogue](int64_t start, int64_t end, int64_t step) {
        // Planes are numbered across batches, and the remainder recovers the channel: with 4
        // channels, plane 7 is channel 3 of batch 1.
        for (int64_t p = start; p < end; p += step)
          epilogue.apply(out + p * plane, plane, static_cast<int>(p % channels));
      },
      0, planes, 1);
}

Status prepare_tiled_conv(Conv2dBase* base, const OpContext* context, const Tensor* input,
                          const Tensor* filter, Tensor* output, int tile_h, int tile_w,
                          ConvWorkTensors* work, bool clear_output) {
  RETURN_IF_ERROR(base->resize_out_and_pad_in_out(context, input, filter, output, tile_h, tile_w,
                                                  &work->padded_input, &work->padded_output));
  // Both pointers are borrowed, either from the tensors that work owns or from the caller's, so
  // they hold only while those live.
  work->in = work->padded_input ? work->padded_input.get() : input;
  work->out = work->padded_output ? work->padded_output.get() : output;
  // Clears the tensor the kernel will write, including the extra tile rows and columns when it is
  // padded. A kernel that adds into its output needs this, as neither resizing nor scratch memory
  // supplies zeros here.
  if (clear_output) work->out->clear();
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
