// Output shapes and paddings of the windowed operators (convolution,
// depthwise convolution, pooling, deconvolution) and their kernels.
#pragma once

#include <cstdint>
#include <vector>

#include "qvdnn/core/types.h"

namespace qvd {
namespace ops {

// A fixed underlying type keeps a model's out-of-range value well defined until it is refused.
enum PaddingType : int32_t {
  VALID = 0,
  SAME = 1,
  FULL = 2,
};
using Padding = PaddingType;

enum RoundType {
  FLOOR = 0,
  CEIL = 1,
};

enum FrameworkType {
  TENSORFLOW = 0,
  CAFFE = 1,
};

// Shapes are four dimensions; dilations, strides and padding sizes are
// (height, width) pairs. Padding sizes are totals of both sides.
void calc_padding_and_output_size(const index_t* input_shape, DataOrder input_format,
                                  const index_t* filter_shape, DataOrder filter_format,
                                  const int* dilations, const int* strides, Padding padding,
                                  index_t* output_shape, int* padding_size);

void calc_nchw_padding_and_output_size(const index_t* input_shape, const index_t* filter_shape,
                                       const int* dilations, const int* strides, Padding padding,
                                       index_t* output_shape, int* padding_size);

void calc_output_size(const index_t* input_shape, DataOrder input_format,
                      const index_t* filter_shape, DataOrder filter_format, const int* padding_size,
                      const int* dilations, const int* strides, int round_type,
                      index_t* output_shape);

void calc_nchw_output_size(const index_t* input_shape, const index_t* filter_shape,
                           const int* padding_size, const int* dilations, const int* strides,
                           int round_type, index_t* output_shape);

// The input height (or width) that a TensorFlow-form deconvolution of this
// output size, window and stride reads: SAME and VALID padding, -1 for any
// other.
index_t deconv_expected_input(index_t out, index_t window, int stride, Padding padding_type);

void calc_deconv_shape_and_padding(const std::vector<index_t>& input_shape,
                                   const std::vector<index_t>& filter_shape,
                                   const std::vector<int>& strides, Padding padding_type,
                                   const std::vector<int>& paddings, int group,
                                   std::vector<index_t>* output_shape,
                                   std::vector<int>* in_pad_size, std::vector<int>* out_pad_size,
                                   std::vector<index_t>* padded_out_shape, int framework_type,
                                   DataOrder data_format);

}  // namespace ops
}  // namespace qvd
