#ifndef QVDNN_TESTING_TEST_OPS_H_
#define QVDNN_TESTING_TEST_OPS_H_

// Small operators for runtime tests: they exercise the engine without the
// real operator files.

#include <memory>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/transpose.h"

namespace qvd {
namespace testing {

// y = x * factor, elementwise.
class ScaleOp : public Operator {
 public:
  explicit ScaleOp(OpBuildContext* context) : Operator(context), factor_(get_arg<float>("factor", 1.f)) {}
  Status run(OpContext*) override {
    const Tensor* x = input(0);
    Tensor* y = output(0);
    RETURN_IF_ERROR(y->resize_like(x));
    TensorMapGuard gx(x);
    TensorMapGuard gy(y);
    const float* in = x->data<float>();
    float* out = y->mutable_data<float>();
    for (index_t i = 0; i < x->size(); ++i) out[i] = in[i] * factor_;
    return Status::SUCCESS;
  }

 private:
  float factor_;
};

// y = a + b, same element count.
class AddOp : public Operator {
 public:
  explicit AddOp(OpBuildContext* context) : Operator(context) {}
  Status run(OpContext*) override {
    const Tensor* a = input(0);
    const Tensor* b = input(1);
    Tensor* y = output(0);
    CHECK(a->size() == b->size(), "add sizes differ");
    RETURN_IF_ERROR(y->resize_like(a));
    TensorMapGuard ga(a);
    TensorMapGuard gb(b);
    TensorMapGuard gy(y);
    for (index_t i = 0; i < a->size(); ++i) y->mutable_data<float>()[i] = a->data<float>()[i] + b->data<float>()[i];
    return Status::SUCCESS;
  }
};

class TransposeOp : public Operator {
 public:
  explicit TransposeOp(OpBuildContext* context)
      : Operator(context), dims_(get_repeated_arg<int>("dims", {})) {}
  Status run(OpContext* context) override {
    const Tensor* x = input(0);
    Tensor* y = output(0);
    std::vector<index_t> shape(dims_.size());
    for (size_t i = 0; i < dims_.size(); ++i) shape[i] = x->dim(static_cast<uint32_t>(dims_[i]));
    RETURN_IF_ERROR(y->resize(shape));
    TensorMapGuard gx(x);
    TensorMapGuard gy(y);
    return transpose_data(context->device()->cpu_runtime()->thread_pool(), x->data<float>(), x->shape(),
                          dims_, y->mutable_data<float>());
  }

 private:
  std::vector<int> dims_;
};

class FailOp : public Operator {
 public:
  explicit FailOp(OpBuildContext* context) : Operator(context) {}
  Status run(OpContext*) override { return Status::RUNTIME_ERROR; }
};

inline void register_test_ops(OpRegistry* registry) {
  registry->register_op("Scale", CPU, DT_FLOAT, make_op_creator<ScaleOp>());
  registry->register_op("Add", CPU, DT_FLOAT, make_op_creator<AddOp>());
  registry->register_op("transpose", CPU, DT_FLOAT, make_op_creator<TransposeOp>());
  registry->register_op("Fail", CPU, DT_FLOAT, make_op_creator<FailOp>());
}

}  // namespace testing
}  // namespace qvd

#endif  // QVDNN_TESTING_TEST_OPS_H_
