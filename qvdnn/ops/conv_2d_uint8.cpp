/*
 * Turns quantised convolution into one matrix product: filter rows, one per output channel, times
 * columns holding the input window of each output pixel. `run` checks types and shapes, sizes the
 * output, prepares an int32 bias, and has `im2col` lay the windows out in scratch memory unless
 * the input already has that layout. gemmlowp then multiplies, adds the bias, rescales and
 * saturates in a single pipeline that writes the output directly. The scratch contents must stay
 * untouched until that product is done.
 */
#include "qvdnn/ops/conv_2d_uint8.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qvdnn/core/quantize.h"
#include "qvdnn/core/runtime/cpu/gemmlowp_context.h"
#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/common/quantized_bias.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// One im2col row per output pixel: filter rows, then columns, then input
// channels; taps outside the input hold the input zero point.
void im2col(ThreadPool* pool, const uint8_t* input, const index_t* in_shape, index_t filter_h,
            index_t filter_w, int stride_h, int stride_w, uint8_t zero_point, const int* paddings,
            const index_t* out_shape, index_t depth, uint8_t* im2col_data) {
  // The paddings are totals for both sides, and an odd one puts the extra pixel at the bottom or
  // right: a total of 3 gives 1 on top and 2 below.
  const index_t pad_top = paddings[0] / 2, pad_left = paddings[1] / 2;
  const index_t in_h = in_shape[1], in_w = in_shape[2], in_c = in_shape[3];
  const index_t out_h = out_shape[1], out_w = out_shape[2];
  pool->compute_3d(
      [=](int64_t b0, int64_t b1, int64_t bs, int64_t h0, int64_t h1, int64_t hs, int64_t w0,
          int64_t w1, int64_t ws) {
        for (int64_t b = b0; b < b1; b += bs) {
          for (int64_t oh = h0; oh < h1; oh += hs) {
            for (int64_t ow = w0; ow < w1; ow += ws) {
              // Each output pixel has its own row of depth bytes, so tasks on different pixels
              // never write the same memory and need no locking.
              uint8_t* row = im2col_data + ((b * out_h + oh) * out_w + ow) * depth;
              const index_t ih0 = oh * stride_h - pad_top, iw0 = ow * stride_w - pad_left;
              // Splits a filter row into taps left of the input, inside it and right of it. With
              // width 5, filter 3 and pad_left 1 at stride 1, pixel 0 starts at -1 and gets left
              // 1, right 0; pixel 4 starts at 3 and gets left 0, right 1. Both copy two taps.
              const index_t left = std::clamp<index_t>(-iw0, 0, filter_w);
              // The upper limit filter_w - left keeps the three parts adding up to filter_w, so
              // the inside part cannot go negative.
              const index_t right = std::clamp<index_t>(iw0 + filter_w - in_w, 0, filter_w - left);
              const index_t inside = (filter_w - left - right) * in_c;
              for (index_t kh = 0; kh < filter_h; ++kh) {
                uint8_t* dst = row + kh * filter_w * in_c;
                const index_t ih = ih0 + kh;
                if (ih < 0 || ih >= in_h) {
                  // The product subtracts the input zero point from every entry, so these taps
                  // count as real zeros. Filling with byte 0 would add a false signal whenever the
                  // zero point is not 0.
                  std::memset(dst, zero_point, static_cast<size_t>(filter_w * in_c));
                  continue;
                }
                std::memset(dst, zero_point, static_cast<size_t>(left * in_c));
                // iw0 + left is the first column inside the input, so the source never starts
                // before the image row.
                std::memcpy(dst + left * in_c, input + ((b * in_h + ih) * in_w + iw0 + left) * in_c,
                            static_cast<size_t>(inside));
                std::memset(dst + left * in_c + inside, zero_point, static_cast<size_t>(right * in_c));
              }
            }
          }
        }
      },
      0, out_shape[0], 1, 0, out_h, 1, 0, out_w, 1, 0, 0, 0, -1);
}

}  // namespace

Conv2DOp<uint8_t>::Conv2DOp(OpBuildContext* context)
    : ConvPool2dBase(context),
      activation_(string_to_activation_type(get_arg<std::string>("activation", "NOOP"))),
      relux_max_limit_(get_arg<float>("max_limit", 0.0f)),
      leakyrelu_coefficient_(get_arg<float>("leakyrelu_coefficient", 0.0f)) {}

