// Base of the float NCHW convolution kernels: output geometry, and the
// zero-bordered input and tile-rounded output they compute on.
#pragma once

#include <memory>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"
#include "qvdnn/ops/arm/fp32/epilogue.h"
#include "qvdnn/ops/arm/kernel_util.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

// Bytes past a row's last used value that the direct kernels' loads may touch.
// Engine tensors carry QVD_EXTRA_BUFFER_PAD_SIZE spare bytes; inputs without
// them are copied into a padded scratch tensor first.
constexpr index_t kConvReadSlack = 64;

// Bytes a tensor's buffer holds past its data.
index_t tensor_slack_bytes(const Tensor* tensor);

class Conv2dBase {
 public:
  Conv2dBase(const std::vector<int>& strides, const std::vector<int>& dilations,
             const std::vector<int>& paddings, int padding_type)
      : strides_(strides), dilations_(dilations), paddings_(paddings), padding_type_(padding_type) {}
  virtual ~Conv2dBase() = default;

  // A first layer (three input planes, its whole input padded first) splits
  // over image rows from this many rows per thread (ThreadPool::compute_rows).
  static constexpr int64_t kFirstLayerRowsPerThread = 8;

  virtual Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                         Tensor* output) = 0;
  // compute(), then the epilogue (bias, activation) on every output value in
  // one pass; kernels that finish the values in their own store override it.
  virtual Status compute_with_epilogue(const OpContext* context, const Tensor* input,
                                       const Tensor* filter, Tensor* output,
                                       const Epilogue& epilogue);

  void calc_output_shape(const std::vector<index_t>& input_shape,
                         const std::vector<index_t>& filter_shape,
                         std::vector<index_t>* output_shape, std::vector<int>* paddings) const;
  void calc_valid_output_range(const std::vector<index_t>& output_shape,
                               const std::vector<int>& paddings,
                               std::vector<index_t>* range) const;
  void calc_output_shape_and_pad_size(const Tensor* input, const Tensor* filter, int tile_h,
                                      int tile_w, std::vector<index_t>* output_shape,
                                      std::vector<int>* in_pad_size,
                                      std::vector<int>* out_pad_size) const;
  Status resize_out_and_pad_in_out(const OpContext* context, const Tensor* input,
                                   const Tensor* filter, Tensor* output, int tile_h, int tile_w,
                                   std::unique_ptr<const Tensor>* padded_input,
                                   std::unique_ptr<Tensor>* padded_output);
  static void pad_input(ThreadPool* pool, const Tensor& src, int pad_top, int pad_left, Tensor* dst);
  static void unpad_output(const Tensor& src, Tensor* dst);

  const std::vector<int>& strides() const { return strides_; }
  const std::vector<int>& dilations() const { return dilations_; }

 protected:
  std::vector<int> strides_;
  std::vector<int> dilations_;
  std::vector<int> paddings_;
  int padding_type_;
};

// The working tensors of a tiled kernel: the padded copies when the base made
// them, else the caller's own tensors.
struct ConvWorkTensors {
  std::unique_ptr<const Tensor> padded_input;
  std::unique_ptr<Tensor> padded_output;
  const Tensor* in = nullptr;
  Tensor* out = nullptr;
};

// Finishes every value of an NCHW output in place, plane by plane on the pool.
void apply_epilogue(const OpContext* context, Tensor* output, const Epilogue& epilogue);

// resize_out_and_pad_in_out, then picks the working tensors and clears `out`
// (unless the kernel stores every value of it).
Status prepare_tiled_conv(Conv2dBase* base, const OpContext* context, const Tensor* input,
                          const Tensor* filter, Tensor* output, int tile_h, int tile_w,
                          ConvWorkTensors* work, bool clear_output = true);



}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
