/*
 * Cuts a 4-D window out of the first input, taking the window's size from the second input's shape
 * and its start from the offset argument. The constructor brings the offsets into the tensors'
 * storage order, and `run` turns them into an output shape, checks the bounds, and copies row by
 * row. The validator refuses a wrong input count or offset list, which the CHECKs in the class
 * rely on.
 */
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/math.h"

namespace qvd {
namespace ops {

class CropOp : public Operator {
 public:
  explicit CropOp(OpBuildContext* context)
      : Operator(context), offset_(get_repeated_arg<int>("offset", {})) {
    CHECK(offset_.size() == 4, "crop op only supports 4-dims inputs now.");  // refused when the engine is created
    // Offsets given in NHWC order are moved to NCHW: {-1, 5, 6, -1} becomes {-1, -1, 5, 6}. The
    // size check above must come first, since the permutation reads index 3.
    if (get_arg<int>("has_data_format", 0) != 0) offset_ = transpose_shape<int>(offset_, {0, 3, 1, 2});
  }

  Status run(OpContext* context) override {
    (void)context;
    CHECK(inputs_.size() == 2, "Crop op needs two inputs.");  // refused when the engine is created
    Tensor* output = this->output(0);
    const Tensor* input0 = this->input(0);
    // Only the shape of this tensor matters, so its element type is not checked and its data is
    // never mapped.
    const Tensor* input1 = this->input(1);
    // The shapes are the model's.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input0, output}, 4));
    const index_t in0_dims = input0->dim_size(), in1_dims = input1->dim_size();
    if (in0_dims != 4 || in1_dims != 4) return invalid("crop op only supports 4-dims inputs now.");
    std::vector<index_t> offsets(4, 0);
    std::vector<index_t> output_shape = input0->shape();
    for (uint32_t i = 0; i < 4; ++i) {
      // A negative offset leaves the dimension whole: size from the first input, start 0.
      if (offset_[i] < 0) continue;
      output_shape[i] = input1->dim(i);
      offsets[i] = offset_[i];
      // With dimension 10 and offset 4 a size of 6 fits and 7 is refused. An offset past the end
      // makes the left side negative and fails as well.
      if (input0->dim(i) - offset_[i] < input1->dim(i)) {
        return invalid(make_string("the crop for dimension ", i, " is out of bound with size ", input1->dim(i),
                                   " and offset ", offset_[i]));
      }
    }
    RETURN_IF_ERROR(output->resize(output_shape));
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input0);
    Tensor::MappingGuard output_guard(output);
    const float* in = input0->data<float>();
    float* out = output->mutable_data<float>();
    const index_t d1 = input0->dim(1), d2 = input0->dim(2), d3 = input0->dim(3);
    const index_t o0 = output_shape[0], o1 = output_shape[1], o2 = output_shape[2], o3 = output_shape[3];
    for (index_t a = 0; a < o0; ++a)
      for (index_t b = 0; b < o1; ++b)
        for (index_t c = 0; c < o2; ++c) {
          // For input {1, 2, 4, 5} and offsets {0, 0, 1, 2} the first row starts at element 1 * 5
          // + 2 = 7.
          const index_t src = (((a + offsets[0]) * d1 + b + offsets[1]) * d2 + c + offsets[2]) * d3 + offsets[3];
          // Only the last dimension is contiguous in both tensors, so one copy covers o3 elements.
          std::memcpy(out + ((a * o1 + b) * o2 + c) * o3, in + src, sizeof(float) * o3);
        }
    return Status::SUCCESS;
  }

 private:
  std::vector<int> offset_;
};

void register_crop(OpRegistry* op_registry) {
  op_registry->register_op("Crop", CPU, DT_FLOAT, make_op_creator<CropOp>());
  op_registry->register_traits(OpTraitsBuilder("Crop")
                                   .set_device_placer(data_format_placer)
                                   .set_arg_validator([](const OperatorDef& op) -> Status {
                                     if (op.input.size() != 2)
                                       return invalid_op(op.name, "Crop op needs two inputs.");
                                     // Presence is checked before content. The full int range is
                                     // allowed because negative offsets have a meaning.
                                     RETURN_IF_ERROR(check_arg_given(op, "offset"));
                                     return check_ints_arg(op, "offset", {4}, INT32_MIN, INT32_MAX);
                                   }));
}

}  // namespace ops
}  // namespace qvd