Status Conv2DOp<uint8_t>::run(OpContext* context) {
  const Tensor* input = this->input(0);
  const Tensor* filter = this->input(1);
  const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
  Tensor* output = this->outputs_[0];
  const std::string& name = operator_def_->name;
  RETURN_IF_ERROR(check_element_size(name, {input, filter, output}, 1));
  RETURN_IF_ERROR(check_element_size(name, {bias}, 4));
  RETURN_IF_ERROR(check_window_args(name, strides_, dilations_, paddings_));
  CHECK(dilations_[0] == 1 && dilations_[1] == 1,
        "Quantization convolution does not support dilation > 1 yet.");
  GemmlowpContext* gemm_context = context->device()->cpu_runtime()->get_gemmlowp_context();
  CHECK_NOTNULL(gemm_context);
  RETURN_IF_ERROR(check_rank(name, input, "input", 4));
  RETURN_IF_ERROR(check_rank(name, filter, "filter", 4));
  RETURN_IF_ERROR(check_requantize_scales(name, filter, input, output));

  std::vector<index_t> output_shape(4);
  std::vector<int> paddings(2);
  // Without explicit paddings they are derived from the padding type together with the output
  // size. Given ones are used as they are, and the size is rounded down.
  if (paddings_.empty()) {
    calc_padding_and_output_size(input->shape().data(), NHWC, filter->shape().data(), OHWI,
                                 dilations_.data(), strides_.data(), padding_type_,
                                 output_shape.data(), paddings.data());
  } else {
    paddings = paddings_;
    calc_output_size(input->shape().data(), NHWC, filter->shape().data(), OHWI, paddings_.data(),
                     dilations_.data(), strides_.data(), FLOOR, output_shape.data());
  }
  // Comes before the resize, so a refused shape never reaches the output tensor.
  RETURN_IF_ERROR(check_window_output(name, output_shape));
  RETURN_IF_ERROR(output->resize(output_shape));

  const index_t batch = output->dim(0), height = output->dim(1), width = output->dim(2),
                channels = output->dim(3);
  const index_t input_batch = input->dim(0), input_channels = input->dim(3);
  const index_t filter_h = filter->dim(1), filter_w = filter->dim(2);
  const int stride_h = strides_[0], stride_w = strides_[1];
  VLOG(2) << "input scale/zero: " << input->scale() << ", " << input->zero_point();
  VLOG(2) << "filter scale/zero: " << filter->scale() << ", " << filter->zero_point();
  if (bias != nullptr) VLOG(2) << "bias scale/zero: " << bias->scale() << ", " << bias->zero_point();
  VLOG(2) << "output scale/zero: " << output->scale() << ", " << output->zero_point();
  CHECK(filter->dim(0) == channels, filter->dim(0), " != ", channels);
  CHECK(batch == input_batch, "get_input/get_output batch size mismatch");
  // The filter is the model's: input channels other than the input's fail
  // the run.
  if (filter->dim(3) != input_channels) {
    return invalid("filter input channels " + std::to_string(filter->dim(3)) +
                   " != " + std::to_string(input_channels));
  }
  // The bias stage reads one value per output channel, so a shorter bias would be read past its
  // end. A longer one is accepted.
  if (bias != nullptr && bias->size() < channels) {
    return invalid("bias holds " + std::to_string(bias->size()) + " values for " +
                   std::to_string(channels) + " output channels");
  }

  Tensor::MappingGuard input_guard(input), filter_guard(filter), output_guard(output);
  std::unique_ptr<Tensor::MappingGuard> bias_guard;
  if (bias != nullptr) bias_guard = std::make_unique<Tensor::MappingGuard>(bias);
  // The result is used below without a null test, with or without a bias tensor. The member vector
  // is handed over as storage that outlives the product.
  const int32_t* bias_data =
      prepare_quantized_bias(bias, channels, &quantized_bias_, input->scale(), filter->scale());

  // A 3 x 3 filter over 16 channels gives a depth of 144. One 112 x 112 output then has 12544
  // columns, so im2col fills 1806336 bytes.
  const index_t depth = filter_h * filter_w * input_channels;
  const index_t columns = batch * height * width;
  const uint8_t* rhs_data = input->data<uint8_t>();
  // The input is its own im2col matrix only when every pixel maps to one
  // unpadded input pixel.
  const bool direct = filter_h == 1 && filter_w == 1 && stride_h == 1 && stride_w == 1 &&
                      paddings[0] == 0 && paddings[1] == 0;
  if (!direct) {
    ScratchBuffer* scratch = context->device()->scratch_buffer();
    // Rewinding and growing come before the slice is taken, so that the whole matrix fits in it.
    scratch->rewind();
    RETURN_IF_ERROR(scratch->grow_size(depth * columns));
    Tensor im2col_tensor(scratch->scratch(depth * columns), DT_UINT8);
    Tensor::MappingGuard im2col_guard(&im2col_tensor);
    uint8_t* im2col_data = im2col_tensor.mutable_data<uint8_t>();
    im2col(context->device()->cpu_runtime()->thread_pool(), input->data<uint8_t>(),
           input->shape().data(), filter_h, filter_w, stride_h, stride_w,
           static_cast<uint8_t>(input->zero_point()), paddings.data(), output_shape.data(), depth,
           im2col_data);
    // The pointer is used after the wrapping tensor goes out of scope. The bytes belong to the
    // scratch buffer, which must not be rewound before the product ends.
    rhs_data = im2col_data;
  }

  int32_t multiplier = 0, right_shift = 0;
  // The real factor is filter scale * input scale / output scale, in integer form. With 0.5, 0.02
  // and 0.04 it is 0.25, so an accumulator of 400 becomes 100 before the output zero point is
  // added.
  make_fixed_point_multiplier(filter->scale(), input->scale(), output->scale(), &multiplier,
                              &right_shift);
  // An OHWI filter in row-major order is already one row of height, width and channel taps per
  // output channel. im2col uses the same tap order, so entries pair up without repacking.
  gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor> lhs(
      filter->data<uint8_t>(), static_cast<int>(channels), static_cast<int>(depth),
      static_cast<int>(depth));
  gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::ColMajor> rhs(
      rhs_data, static_cast<int>(depth), static_cast<int>(columns), static_cast<int>(depth));
  // Column-major with one column per pixel puts a pixel's channels side by side, which is the
  // output's NHWC layout.
  gemmlowp::MatrixMap<uint8_t, gemmlowp::MapOrder::ColMajor> result(
      output->mutable_data<uint8_t>(), static_cast<int>(channels), static_cast<int>(columns),
      static_cast<int>(channels));
  using ColVector = gemmlowp::VectorMap<const int32_t, gemmlowp::VectorShape::Col>;
  gemmlowp::OutputStageBiasAddition<ColVector> bias_stage;
  bias_stage.bias_vector = ColVector(bias_data, static_cast<int>(channels));
  // The exponent form equals the right-shift stage for shifts >= 0 and
  // also takes multipliers of 1 and more.
  gemmlowp::OutputStageScaleInt32ByFixedPointAndExponent scale_stage;
  scale_stage.result_fixedpoint_multiplier = multiplier;
  // gemmlowp's exponent is positive for left shifts, hence the sign change: a right shift of 3
  // becomes -3.
  scale_stage.result_exponent = -right_shift;
  scale_stage.result_offset_after_shift = output->zero_point();
  gemmlowp::OutputStageSaturatingCastToUint8 cast_stage;
  // The stages run in tuple order. The bias is added to raw int32 sums, so it must come before
  // scaling, and the cast to 0..255 must come last.
  const auto pipeline = std::make_tuple(bias_stage, scale_stage, cast_stage);
  // gemmlowp adds the offsets to the entries, so the zero points go in negated: filter byte 130
  // with zero point 128 counts as 2. The bit depth parameters assume filter bytes of 1 to 255,
  // never 0.
  gemmlowp::GemmWithOutputPipeline<uint8_t, uint8_t, gemmlowp::L8R8WithLhsNonzeroBitDepthParams>(
      gemm_context, lhs, rhs, &result, -filter->zero_point(), -input->zero_point(), pipeline);
  return Status::SUCCESS;
}

void add_uint8_conv_2d(OpRegistry* op_registry) {
  op_registry->register_op("Conv2D", DeviceType::CPU, DT_UINT8, make_op_creator<Conv2DOp<uint8_t>>());
}

}  // namespace ops
}  // namespace qvd
