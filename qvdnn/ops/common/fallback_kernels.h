// Plain scalar kernels the operators compute through until the NEON kernels
// of qvdnn/ops/arm land; each mirrors the interface of the kernel it stands
// in for. To be replaced by qvdnn/ops/arm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {
namespace fallback {

class Activation {
 public:
  Activation(int type, float limit, float leakyrelu_coefficient)
      : type_(type), limit_(limit), leakyrelu_coefficient_(leakyrelu_coefficient) {}
  Status compute(const OpContext* context, const Tensor* input, Tensor* output);

 private:
  int type_;
  float limit_;
  float leakyrelu_coefficient_;
};

class BiasAdd {
 public:
  Status compute(const OpContext* context, const Tensor* input, const Tensor* bias, Tensor* output);
};

// Forward convolution, NCHW input and OIHW filter; `depthwise` reads the
// filter as [multiplier, channels, kh, kw]. `kind` names the NEON kernel the
// operator chose, so its choice stays visible.
class Conv2d {
 public:
  Conv2d(std::string kind, const std::vector<int>& strides, const std::vector<int>& dilations,
         const std::vector<int>& paddings, int padding_type, bool depthwise)
      : kind_(std::move(kind)),
        strides_(strides),
        dilations_(dilations),
        paddings_(paddings),
        padding_type_(padding_type),
        depthwise_(depthwise) {}
  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output);
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
  std::vector<int> strides_;
  std::vector<int> dilations_;
  std::vector<int> paddings_;
  int padding_type_;
  bool depthwise_;
};

// Transposed convolution by scatter into the full result, then the crop.
// `depthwise` takes the group count from the input's channels.
class Deconv2d {
 public:
  Deconv2d(std::string kind, const std::vector<int>& strides, const std::vector<int>& paddings,
           int padding_type, int64_t group, int framework_type, bool depthwise)
      : kind_(std::move(kind)),
        strides_(strides),
        paddings_(paddings),
        padding_type_(padding_type),
        group_(group),
        framework_type_(framework_type),
        depthwise_(depthwise) {}
  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 const Tensor* output_shape, Tensor* output);
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
  std::vector<int> strides_;
  std::vector<int> paddings_;
  int padding_type_;
  int64_t group_;
  int framework_type_;
  bool depthwise_;
};

}  // namespace fallback
}  // namespace ops
}  // namespace qvd
