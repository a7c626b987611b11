/*
 * Joins tensors by cutting each input into `outer` blocks, one per combination of the dimensions
 * before the axis, and writing the blocks of all inputs in turn. Both `run` variants first resolve
 * the axis with `validate`, then let `concat_layout` check the shapes and compute block sizes and
 * output shape, and only then resize the output and copy. The general template moves elements
 * unchanged, while the uint8 one rescales inputs whose quantization differs from the output's.
 * `register_concat` ties one instantiation to each element type.
 */
#include "qvdnn/ops/concat.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

namespace {

// Per-input element counts per outer step, after the shape checks; fills the
// output shape.
Status concat_layout(const std::vector<const Tensor*>& inputs, int axis, int32_t element_size,
                     bool with_values, index_t* outer, std::vector<index_t>* inner,
                     std::vector<index_t>* output_shape) {
  // For shapes {2, 3, 4} and {2, 5, 4} on axis 1, outer is 2, inner is {12, 20} and the output
  // shape is {2, 8, 4}. The axis must already lie within the first input's rank.
  const Tensor* input0 = inputs[0];
  *output_shape = input0->shape();
  *outer = 1;
  for (int d = 0; d < axis; ++d) *outer *= input0->dim(d);
  inner->clear();
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Tensor* input = inputs[i];
    // The copies move whole elements of the operator's type.
    if (input->size_of_type() != element_size) {
      return Status(Status::INVALID_ARGS, "Concat inputs must share the operator's element type");
    }
    if (i > 0) {
      if (input->dim_size() != input0->dim_size()) {
        return Status(Status::INVALID_ARGS, "Ranks of all input tensors must be same.");
      }
      // The ranks were compared first, so dim(j) exists in both tensors here.
      for (uint32_t j = 0; j < input0->dim_size(); ++j) {
        if (static_cast<int>(j) == axis || input->dim(j) == input0->dim(j)) continue;
        std::string message = "Dimensions of inputs should equal except axis";
        if (with_values) message += ": " + std::to_string(input->dim(j)) + "!=" + std::to_string(input0->dim(j));
        return Status(Status::INVALID_ARGS, message + ".");
      }
      (*output_shape)[axis] += input->dim(axis);
    }
    // A zero dimension before the axis makes outer 0. The test avoids dividing by it, and the copy
    // loops then make no pass at all.
    inner->push_back(*outer > 0 ? input->size() / *outer : 0);
  }
  return Status::SUCCESS;
}

}  // namespace

Status ConcatOpBase::validate() {
  const int32_t input_dims = static_cast<int32_t>(this->input(0)->dim_size());
  // The resolved value is stored, so later runs and axis() see the non-negative axis: -1 with rank
  // 4 becomes 3 and stays 3.
  if (axis_ < 0) axis_ += input_dims;
  if (0 <= axis_ && axis_ < input_dims) return Status::SUCCESS;
  return Status(Status::INVALID_ARGS, "Expected concatenating axis in the range [" + std::to_string(-input_dims) +
                                          ", " + std::to_string(input_dims) + "], but got " + std::to_string(axis_));
}

template <typename T>
ConcatOp<T>::ConcatOp(OpBuildContext* context)
    : ConcatOpBase(context), has_data_format_(get_arg<int>("has_data_format", 0) == 1) {}

