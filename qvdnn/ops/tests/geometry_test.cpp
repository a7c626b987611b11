/*
 * Checks the size arithmetic shared by convolution, pooling and deconvolution, without building
 * any operator. The functions write output shapes and paddings through pointers into the caller's
 * arrays, and the tests compare these with worked values. Padding is a total per dimension, both
 * sides together, ordered height then width. Misuse does not return a status but ends the process,
 * so those cases are death tests matched by message.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/ops/common/conv_pool_2d_util.h"

namespace qvd {
namespace ops {
namespace {

// One square case: the same numbers serve height and width. `total_pad` follows from the output
// size as (out - 1) * stride + (k - 1) * dilation + 1 - in, or 0 if that is negative. For 224,
// kernel 3, stride 2, SAME: 111 * 2 + 3 - 224 = 1.
struct PadCase {
  index_t in;
  index_t k;
  int dilation;
  int stride;
  Padding padding;
  index_t out;
  int total_pad;
};

TEST(ConvPoolGeometry, PaddingTypeForm) {
  // Dilation 2 stretches kernel 3 to 5, so input 5 gives 1 with VALID and 5 + 5 - 1 = 9 with FULL.
  // VALID can still pad: an input of 2 under kernel 3 gives one output and needs 3 - 2 = 1.
  const PadCase cases[] = {
      {224, 3, 1, 2, SAME, 112, 1}, {224, 3, 1, 1, VALID, 222, 0}, {5, 3, 2, 1, VALID, 1, 0},
      {5, 3, 2, 1, FULL, 9, 8},     {2, 3, 1, 2, VALID, 1, 1},     {7, 2, 1, 2, SAME, 4, 1},
  };
  for (const PadCase& c : cases) {
    const index_t input[4] = {2, 3, c.in, c.in};
    const index_t filter[4] = {5, 3, c.k, c.k};
    const int dilations[2] = {c.dilation, c.dilation};
    const int strides[2] = {c.stride, c.stride};
    index_t out[4];
    int pad[2];
    calc_nchw_padding_and_output_size(input, filter, dilations, strides, c.padding, out, pad);
    // The output's channels are the filter's first dimension, 5, not the input's 3.
    EXPECT_EQ(std::vector<index_t>(out, out + 4), (std::vector<index_t>{2, 5, c.out, c.out}))
        << c.in << " k" << c.k << " s" << c.stride;
    EXPECT_EQ(pad[0], c.total_pad);
    EXPECT_EQ(pad[1], c.total_pad);
  }
}

TEST(ConvPoolGeometry, NhwcInputAndOhwiFilterLayout) {
  const index_t input[4] = {1, 10, 6, 3};
  const index_t filter[4] = {8, 3, 1, 3};  // OHWI: kernel 3 x 1
  const int ones[2] = {1, 1};
  const int strides[2] = {2, 1};
  index_t out[4];
  int pad[2];
  // Height is (10 - 3) / 2 + 1 = 4 and width stays 6 under a kernel of 1. The output keeps the
  // input's NHWC order, so the 8 filters come last.
  calc_padding_and_output_size(input, NHWC, filter, OHWI, ones, strides, VALID, out, pad);
  EXPECT_EQ(std::vector<index_t>(out, out + 4), (std::vector<index_t>{1, 4, 6, 8}));
}

TEST(ConvPoolGeometry, ExplicitFormRounds) {
  const index_t input[4] = {1, 1, 7, 7};
  const index_t filter[4] = {1, 1, 2, 2};
  const int ones[2] = {1, 1};
  const int strides[2] = {2, 2};
  const int pad[2] = {0, 0};
  index_t down[4], up[4];
  // Here the padding is an input. (7 - 2) / 2 = 2.5 rounds to 2 or 3, plus one: 3 or 4.
  calc_nchw_output_size(input, filter, pad, ones, strides, FLOOR, down);
  calc_nchw_output_size(input, filter, pad, ones, strides, CEIL, up);
  EXPECT_EQ(down[2], 3);
  EXPECT_EQ(up[2], 4);
}

TEST(ConvPoolGeometry, DilationAndStrideInDifferentDimensionsIsAccepted) {
  const index_t input[4] = {1, 1, 9, 9};
  const index_t filter[4] = {1, 1, 3, 3};
  // The rule against combining dilation and stride holds per dimension. Height has a stretched
  // kernel of 5, 9 - 5 + 1 = 5; width has stride 2, (9 - 3) / 2 + 1 = 4.
  const int dilations[2] = {2, 1};
  const int strides[2] = {1, 2};
  index_t out[4];
  int pad[2];
  calc_nchw_padding_and_output_size(input, filter, dilations, strides, VALID, out, pad);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(out[3], 4);
}

TEST(ConvPoolGeometryDeathTest, MisuseIsFatal) {
  const index_t input[4] = {1, 1, 9, 9};
  const index_t filter[4] = {1, 1, 3, 3};
  index_t out[4];
  int pad[2];
  const int two[2] = {2, 2};
  const int zero_one[2] = {0, 1};
  const int ones[2] = {1, 1};
  // EXPECT_DEATH runs each call in a child process and matches its error output, so the arrays
  // here stay untouched.
  EXPECT_DEATH(calc_nchw_padding_and_output_size(input, filter, two, two, SAME, out, pad),
               "If dilations > 1, strides should be 1");
  EXPECT_DEATH(calc_nchw_padding_and_output_size(input, filter, zero_one, ones, SAME, out, pad),
               "Invalid dilations, must >= 1");
  EXPECT_DEATH(calc_nchw_padding_and_output_size(input, filter, ones, ones, static_cast<Padding>(7),
                                                 out, pad),
               "Unsupported padding type: 7");
  // HWOI is a filter layout, passed here as the input's format.
  EXPECT_DEATH(calc_padding_and_output_size(input, HWOI, filter, OIHW, ones, ones, SAME, out, pad),
               "not implemented");
}

TEST(ConvPoolGeometry, DeconvGivenOutputShape) {
  // NHWC-ordered output shape, reordered to NCHW in place.
  std::vector<index_t> output_shape = {1, 8, 8, 6};
  std::vector<int> in_pad, out_pad;
  std::vector<index_t> padded;
  // Before cropping, each side is (4 - 1) * 2 + 3 = 9, so reaching 8 takes an output padding of 1.
  // The input padding is 8 + 3 - 1 - 7 = 3, where 7 is the input spread out by stride 2.
  calc_deconv_shape_and_padding({1, 2, 4, 4}, {3, 2, 3, 3}, {2, 2}, SAME, {}, 2, &output_shape,
                                &in_pad, &out_pad, &padded, TENSORFLOW, NCHW);
  EXPECT_EQ(output_shape, (std::vector<index_t>{1, 6, 8, 8}));
  EXPECT_EQ(in_pad, (std::vector<int>{3, 3}));
  EXPECT_EQ(out_pad, (std::vector<int>{1, 1}));
  EXPECT_EQ(padded, (std::vector<index_t>{1, 6, 9, 9}));
}

TEST(ConvPoolGeometry, DeconvFromPaddings) {
  std::vector<index_t> output_shape;
  std::vector<int> in_pad, out_pad;
  std::vector<index_t> padded;
  // An empty output shape is filled in from the paddings: 3 * 2 + 4 = 10 before cropping, less a
  // total of 2, is 8. The input padding is 8 + 4 - 1 - 7 = 4.
  calc_deconv_shape_and_padding({1, 2, 4, 4}, {3, 2, 4, 4}, {2, 2}, SAME, {2, 2}, 1, &output_shape,
                                &in_pad, &out_pad, &padded, CAFFE, NCHW);
  EXPECT_EQ(output_shape, (std::vector<index_t>{1, 3, 8, 8}));
  EXPECT_EQ(in_pad, (std::vector<int>{4, 4}));
  EXPECT_EQ(out_pad, (std::vector<int>{2, 2}));
  EXPECT_EQ(padded, (std::vector<index_t>{1, 3, 10, 10}));
}

TEST(ConvPoolGeometryDeathTest, DeconvOutputShapeMustFitInput) {
  std::vector<index_t> three = {1, 8, 8};
  // With SAME and stride 2, an output of 10 calls for an input of 5, but the input has 4.
  std::vector<index_t> too_big = {1, 10, 10, 3};
  std::vector<int> out_pad;
  EXPECT_DEATH(calc_deconv_shape_and_padding({1, 2, 4, 4}, {3, 2, 3, 3}, {2, 2}, SAME, {}, 1,
                                             &three, nullptr, &out_pad, nullptr, TENSORFLOW, NCHW),
               "deconv output shape shoud be 4-dims");
  EXPECT_DEATH(
      calc_deconv_shape_and_padding({1, 2, 4, 4}, {3, 2, 3, 3}, {2, 2}, SAME, {}, 1, &too_big,
                                    nullptr, &out_pad, nullptr, TENSORFLOW, NCHW),
      "expected_input_height == in_height 5!=4");
  // This shape fits the input, 8 / 2 = 4, so the padding type alone causes the failure.
  std::vector<index_t> valid = {1, 8, 8, 3};
  EXPECT_DEATH(calc_deconv_shape_and_padding({1, 2, 4, 4}, {3, 2, 3, 3}, {2, 2}, FULL, {}, 1,
                                             &valid, nullptr, &out_pad, nullptr, TENSORFLOW, NCHW),
               "Unsupported padding type: 2");
}

}  // namespace
}  // namespace ops
}  // namespace qvd
