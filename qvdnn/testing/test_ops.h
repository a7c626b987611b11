/*
 * Supplies CPU float operators that scale, add, transpose or fail, and register_test_ops puts them
 * into a registry. Apart from the one that just fails, each run() calls float_in_out before
 * touching data, sizes the output, maps the tensors and computes. No argument validators are
 * registered here, so a bad permutation is refused in run() itself.
 */
#ifndef QVDNN_TESTING_TEST_OPS_H_
#define QVDNN_TESTING_TEST_OPS_H_

// Small operators for runtime tests and the fuzz target: they exercise the
// engine without the real operator files, and refuse bad inputs with a status
// so that any abort belongs to the runtime.

#include <algorithm>
#include <memory>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/transpose.h"

namespace qvd {
namespace testing {

// Inputs present, float, with a buffer; a float output distinct from them.
inline bool float_in_out(Operator* op, int inputs) {
  // The counts are tested first so that output(0) and input(i) below refer to tensors the operator
  // has.
  if (op->num_input() < inputs || op->num_output() < 1) return false;
  const Tensor* y = op->output(0);
  if (y->dtype() != DT_FLOAT) return false;
  for (int i = 0; i < inputs; ++i) {
    const Tensor* x = op->input(static_cast<unsigned>(i));
    // An output that is also an input would be resized before its data is read, and without a
    // buffer there is no data to read.
    if (x == y || x->dtype() != DT_FLOAT || x->buffer() == nullptr) return false;
  }
  return true;
}

// y = x * factor, elementwise.
class ScaleOp : public Operator {
 public:
  // Without a "factor" argument the values pass through unchanged.
  explicit ScaleOp(OpBuildContext* context) : Operator(context), factor_(get_arg<float>("factor", 1.f)) {}
  Status run(OpContext*) override {
    if (!float_in_out(this, 1)) return Status::INVALID_ARGS;
    const Tensor* x = input(0);
    Tensor* y = output(0);
    // Must come before the mapping, because an output without a planned shape first gets its
    // memory here.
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
    if (!float_in_out(this, 2)) return Status::INVALID_ARGS;
    const Tensor* a = input(0);
    const Tensor* b = input(1);
    Tensor* y = output(0);
    // Only the counts are compared, without broadcasting: {2, 3} plus {6} passes and y takes the
    // shape of a. The loop indexes b up to a's size, so this test keeps it in bounds.
    if (a->size() != b->size()) return Status::INVALID_ARGS;
    RETURN_IF_ERROR(y->resize_like(a));
    TensorMapGuard ga(a);
    TensorMapGuard gb(b);
    TensorMapGuard gy(y);
    for (index_t i = 0; i < a->size(); ++i) y->mutable_data<float>()[i] = a->data<float>()[i] + b->data<float>()[i];
    return Status::SUCCESS;
  }
};

// Uses the same transpose_data kernel as the operator in qvdnn/ops, but answers a bad permutation
// in run() with a status where that one has a CHECK.
class TransposeOp : public Operator {
 public:
  explicit TransposeOp(OpBuildContext* context) : Operator(context) {
    // Clamped before narrowing, because a plain cast would turn 4294967296 into 0, a valid axis.
    // Both limits, -1 and 8, lie outside the axes 0 to 3, so run() refuses them.
    for (int64_t d : get_repeated_arg<int64_t>("dims", {})) dims_.push_back(static_cast<int>(std::clamp<int64_t>(d, -1, 8)));
  }
  Status run(OpContext* context) override {
    if (!float_in_out(this, 1)) return Status::INVALID_ARGS;
    const Tensor* x = input(0);
    Tensor* y = output(0);
    // A permutation of rank 4, or (1, 0) of rank 2.
    std::vector<int> sorted = dims_;
    // A sorted permutation reads 0, 1, 2 and so on; {0, 2, 2, 1} sorts to {0, 1, 2, 2} and fails
    // at i = 3. An empty list passes the loop and is refused by the rank test after it.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (sorted[i] != static_cast<int>(i)) return Status::INVALID_ARGS;
    }
    // After the sorted test, rank 2 with dims_[0] == 1 can only be {1, 0}; the identity {0, 1} is
    // refused.
    if (static_cast<size_t>(x->dim_size()) != dims_.size() || !(dims_.size() == 4 || (dims_.size() == 2 && dims_[0] == 1))) {
      return Status::INVALID_ARGS;
    }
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

// Fails on every run without touching a tensor, which gives tests an operator error to follow
// through the runtime.
class FailOp : public Operator {
 public:
  explicit FailOp(OpBuildContext* context) : Operator(context) {}
  Status run(OpContext*) override { return Status::RUNTIME_ERROR; }
};

inline void register_test_ops(OpRegistry* registry) {
  registry->register_op("Scale", CPU, DT_FLOAT, make_op_creator<ScaleOp>());
  registry->register_op("Add", CPU, DT_FLOAT, make_op_creator<AddOp>());
  // Same type name, device and data type as register_transpose uses.
  registry->register_op("transpose", CPU, DT_FLOAT, make_op_creator<TransposeOp>());
  registry->register_op("Fail", CPU, DT_FLOAT, make_op_creator<FailOp>());
}

}  // namespace testing
}  // namespace qvd

#endif  // QVDNN_TESTING_TEST_OPS_H_
