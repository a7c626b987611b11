/*
 * Pads a four-dimensional float tensor on both sides of each dimension, with a constant or with a
 * mirrored copy of the input's own values. The constructor brings the padding pairs into the order
 * of the dimensions. A run then checks them against the input, sizes the output and fills it, one
 * innermost row at a time. The index arithmetic has no bounds checks of its own and relies on
 * those made beforehand.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"
#include "qvdnn/utils/math.h"

namespace qvd {
namespace ops {

enum class PadType {
  CONSTANT = 0,
  REFLECT = 1,
  SYMMETRIC = 2,
};

class PadOp : public Operator {
 public:
  explicit PadOp(OpBuildContext* context)
      : Operator(context),
        pad_type_(get_arg<int>("pad_type", static_cast<int>(PadType::CONSTANT))),
        paddings_(get_repeated_arg<int>("paddings", {})),
        constant_value_(get_arg<float>("constant_value", 0.0f)) {
    const int has_data_format = get_arg<int>("has_data_format", 0);
    CHECK(paddings_.size() == 8);
    // The eight values are before/after pairs, and run() reads them in the order n, c, h, w. With
    // the flag set they are reordered once here, each pair staying together. The size check has to
    // come first, because the order refers to indices up to 7.
    if (has_data_format) {
      paddings_ = transpose_shape<int>(paddings_, {0, 1, 6, 7, 2, 3, 4, 5});
    }
  }

  Status run(OpContext*) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->outputs_[0];
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    // The input's shape is the model's: one that the paddings do not fit
    // fails the run.
    if (this->paddings_.size() != static_cast<size_t>(input->dim_size()) * 2) {
      return invalid("the paddings need a " + std::to_string(paddings_.size() / 2) + "-dimensional input, not " +
                     std::to_string(input->dim_size()));
    }
    const std::vector<index_t> input_shape = input->shape();
    const bool mirror = pad_type_ == static_cast<int>(PadType::REFLECT) ||
                        pad_type_ == static_cast<int>(PadType::SYMMETRIC);
    if (!mirror && pad_type_ != static_cast<int>(PadType::CONSTANT)) {
      return invalid("Pad op doesn't support type " + std::to_string(pad_type_));
    }
    for (size_t i = 0; i < paddings_.size(); ++i) {
      if (paddings_[i] < 0) return invalid("padding " + std::to_string(paddings_[i]) + " is negative");
      // Each mirrored padding must be shorter than its dimension, or the mirror index would run
      // past the data: reflecting 4 cells before a dimension of 4 would ask for index 4. The test
      // also refuses an empty dimension with no padding, as 0 >= 0.
      if (mirror && paddings_[i] >= input_shape[i / 2]) {
        return invalid("mirrored padding " + std::to_string(paddings_[i]) + " vs " +
                       std::to_string(input_shape[i / 2]) + ": it must be shorter than the dimension");
      }
    }
    RETURN_IF_ERROR(
        output->resize({input_shape[0] + this->paddings_[0] + this->paddings_[1],
                        input_shape[1] + this->paddings_[2] + this->paddings_[3],
                        input_shape[2] + this->paddings_[4] + this->paddings_[5],
                        input_shape[3] + this->paddings_[6] + this->paddings_[7]}));  // NOLINT

    TensorMapGuards guards({input, output});
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    const std::vector<index_t> out_shape = output->shape();

    if (pad_type_ == static_cast<int>(PadType::CONSTANT)) {
      // The whole output is filled first and the input rows are copied over it, so the borders
      // need no loops of their own.
      std::fill(out, out + output->size(), constant_value_);
      for (index_t n = 0; n < input_shape[0]; ++n)
        for (index_t c = 0; c < input_shape[1]; ++c)
          for (index_t h = 0; h < input_shape[2]; ++h) {
            const index_t src = ((n * input_shape[1] + c) * input_shape[2] + h) * input_shape[3];
            // Each coordinate is shifted by its "before" padding. For a 1x1x2x3 input with h
            // padded by 1 and w by 2 on both sides, the output rows hold 7 cells and input row 0
            // starts at 1 * 7 + 2 = 9.
            const index_t dst =
                (((n + paddings_[0]) * out_shape[1] + c + paddings_[2]) * out_shape[2] + h +
                 paddings_[4]) *
                    out_shape[3] +
                paddings_[6];
            std::memcpy(out + dst, in + src, input_shape[3] * sizeof(float));
          }
      return Status::SUCCESS;
    }
    const bool reflect = pad_type_ == static_cast<int>(PadType::REFLECT);
    // Turns an output position into the input position it copies. REFLECT leaves out the edge cell
    // and SYMMETRIC repeats it. With size 3 and 2 cells on each side, input a b c becomes c b a b
    // c b a or b a a b c c b; position 5 maps to 6 + 2 - 2 - 5 = 1 in the first case and to 2 in
    // the second.
    auto map = [reflect](index_t o, index_t before, index_t size) {
      if (o < before) return reflect ? before - o : before - o - 1;
      if (o >= before + size)
        return reflect ? 2 * size + before - 2 - o : 2 * size + before - 1 - o;
      return o - before;
    };
    const index_t w = input_shape[3];
    const index_t w_before = paddings_[6], w_after = paddings_[7];
    for (index_t n = 0; n < out_shape[0]; ++n) {
      // The outer dimensions are mapped as well, so padded rows and corners are mirrored in each
      // dimension at once.
      const index_t in_n = map(n, paddings_[0], input_shape[0]);
      for (index_t c = 0; c < out_shape[1]; ++c) {
        const index_t in_c = map(c, paddings_[2], input_shape[1]);
        for (index_t h = 0; h < out_shape[2]; ++h) {
          const index_t in_h = map(h, paddings_[4], input_shape[2]);
          const float* row = in + ((in_n * input_shape[1] + in_c) * input_shape[2] + in_h) * w;
          float* dst = out + ((n * out_shape[1] + c) * out_shape[2] + h) * out_shape[3];
          for (index_t o = 0; o < w_before; ++o) dst[o] = row[map(o, w_before, w)];
          // The middle of a row maps straight through, so it is copied whole and just the two ends
          // go cell by cell.
          std::memcpy(dst + w_before, row, w * sizeof(float));
          for (index_t o = w_before + w; o < w_before + w + w_after; ++o)
            dst[o] = row[map(o, w_before, w)];
        }
      }
    }
    return Status::SUCCESS;
  }

 private:
  int pad_type_;
  std::vector<int> paddings_;
  float constant_value_;
};

void register_pad(OpRegistry* op_registry) {
  op_registry->register_op("Pad", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new PadOp(context));
  });
  op_registry->register_traits(OpTraitsBuilder("Pad").set_arg_validator(check_pad_args));
}

}  // namespace ops
}  // namespace qvd
