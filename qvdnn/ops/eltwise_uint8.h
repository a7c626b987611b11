// The quantised Eltwise: sum or difference of two uint8 tensors of one
// shape, each with its own scale and zero point.
#pragma once

#include <cstdint>

#include "qvdnn/ops/arm/q8/eltwise.h"
#include "qvdnn/ops/eltwise.h"

namespace qvd {
namespace ops {

template <>
class EltwiseOp<uint8_t> : public Operator {
 public:
  explicit EltwiseOp(OpBuildContext* context);
  Status run(OpContext* context) override;

 private:
  EltwiseType type_;
  arm::q8::Eltwise eltwise_;
};

// Called by register_eltwise after the float and int32 registrations.
void add_uint8_eltwise(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
