/*
 * Scalar float kernels for activation, bias addition, convolution and transposed convolution over
 * NCHW tensors. Each one settles the output's shape first, then creates the map guards, then takes
 * raw pointers and loops. The two convolutions get their shapes and total paddings from the shared
 * size helpers and give the top and left sides half of each total. They check few arguments
 * themselves, so the operator must have validated strides, ranks and channel counts beforehand.
 */
#include "qvdnn/ops/common/fallback_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/ops/common/map_guards.h"

namespace qvd {
namespace ops {
namespace fallback {

// Input and output may be the same tensor: the resize is then skipped, and each element is read
// before its own slot is written.
Status Activation::compute(const OpContext*, const Tensor* input, Tensor* output) {
  if (output != input) RETURN_IF_ERROR(output->resize_like(input));
  if (type_ == NOOP) return Status::SUCCESS;
  TensorMapGuards guards({input, output});
  const float* in = input->data<float>();
  float* out = output->mutable_data<float>();
  const index_t n = input->size();
  for (index_t i = 0; i < n; ++i) {
    const float x = in[i];
    switch (type_) {
      case RELU:
        out[i] = x > 0 ? x : 0;
        break;
      case RELUX: {
        // Caps from above first, then from below: with a limit of 6, 8 becomes 6 and -1 becomes 0.
        const float t = x < limit_ ? x : limit_;
        out[i] = t > 0 ? t : 0;
        break;
      }
      case TANH:
        out[i] = std::tanh(x);
        break;
      case SIGMOID:
        out[i] = 1.f / (std::exp(-x) + 1.f);
        break;
      case LEAKYRELU:
        // One of the two terms is zero for any ordinary x, so a single expression covers both
        // sides: with coefficient 0.1, -2 gives -0.2 and 3 gives 3.
        out[i] = std::fma(leakyrelu_coefficient_, std::min(x, 0.f), x > 0 ? x : 0);
        break;
      default:
        CHECK(false, "not implemented");
    }
  }
  return Status::SUCCESS;
}

Status BiasAdd::compute(const OpContext*, const Tensor* input, const Tensor* bias, Tensor* output) {
  if (input != output) {
    RETURN_IF_ERROR(output->resize_like(input));
    // Without a bias the result is still the input's data, so a separate output needs a copy,
    // while the in-place case below has nothing to do.
    if (bias == nullptr) return output->copy(*input);
  }
  if (bias == nullptr) return Status::SUCCESS;
  TensorMapGuards guards({input, bias, output});
  const float* in = input->data<float>();
  const float* b = bias->data<float>();
  float* out = output->mutable_data<float>();
  const index_t batch = input->dim(0), channels = input->dim(1);
  const index_t plane = output->dim(2) * output->dim(3);
  for (index_t n = 0; n < batch; ++n)
    for (index_t c = 0; c < channels; ++c) {
      // Start of one channel plane in NCHW order; the whole plane receives the single bias value
      // of its channel.
      const index_t base = (n * channels + c) * plane;
      for (index_t i = 0; i < plane; ++i) out[base + i] = in[base + i] + b[c];
    }
  return Status::SUCCESS;
}

Status Conv2d::compute(const OpContext*, const Tensor* input, const Tensor* filter,
                       Tensor* output) {
  std::vector<index_t> out_shape(4);
  int paddings[2] = {0, 0};
  if (paddings_.empty()) {
    calc_nchw_padding_and_output_size(
        input->shape().data(), filter->shape().data(), dilations_.data(), strides_.data(),
        static_cast<Padding>(padding_type_), out_shape.data(), paddings);
  } else {
    paddings[0] = paddings_[0];
    paddings[1] = paddings_[1];
    calc_nchw_output_size(input->shape().data(), filter->shape().data(), paddings,
                          dilations_.data(), strides_.data(), FLOOR, out_shape.data());
  }
  const index_t in_c = input->dim(1);
  // The helpers set the channels to the filter's first dimension, which for depthwise is the
  // multiplier: 2 over 3 input channels makes 6. This must precede the resize and the reading of
  // `out_c`.
  if (depthwise_) out_shape[1] *= in_c;
  RETURN_IF_ERROR(output->resize(out_shape));
  TensorMapGuards guards({input, filter, output});
  const float* in = input->data<float>();
  const float* w = filter->data<float>();
  float* out = output->mutable_data<float>();
  const index_t batch = input->dim(0), in_h = input->dim(2), in_w = input->dim(3);
  const index_t kh = filter->dim(2), kw = filter->dim(3);
  const index_t out_c = out_shape[1], out_h = out_shape[2], out_w = out_shape[3];
  const index_t multiplier = filter->dim(0);
  // The paddings are totals, and halving rounds down, so an odd total of 3 puts 1 on top and
  // leaves 2 for the bottom.
  const int top = paddings[0] / 2, left = paddings[1] / 2;
  for (index_t b = 0; b < batch; ++b)
    for (index_t o = 0; o < out_c; ++o) {
      // A depthwise output reads one input channel. With multiplier 2 and 3 input channels, output
      // 5 reads channel 5 / 2 = 2 through filter slice (5 % 2) * 3 + 2 = 5.
      const index_t c_begin = depthwise_ ? o / multiplier : 0;
      const index_t c_end = depthwise_ ? c_begin + 1 : in_c;
      float* dst = out + (b * out_c + o) * out_h * out_w;
      for (index_t y = 0; y < out_h; ++y)
        for (index_t x = 0; x < out_w; ++x) {
          float sum = 0.f;
          for (index_t c = c_begin; c < c_end; ++c) {
            const float* plane = in + (b * in_c + c) * in_h * in_w;
            const float* taps = depthwise_ ? w + ((o % multiplier) * in_c + c) * kh * kw
                                           : w + (o * in_c + c) * kh * kw;
            for (index_t i = 0; i < kh; ++i) {
              const index_t iy = y * strides_[0] - top + i * dilations_[0];
              // Taps that fall outside the input are skipped, which equals padding with zeros.
              if (iy < 0 || iy >= in_h) continue;
              for (index_t j = 0; j < kw; ++j) {
                const index_t ix = x * strides_[1] - left + j * dilations_[1];
                if (ix < 0 || ix >= in_w) continue;
                sum = std::fma(plane[iy * in_w + ix], taps[i * kw + j], sum);
              }
            }
          }
          dst[y * out_w + x] = sum;
        }
    }
  return Status::SUCCESS;
}

Status Deconv2d::compute(const OpContext*, const Tensor* input, const Tensor* filter,
                         const Tensor* output_shape, Tensor* output) {
  const int64_t group = depthwise_ ? input->dim(1) : group_;
  std::vector<index_t> out_shape;
  if (output_shape != nullptr) {
    // The guard covers only the copy of the four int32 values, which widens them to index_t.
    TensorMapGuard guard(output_shape);
    CHECK(output_shape->size() == 4, "output shape should be 4-dims");
    const int32_t* dims = output_shape->data<int32_t>();
    out_shape.assign(dims, dims + 4);
  }
  std::vector<int> out_pad_size;
  std::vector<index_t> padded_shape;
  // In the TENSORFLOW form `out_shape` goes in as NHWC and comes back as NCHW, so an absent shape
  // tensor fails the helper's size check. In the other form it is purely a result, and `paddings_`
  // must not be empty because `out_pad_size` starts out empty.
  calc_deconv_shape_and_padding(input->shape(), filter->shape(), strides_,
                                static_cast<Padding>(padding_type_), paddings_,
                                static_cast<int>(group), &out_shape, nullptr, &out_pad_size,
                                &padded_shape, framework_type_, NCHW);
  RETURN_IF_ERROR(output->resize(out_shape));

  TensorMapGuards guards({input, filter, output});
  const float* in = input->data<float>();
  const float* w = filter->data<float>();
  const index_t batch = input->dim(0), in_c = input->dim(1), in_h = input->dim(2),
                in_w = input->dim(3);
  const index_t kh = filter->dim(2), kw = filter->dim(3);
  const index_t out_c = padded_shape[1], fh = padded_shape[2], fw = padded_shape[3];
  const index_t cg = in_c / group, mg = out_c / group;
  // Must start at zero: neighbouring windows overlap when the stride is smaller than the filter,
  // and their contributions add up here.
  std::vector<float> full(batch * out_c * fh * fw, 0.f);
  for (index_t b = 0; b < batch; ++b)
    for (index_t o = 0; o < out_c; ++o) {
      // Outputs are grouped in blocks of `mg`, while the filter interleaves the groups within each
      // row. With 4 input channels, 2 groups and mg = 3, output 4 has g = 1 and oc = 1, and reads
      // input channels 2 and 3 through slices (1 * 2 + 1) * 2 + ic, that is 6 and 7.
      const index_t g = o / mg, oc = o % mg;
      float* dst = full.data() + (b * out_c + o) * fh * fw;
      for (index_t ic = 0; ic < cg; ++ic) {
        const float* plane = in + (b * in_c + g * cg + ic) * in_h * in_w;
        const float* taps = w + ((oc * group + g) * cg + ic) * kh * kw;
        for (index_t y = 0; y < in_h; ++y)
          for (index_t x = 0; x < in_w; ++x) {
            const float v = plane[y * in_w + x];
            // Input pixel (y, x) spreads over a window whose top-left corner lies at (y * stride,
            // x * stride) of the full plane.
            float* corner = dst + y * strides_[0] * fw + x * strides_[1];
            for (index_t i = 0; i < kh; ++i)
              for (index_t j = 0; j < kw; ++j)
                corner[i * fw + j] = std::fma(taps[i * kw + j], v, corner[i * fw + j]);
          }
      }
    }
  float* out = output->mutable_data<float>();
  const index_t oh = out_shape[2], ow = out_shape[3];
  // The crop totals are halved like the forward paddings: a full height of 9 with a crop of 2
  // starts at row 1 and keeps rows 1 to 7. Rows are copied one by one because the full plane is
  // wider than the output whenever columns are cropped.
  const index_t top = out_pad_size[0] / 2, left = out_pad_size[1] / 2;
  for (index_t p = 0; p < batch * out_c; ++p)
    for (index_t y = 0; y < oh; ++y)
      std::memcpy(out + (p * oh + y) * ow, full.data() + (p * fh + y + top) * fw + left,
                  ow * sizeof(float));
  return Status::SUCCESS;
}

}  // namespace fallback
}  // namespace ops
}  // namespace qvd
