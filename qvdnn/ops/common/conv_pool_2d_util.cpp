/*
 * Computes output shapes and total paddings for forward and transposed windows. The forward
 * functions share one preparation step that checks the arguments, picks the spatial sizes out of
 * the layout and widens the filter by its dilation; they then either derive the padding from a
 * rule or take it as given. The transposed function works from the full, uncropped result and
 * relates it to the output through a crop. Nothing is stored between calls, and unsupported
 * layouts or rules end in a CHECK rather than a status.
 */
#include "qvdnn/ops/common/conv_pool_2d_util.h"

#include <algorithm>
#include <cmath>

#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

namespace {

// Input sizes with the layout removed. Channels are left out because the output's channel count is
// taken from the filter.
struct Spatial {
  index_t batch;
  index_t height;
  index_t width;
};

Spatial input_spatial(const index_t* shape, DataOrder order) {
  if (order == DataOrder::NHWC) return {shape[0], shape[1], shape[2]};
  if (order == DataOrder::NCHW) return {shape[0], shape[2], shape[3]};
  CHECK(false, "not implemented");
  return {};
}

void filter_hw(const index_t* shape, DataOrder order, index_t* kh, index_t* kw) {
  if (order == DataOrder::OIHW) {
    *kh = shape[2];
    *kw = shape[3];
  } else if (order == DataOrder::OHWI) {
    *kh = shape[1];
    *kw = shape[2];
  } else {
    CHECK(false, "not implemented");
  }
}

void write_output_shape(DataOrder order, index_t batch, index_t channels, index_t height,
                        index_t width, index_t* out) {
  out[0] = batch;
  if (order == DataOrder::NCHW) {
    out[1] = channels;
    out[2] = height;
    out[3] = width;
  } else if (order == DataOrder::NHWC) {
    out[1] = height;
    out[2] = width;
    out[3] = channels;
  } else {
    CHECK(false, "not implemented");
  }
}

// The rule holds per axis: dilation 2 with stride 2 on the height is refused, while dilation 2 on
// the height with stride 2 on the width passes.
void check_dilations_and_strides(const int* dilations, const int* strides) {
  CHECK(dilations[0] > 0 && dilations[1] > 0, "Invalid dilations, must >= 1");
  CHECK((dilations[0] == 1 || strides[0] == 1) && (dilations[1] == 1 || strides[1] == 1),
        "If dilations > 1, strides should be 1");
}

// Output length along one axis, where `extent` is the dilated filter size. For in = 7, extent = 3,
// stride = 2: VALID gives 4 / 2 + 1 = 3, SAME gives 6 / 2 + 1 = 4 and FULL gives 8 / 2 + 1 = 5.
// SAME does not depend on the extent.
index_t padded_output(index_t in, index_t extent, index_t stride, Padding padding) {
  switch (padding) {
    case VALID:
      return (in - extent) / stride + 1;
    case SAME:
      return (in - 1) / stride + 1;
    case FULL:
      return (in + extent - 2) / stride + 1;
    default:
      CHECK(false, "Unsupported padding type: ", static_cast<int>(padding));
      return 0;
  }
}

// The input's spatial sizes and the filter's dilated extents, after the
// checks both forward forms share.
struct Window {
  Spatial in;
  index_t eh;
  index_t ew;
};

Window window_of(const index_t* input_shape, DataOrder input_format, const index_t* filter_shape,
                 DataOrder filter_format, const int* dilations, const int* strides,
                 const index_t* output_shape, const int* padding_size) {
  check_dilations_and_strides(dilations, strides);
  CHECK_NOTNULL(output_shape);
  CHECK_NOTNULL(padding_size);
  Window w;
  w.in = input_spatial(input_shape, input_format);
  index_t kh = 0, kw = 0;
  filter_hw(filter_shape, filter_format, &kh, &kw);
  // Distance from the first to the last tap, inclusive: 3 taps at dilation 2 span (3 - 1) * 2 + 1
  // = 5 input positions.
  w.eh = (kh - 1) * dilations[0] + 1;
  w.ew = (kw - 1) * dilations[1] + 1;
  return w;
}

}  // namespace

