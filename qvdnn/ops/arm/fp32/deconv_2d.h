// Float transposed convolutions: every input value times the filter is added
// into the window at (row x stride, column x stride) of a zeroed full-size
// result, from which the model's output window is then cropped.
#pragma once

#include <memory>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Deconv2dBase {
 public:
  Deconv2dBase(const std::vector<int>& strides, const std::vector<int>& dilations,
               const std::vector<int>& paddings, int padding_type, index_t group,
               int framework_type)
      : strides_(strides),
        dilations_(dilations),
        paddings_(paddings),
        padding_type_(padding_type),
        group_(group),
        framework_type_(framework_type) {}
  virtual ~Deconv2dBase() = default;

  virtual Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                         const Tensor* output_shape, Tensor* output) = 0;

  Status resize_out_and_pad_out(const OpContext* context, const Tensor* input,
                                const Tensor* filter, const Tensor* output_shape, Tensor* output,
                                std::vector<int>* out_pad_size,
                                std::unique_ptr<Tensor>* padded_output);
  static void unpad_output(const Tensor& src, const std::vector<int>& out_pad_size, Tensor* dst);

  const std::vector<int>& strides() const { return strides_; }
  index_t group() const { return group_; }

  // A bias per output channel and a sigmoid that a kernel whose bands are
  // whole output rows (stride equal to the kernel) applies to each band as
  // it finishes it, while the band is in its core's cache; the operator
  // sets them around a run of such a kernel, the others ignore them.
  struct BandFinish {
    const float* bias = nullptr;
    bool sigmoid = false;
  };
  BandFinish band_finish;

 protected:
  std::vector<int> strides_;
  std::vector<int> dilations_;
  std::vector<int> paddings_;
  int padding_type_;
  index_t group_;
  int framework_type_;
};

#define QVD_DECONV(Name)                                                                   \
  class Name : public Deconv2dBase {                                                       \
   public:                                                                                 \
    using Deconv2dBase::Deconv2dBase;                                                      \
    Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,    \
                   const Tensor* output_shape, Tensor* output) override;                   \
  };

QVD_DECONV(Deconv2dGeneral)
QVD_DECONV(Deconv2dK2x2S1)
QVD_DECONV(Deconv2dK2x2S2)
QVD_DECONV(Deconv2dK3x3S1)
QVD_DECONV(Deconv2dK3x3S2)
QVD_DECONV(Deconv2dK4x4S1)
QVD_DECONV(Deconv2dK4x4S2)

// Grouped transposed convolutions: depthwise (one input and one output
// channel per group, the group count taken from the input) and group.
QVD_DECONV(DepthwiseDeconv2dK3x3S1)
QVD_DECONV(DepthwiseDeconv2dK3x3S2)
QVD_DECONV(DepthwiseDeconv2dK4x4S1)
QVD_DECONV(DepthwiseDeconv2dK4x4S2)
QVD_DECONV(DepthwiseDeconv2dGeneral)
QVD_DECONV(GroupDeconv2dK3x3S1)
QVD_DECONV(GroupDeconv2dK3x3S2)
QVD_DECONV(GroupDeconv2dK4x4S1)
QVD_DECONV(GroupDeconv2dK4x4S2)
QVD_DECONV(GroupDeconv2dGeneral)

#undef QVD_DECONV

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
