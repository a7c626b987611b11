/*
 * Converts float tensors to bytes with a scale and zero point, and converts bytes or 32-bit
 * integers back to float. QuantizeOp either uses the scale already on its output tensor or
 * searches the input's range and stores the result there, so one run can set the parameters for
 * later ones. DequantizeOp takes both parameters from its input tensor. The element conversion
 * itself is left to QuantizeHelper, which both operators build on the device's thread pool.
 */
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "qvdnn/core/operator.h"
#include "qvdnn/core/quantize.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;

// The number of elements as the range search counts them (a scalar is one).
int32_t element_count(const Tensor* t) {
  int32_t n = 1;
  for (index_t d : t->shape()) n *= static_cast<int32_t>(d);
  return n;
}

ThreadPool* device_pool(OpBuildContext* context) {
  return context->device()->cpu_runtime()->thread_pool();
}

}  // namespace

class QuantizeOp : public Operator {
 public:
  explicit QuantizeOp(OpBuildContext* context)
      : Operator(context),
        non_zero_(get_arg<int>("non_zero", 0) != 0),
        find_range_every_time_(get_arg<int>("find_range_every_time", 0) != 0),
        quantize_helper_(device_pool(context)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = outputs_[0];
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input}, 4));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, 1));
    RETURN_IF_ERROR(output->resize_like(input));
    Tensor::MappingGuard input_guard(input), output_guard(output);
    const float* in = input->data<float>();
    uint8_t* out = output->mutable_data<uint8_t>();
    const int32_t n = element_count(input);
    // A positive scale on the output, from an earlier run or set beforehand, skips the range
    // search unless find_range_every_time_ asks for it on each run.
    if (!find_range_every_time_ && output->scale() > 0.f) {
      quantize_helper_.quantize(in, n, output->scale(), output->zero_point(), out);
      return Status::SUCCESS;
    }
    // The bounds start reversed so that the first number replaces both. fminf and fmaxf return the
    // other operand when one is NaN, so NaN elements do not affect the range.
    float min_value = kLargestFloat, max_value = -kLargestFloat;
    for (int32_t i = 0; i < n; ++i) {
      min_value = std::fminf(min_value, in[i]);
      max_value = std::fmaxf(max_value, in[i]);
    }
    // The range is widened to include 0, so that real zero has a place in it: inputs in [2, 6] use
    // [0, 6]. An empty or all-zero input ends with scale 0 and zero point 0, and the next run
    // searches again because 0 is not a positive scale.
    const float hi = std::fmaxf(max_value, 0.f);
    float lo = std::fminf(min_value, 0.f);
    // One step lower, so that no input value takes the quantised 0.
    if (non_zero_) lo = std::fminf(std::fmaf(min_value - hi, 0.003937008f, min_value), lo);
    const float scale = (hi - lo) * 0.003921569f;
    int32_t zero_point;
    // With values on both sides of zero, the zero point is the number of steps from lo up to 0:
    // [-1, 3] gives a scale of about 0.015686 and z = 63.75, rounded to 64. A range on one side of
    // zero puts it at an end, 0 for positive and 255 for negative values.
    if (lo < -1e-6f && hi > 1e-6f) {
      const float z = -lo / scale;
      // An input of -inf (a model's value) leaves no zero point to round.
      if (!std::isfinite(z)) {
        return invalid(make_string("the input's range [", lo, ", ", hi, "] gives no zero point"));
      }
      const float rounded = std::round(z);
      zero_point = static_cast<int32_t>(rounded);
      // Rounding down would move the lowest input back towards the quantised 0, so a fractional z
      // goes up: 64.3 becomes 65 instead of 64.
      if (non_zero_ && std::fabs(z - rounded) > 1e-6f) zero_point = static_cast<int32_t>(std::ceil(z));
    } else if (lo > -1e-6f) {
      zero_point = 0;
    } else {
      zero_point = 255;
    }
    quantize_helper_.quantize(in, n, scale, zero_point, out);
    // Stored for the shortcut at the top of run. The error return above leaves the output's
    // previous scale and zero point unchanged.
    output->set_scale(scale);
    output->set_zero_point(zero_point);
    return Status::SUCCESS;
  }

 private:
  bool non_zero_;
  bool find_range_every_time_;
  QuantizeHelper quantize_helper_;
};

template <typename T>
class DequantizeOp : public Operator {
 public:
  explicit DequantizeOp(OpBuildContext* context)
      : Operator(context), quantize_helper_(device_pool(context)) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = outputs_[0];
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input}, sizeof(T)));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, 4));
    // The model's zero point: one outside the byte range would overflow the
    // subtraction.
    if (std::is_same_v<T, uint8_t> && (input->zero_point() < 0 || input->zero_point() > 255)) {
      return invalid(make_string("zero point ", input->zero_point(), " is outside [0, 255]"));
    }
    RETURN_IF_ERROR(output->resize_like(input));
    Tensor::MappingGuard input_guard(input), output_guard(output);
    const T* in = input->data<T>();
    float* out = output->mutable_data<float>();
    const int32_t n = element_count(input);
    // The branch is chosen at compile time because each helper function takes its own element
    // type.
    if constexpr (std::is_same_v<T, uint8_t>) {
      quantize_helper_.dequantize(in, n, input->scale(), input->zero_point(), out);
    } else {
      quantize_helper_.dequantize_int32(in, n, input->scale(), input->zero_point(), out);
    }
    return Status::SUCCESS;
  }

 private:
  QuantizeHelper quantize_helper_;
};

void register_quantize(OpRegistry* op_registry) {
  op_registry->register_op("quantize", CPU, DT_UINT8, make_op_creator<QuantizeOp>());
}

void register_dequantize(OpRegistry* op_registry) {
  // Registered by the type of the input elements, which is the template argument; the output is
  // float in both cases.
  op_registry->register_op("dequantize", CPU, DT_UINT8, make_op_creator<DequantizeOp<uint8_t>>());
  op_registry->register_op("dequantize", CPU, DT_INT32, make_op_creator<DequantizeOp<int32_t>>());
}

}  // namespace ops
}  // namespace qvd