void calc_padding_and_output_size(const index_t* input_shape, DataOrder input_format,
                                  const index_t* filter_shape, DataOrder filter_format,
                                  const int* dilations, const int* strides, Padding padding,
                                  index_t* output_shape, int* padding_size) {
  const Window w = window_of(input_shape, input_format, filter_shape, filter_format, dilations,
                             strides, output_shape, padding_size);
  const Spatial& in = w.in;
  const index_t eh = w.eh, ew = w.ew;
  const index_t oh = padded_output(in.height, eh, strides[0], padding);
  const index_t ow = padded_output(in.width, ew, strides[1], padding);
  // The total padding is what the last window needs beyond the input. For in = 7, extent 3, stride
  // 2 under SAME, (4 - 1) * 2 + 3 - 7 = 2. Under VALID with in = 8 the windows leave one position
  // unread and the sum is -1, so it is clamped to 0.
  padding_size[0] = std::max<int>(0, static_cast<int>((oh - 1) * strides[0] + eh - in.height));
  padding_size[1] = std::max<int>(0, static_cast<int>((ow - 1) * strides[1] + ew - in.width));
  // The filter's first dimension becomes the channel count. For a depthwise filter that is only
  // the multiplier, so such callers must correct the channels themselves.
  write_output_shape(input_format, in.batch, filter_shape[0], oh, ow, output_shape);
}

void calc_nchw_padding_and_output_size(const index_t* input_shape, const index_t* filter_shape,
                                       const int* dilations, const int* strides, Padding padding,
                                       index_t* output_shape, int* padding_size) {
  calc_padding_and_output_size(input_shape, DataOrder::NCHW, filter_shape, DataOrder::OIHW,
                               dilations, strides, padding, output_shape, padding_size);
}

void calc_output_size(const index_t* input_shape, DataOrder input_format,
                      const index_t* filter_shape, DataOrder filter_format, const int* padding_size,
                      const int* dilations, const int* strides, int round_type,
                      index_t* output_shape) {
  const Window w = window_of(input_shape, input_format, filter_shape, filter_format, dilations,
                             strides, output_shape, padding_size);
  const Spatial& in = w.in;
  const index_t eh = w.eh, ew = w.ew;
  // Dividing as double lets the rounding be chosen: i = 8, p = 0, e = 3, s = 2 gives 2.5, hence 3
  // outputs with FLOOR and 4 otherwise. Under FLOOR a window larger than the padded input gives a
  // quotient of at most -1, so the size is never positive.
  auto size = [round_type](index_t i, int p, index_t e, int s) {
    const double q = static_cast<double>(i + p - e) / s;
    return static_cast<index_t>(round_type == FLOOR ? std::floor(q) : std::ceil(q)) + 1;
  };
  const index_t oh = size(in.height, padding_size[0], eh, strides[0]);
  const index_t ow = size(in.width, padding_size[1], ew, strides[1]);
  write_output_shape(input_format, in.batch, filter_shape[0], oh, ow, output_shape);
}

void calc_nchw_output_size(const index_t* input_shape, const index_t* filter_shape,
                           const int* padding_size, const int* dilations, const int* strides,
                           int round_type, index_t* output_shape) {
  calc_output_size(input_shape, DataOrder::NCHW, filter_shape, DataOrder::OIHW, padding_size,
                   dilations, strides, round_type, output_shape);
}

// Inverts the forward size rule, rounding up. For out = 7, window 3, stride 2, SAME gives 8 / 2 =
// 4 and VALID gives 6 / 2 = 3, the sizes a forward window would produce from 7.
index_t deconv_expected_input(index_t out, index_t window, int stride, Padding padding_type) {
  if (padding_type == SAME) return (out + stride - 1) / stride;
  if (padding_type == VALID) return (out - window + stride) / stride;
  return -1;
}

