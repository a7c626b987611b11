// Concat: joins tensors of equal rank along one axis.
#pragma once

#include <cstdint>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

class ConcatOpBase : public Operator {
 public:
  explicit ConcatOpBase(OpBuildContext* context)
      : Operator(context), axis_(get_arg<int>("axis", 3)) {}

  int32_t axis() const { return axis_; }

 protected:
  // The axis in range for the first input's rank (a negative one counted
  // from the end); a model's damaged axis or ranks fail the run.
  Status validate();

  int32_t axis_;
};

template <typename T>
class ConcatOp : public ConcatOpBase {
 public:
  explicit ConcatOp(OpBuildContext* context);
  Status run(OpContext* context) override;

 private:
  bool has_data_format_;
};

template <>
class ConcatOp<uint8_t> : public ConcatOpBase {
 public:
  explicit ConcatOp(OpBuildContext* context) : ConcatOpBase(context) {}
  Status run(OpContext* context) override;
};

void register_concat(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
