#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

// The output is a view of the input; the memory planner knows it aliases.
class IdentityOp : public Operator {
 public:
  explicit IdentityOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    output(0)->reuse_buffer(input(0));
    return Status::SUCCESS;
  }
};

void register_identity(OpRegistry* op_registry) {
  const auto creator = make_op_creator<IdentityOp>();
  op_registry->register_op("Identity", CPU, DT_FLOAT, creator);
  op_registry->register_op("Identity", CPU, DT_INT32, creator);
}

}  // namespace ops
}  // namespace qvd