template <typename T>
Status ConcatOp<T>::run(OpContext*) {
  RETURN_IF_ERROR(validate());
  int axis = axis_;
  const Tensor* input0 = this->input(0);
  if (has_data_format_ && input0->dim_size() == 4) {
    // The axis argument counts in NHWC order while the tensor is stored as NCHW, so channel axis 3
    // becomes 1 and height axis 1 becomes 2. The member keeps the NHWC number; only the local copy
    // is mapped, otherwise each run would map it again.
    static const int kNhwcToNchw[4] = {0, 2, 3, 1};
    axis = kNhwcToNchw[axis];
  }
  std::vector<const Tensor*> inputs(inputs_.begin(), inputs_.end());
  index_t outer = 1;
  std::vector<index_t> inner, output_shape;
  RETURN_IF_ERROR(concat_layout(inputs, axis, static_cast<int32_t>(sizeof(T)), true, &outer, &inner,
                                &output_shape));
  Tensor* output = this->outputs_[0];
  RETURN_IF_ERROR(
      check_element_size(operator_def_->name, {output}, static_cast<int32_t>(sizeof(T))));
  RETURN_IF_ERROR(output->resize(output_shape));

  std::vector<const Tensor*> mapped(inputs);
  mapped.push_back(output);
  // The guards cover the inputs and the output, and live until the return, past the last use of
  // the raw pointers taken below.
  TensorMapGuards guards(mapped);
  std::vector<const T*> src;
  for (const Tensor* input : inputs) src.push_back(input->data<T>());
  T* dst = output->mutable_data<T>();
  // With outer 2 and inner {12, 20} the output receives runs of 12, 20, 12 and 20 elements. Each
  // source pointer keeps its place between outer steps, so nothing is indexed from the start
  // again.
  for (index_t o = 0; o < outer; ++o) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::memcpy(dst, src[i], inner[i] * sizeof(T));
      dst += inner[i];
      src[i] += inner[i];
    }
  }
  return Status::SUCCESS;
}

// Takes the axis as given, without the data format mapping of the general template.
Status ConcatOp<uint8_t>::run(OpContext*) {
  RETURN_IF_ERROR(validate());
  const int axis = axis_;
  Tensor* output = this->outputs_[0];
  // The output scale is the divisor of the rescaling ratio below, so zero is refused before any
  // work.
  if (output->scale() == 0) return Status(Status::INVALID_ARGS, "the quantized output's scale is 0");
  RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, 1));
  std::vector<const Tensor*> inputs(inputs_.begin(), inputs_.end());
  index_t outer = 1;
  std::vector<index_t> inner, output_shape;
  RETURN_IF_ERROR(concat_layout(inputs, axis, 1, false, &outer, &inner, &output_shape));
  RETURN_IF_ERROR(output->resize(output_shape));

  std::vector<const uint8_t*> src;
  for (const Tensor* input : inputs) src.push_back(input->data<uint8_t>());
  uint8_t* dst = output->mutable_data<uint8_t>();
  const float out_scale = output->scale();
  const int32_t out_zero = output->zero_point();
  for (index_t o = 0; o < outer; ++o) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Tensor* input = inputs[i];
      // With equal scale and zero point the same byte stands for the same real value, so a plain
      // copy is exact.
      if (input->zero_point() == out_zero && input->scale() == out_scale) {
        std::memcpy(dst, src[i], inner[i]);
      } else {
        const float ratio = input->scale() / out_scale;
        const float in_offset = static_cast<float>(-input->zero_point());
        const float out_offset = static_cast<float>(out_zero);
        for (index_t k = 0; k < inner[i]; ++k) {
          // Computes (q - input zero) * ratio + output zero with a single rounding. For input
          // scale 0.5 and zero 10, output scale 0.25 and zero 0, byte 30 becomes 20 * 2 + 0 = 40.
          const float v = std::fma(static_cast<float>(src[i][k]) + in_offset, ratio, out_offset);
          // Clamped as a float: a ratio of far-apart scales takes v past
          // the int32 range, where the conversion has no defined value.
          const float q = std::round(v);
          // The negated comparison also sends NaN to 0, as every comparison with NaN is false. A q
          // of 300 gives 255 and -3 gives 0, so the cast only sees 1 to 254.
          dst[k] = !(q >= 1.f) ? 0 : (q > 254.f ? 255 : static_cast<uint8_t>(q));
        }
      }
      dst += inner[i];
      src[i] += inner[i];
    }
  }
  return Status::SUCCESS;
}

// The template's members are defined in this source file, so the types used elsewhere must be
// instantiated here. uint8_t has a full specialization and needs no line.
template class ConcatOp<float>;
template class ConcatOp<int32_t>;

void register_concat(OpRegistry* op_registry) {
  op_registry->register_op("Concat", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new ConcatOp<float>(context));
  });
  op_registry->register_op("Concat", DeviceType::CPU, DT_INT32, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new ConcatOp<int32_t>(context));
  });
  op_registry->register_op("Concat", DeviceType::CPU, DT_UINT8, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new ConcatOp<uint8_t>(context));
  });
  op_registry->register_traits(OpTraitsBuilder("Concat").set_device_placer(concat_placer));
}

}  // namespace ops
}  // namespace qvd