// The two framework forms run in opposite directions. The TENSORFLOW form reads the wanted size
// from `output_shape` and derives the crop; the other form reads the crop and writes
// `output_shape`. Null pointers skip optional results, but TENSORFLOW needs `output_shape`, and
// the other form needs `out_pad_size` when `paddings` is empty.
void calc_deconv_shape_and_padding(const std::vector<index_t>& input_shape,
                                   const std::vector<index_t>& filter_shape,
                                   const std::vector<int>& strides, Padding padding_type,
                                   const std::vector<int>& paddings, int group,
                                   std::vector<index_t>* output_shape,
                                   std::vector<int>* in_pad_size, std::vector<int>* out_pad_size,
                                   std::vector<index_t>* padded_out_shape, int framework_type,
                                   DataOrder data_format) {
  const bool nchw = data_format == DataOrder::NCHW;
  const index_t in_height = nchw ? input_shape[2] : input_shape[1];
  const index_t in_width = nchw ? input_shape[3] : input_shape[2];
  const index_t kh = filter_shape[2];
  const index_t kw = filter_shape[3];
  const index_t out_channels = filter_shape[0] * group;
  // Size before cropping: each input step moves the window by one stride, so 4 inputs with a
  // window of 3 and stride 2 cover 3 + 3 * 2 = 9.
  const index_t full_h = kh + (in_height - 1) * strides[0];
  const index_t full_w = kw + (in_width - 1) * strides[1];

  auto shape4 = [nchw](index_t n, index_t c, index_t h, index_t w) {
    return nchw ? std::vector<index_t>{n, c, h, w} : std::vector<index_t>{n, h, w, c};
  };

  if (framework_type == TENSORFLOW) {
    CHECK_NOTNULL(output_shape);
    CHECK(output_shape->size() == 4, "deconv output shape shoud be 4-dims");
    std::vector<index_t>& out = *output_shape;
    // The requested shape arrives as NHWC and is reordered in place, so the same vector must not
    // be passed in twice without being refilled.
    if (nchw) {
      const index_t h = out[1], w = out[2], c = out[3];
      out[1] = c;
      out[2] = h;
      out[3] = w;
    }
    const index_t out_h = nchw ? out[2] : out[1];
    const index_t out_w = nchw ? out[3] : out[2];
    CHECK(padding_type == SAME || padding_type == VALID, "Unsupported padding type: ",
          static_cast<int>(padding_type));
    // Several output sizes can belong to one input size: under SAME with stride 2, both 7 and 8
    // expect an input of 4. That is why the caller must supply the size and it is only verified
    // here.
    const index_t expected_input_height = deconv_expected_input(out_h, kh, strides[0], padding_type);
    const index_t expected_input_width = deconv_expected_input(out_w, kw, strides[1], padding_type);
    CHECK(expected_input_height == in_height, expected_input_height, "!=", in_height);
    CHECK(expected_input_width == in_width, expected_input_width, "!=", in_width);
    if (in_pad_size != nullptr) {
      in_pad_size->resize(2);
      (*in_pad_size)[0] =
          static_cast<int>(std::max<index_t>(0, out_h + kh - 2 - (in_height - 1) * strides[0]));
      (*in_pad_size)[1] =
          static_cast<int>(std::max<index_t>(0, out_w + kw - 2 - (in_width - 1) * strides[1]));
    }
    // The crop is what the full result has in excess: 9 - 7 = 2 in total for both sides.
    if (out_pad_size != nullptr) {
      out_pad_size->resize(2);
      (*out_pad_size)[0] = static_cast<int>(std::max<index_t>(0, full_h - out_h));
      (*out_pad_size)[1] = static_cast<int>(std::max<index_t>(0, full_w - out_w));
    }
    if (padded_out_shape != nullptr) {
      *padded_out_shape = shape4(out[0], out_channels, full_h, full_w);
    }
    return;
  }

  // The paddings give the crop of the full transposed convolution.
  if (out_pad_size != nullptr && !paddings.empty() && &paddings != out_pad_size) {
    *out_pad_size = paddings;
  }
  // With no explicit paddings, `out_pad_size` serves as input and must already hold two values.
  // The address comparison above avoids assigning a vector to itself when the caller passes one
  // for both roles.
  const std::vector<int>& pads = !paddings.empty() ? paddings : *CHECK_NOTNULL(out_pad_size);
  CHECK(pads.size() == 2, "deconv paddings should hold 2 values");
  if (in_pad_size != nullptr) {
    in_pad_size->resize(2);
    (*in_pad_size)[0] = static_cast<int>(std::max<index_t>(0, 2 * kh - 2 - pads[0]));
    (*in_pad_size)[1] = static_cast<int>(std::max<index_t>(0, 2 * kw - 2 - pads[1]));
  }
  if (padded_out_shape != nullptr) {
    *padded_out_shape = shape4(input_shape[0], out_channels, full_h, full_w);
  }
  if (output_shape != nullptr) {
    *output_shape = shape4(input_shape[0], out_channels, full_h - pads[0], full_w - pads[1]);
  }
}

}  // namespace ops
}  // namespace qvd
