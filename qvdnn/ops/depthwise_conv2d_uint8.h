// The quantised DepthwiseConv2d: NHWC input, [KH, KW, IC, M] filter, int32
// accumulators requantised to uint8. The 3x3 fast path gives the bytes of
// the general path.
#pragma once

#include <cstdint>
#include <vector>

#include "qvdnn/ops/depthwise_conv2d.h"

namespace qvd {
namespace ops {

// Sizes from the innermost dimension outward and their element strides.
struct Dims4 {
  int32_t sizes[4];
  int32_t strides[4];
};

// A shape of up to four dimensions, padded with leading sizes of 1.
Dims4 make_dims4(const std::vector<index_t>& shape);

struct DepthwiseQ8Args {
  const uint8_t* input;
  Dims4 input_dims;
  int32_t input_offset;
  const uint8_t* filter;
  Dims4 filter_dims;
  int32_t filter_offset;
  const int32_t* bias;
  Dims4 bias_dims;
  int32_t stride_width, stride_height;
  int32_t pad_width, pad_height;
  int32_t depth_multiplier;
  int32_t output_offset;
  int32_t output_multiplier;
  int32_t output_right_shift;
  int32_t output_activation_min, output_activation_max;
  uint8_t* output;
  Dims4 output_dims;
};

// Hands 3x3 layers that pass depthwise_q8_3x3_applies to the fast path,
// everything else to the general row-accumulation path.
void depthwise_conv_q8(ThreadPool* pool, const DepthwiseQ8Args& args);
void depthwise_conv_q8_general(ThreadPool* pool, const DepthwiseQ8Args& args);
void depthwise_conv_q8_3x3(ThreadPool* pool, const DepthwiseQ8Args& args);
bool depthwise_q8_3x3_applies(const DepthwiseQ8Args& args);

// The row-kernel member (1 to 23) a general-path layer runs; all members
// give the same sums.
int depthwise_q8_row_kernel(int stride_width, int input_depth, int depth_multiplier);

template <>
class DepthwiseConv2dOp<uint8_t> : public DepthwiseConv2dOpBase {
 public:
  explicit DepthwiseConv2dOp(OpBuildContext* context) : DepthwiseConv2dOpBase(context) {}
  Status run(OpContext* context) override;

 private:
  std::vector<int32_t> quantized_bias_;
};

// Called by register_depthwise_conv2d after the float registration.
void add_uint8_depthwise_conv2d(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
