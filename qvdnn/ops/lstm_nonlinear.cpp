/*
 * Applies the LSTM cell nonlinearity to each row of the input through a shared kernel. The run
 * works out the cell count from the input's last dimension, since no argument gives it, and holds
 * the parameters to the same count. It then sizes the output and walks input and output in step,
 * with the same parameters for all rows.
 */
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/lstm.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// Rows of four gate pre-activations, the previous cell state and optionally
// three scales, into rows of the new cell state and the cell output.
class LSTMNonlinearOp : public Operator {
 public:
  explicit LSTMNonlinearOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    // Both inputs are there (checked when the engine was created); their
    // shapes are the model's.
    const Tensor* input = this->input(0);
    const Tensor* params = this->input(1);
    Tensor* output = outputs_[0];
    if (input->dim_size() < 2) return invalid("The input dim size should >= 2");
    if (params->dim_size() != 2) return invalid("The params dim size should be 2");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, params, output}, 4));
    const std::vector<index_t>& input_shape = input->shape();
    const std::vector<index_t>& params_shape = params->shape();
    const index_t input_cols = input_shape.back();
    // The remainder tells the layout: 20 columns are 4 cells, 23 are 4 cells with scales, and 22
    // fit neither and are refused below.
    const index_t cell_dim = input_cols / 5;
    const bool embed_scales = input_cols == cell_dim * 5 + 3;
    if (input_cols != cell_dim * 5 && !embed_scales) {
      return invalid(
          make_string("the input's ", input_cols, " columns are not 5 x cells (+ 3 scales)"));
    }
    if (params_shape[0] != 3 || params_shape[1] != cell_dim) {
      return invalid(make_string("the params need 3 rows of ", cell_dim, " cells, not ",
                                 params_shape[0], " x ", params_shape[1]));
    }
    std::vector<index_t> output_shape = input_shape;
    // Leading dimensions stay as they are: 7x23 becomes 7x8.
    output_shape.back() = 2 * cell_dim;
    RETURN_IF_ERROR(output->resize(output_shape));
    // Zero columns pass the checks above with params of 3x0, so the division is guarded and no row
    // is processed.
    const index_t rows = input_cols > 0 ? input->size() / input_cols : 0;
    TensorMapGuards guards({input, params, output});
    const float* in = input->data<float>();
    const float* w = params->data<float>();
    float* out = output->mutable_data<float>();
    for (index_t r = 0; r < rows; ++r, in += input_cols, out += 2 * cell_dim) {
      // Within a row the gates fill the first 4 * cell_dim columns, the previous state the next
      // cell_dim and the scales, if present, the last 3; without them the kernel gets a null
      // pointer. The output row is split into two halves of cell_dim.
      lstm_nonlinear_kernel(context, in, in + 4 * cell_dim, embed_scales ? in + 5 * cell_dim : nullptr, w,
                            embed_scales ? 1 : 0, params_shape[1], cell_dim, out, out + cell_dim);
    }
    return Status::SUCCESS;
  }
};

void register_lstm_nonlinear(OpRegistry* op_registry) {
  op_registry->register_op("LSTMNonlinear", CPU, DT_FLOAT, make_op_creator<LSTMNonlinearOp>());
  op_registry->register_traits(
      OpTraitsBuilder("LSTMNonlinear").set_arg_validator([](const OperatorDef& op) -> Status {
        // run reads inputs 0 and 1 without asking how many there are.
        if (op.input.size() < 2)
          return invalid_arg(op, "LSTMNonlinear should have at least 2 inputs.");
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
