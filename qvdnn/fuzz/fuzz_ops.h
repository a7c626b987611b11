#ifndef QVDNN_FUZZ_FUZZ_OPS_H_
#define QVDNN_FUZZ_FUZZ_OPS_H_

// Operators for fuzzing the runtime: like the test operators, but they
// refuse bad arguments with a status, so that every abort the fuzzer finds
// belongs to the runtime itself.

#include <algorithm>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/transpose.h"

namespace qvd {
namespace fuzz {

class ScaleOp : public Operator {
 public:
  explicit ScaleOp(OpBuildContext* context) : Operator(context), factor_(get_arg<float>("factor", 1.f)) {}
  Status run(OpContext*) override {
    if (num_input() < 1 || num_output() < 1) return Status::INVALID_ARGS;
    const Tensor* x = input(0);
    Tensor* y = output(0);
    if (x->dtype() != DT_FLOAT || y->dtype() != DT_FLOAT || x == y || x->buffer() == nullptr) {
      return Status::INVALID_ARGS;
    }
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

class TransposeOp : public Operator {
 public:
  explicit TransposeOp(OpBuildContext* context) : Operator(context) {
    for (int64_t d : get_repeated_arg<int64_t>("dims", {})) dims_.push_back(static_cast<int>(std::clamp<int64_t>(d, -1, 8)));
  }
  Status run(OpContext* context) override {
    if (num_input() < 1 || num_output() < 1) return Status::INVALID_ARGS;
    const Tensor* x = input(0);
    Tensor* y = output(0);
    if (x->dtype() != DT_FLOAT || y->dtype() != DT_FLOAT || x == y || x->buffer() == nullptr ||
        static_cast<size_t>(x->dim_size()) != dims_.size()) {
      return Status::INVALID_ARGS;
    }
    std::vector<int> sorted = dims_;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (sorted[i] != static_cast<int>(i)) return Status::INVALID_ARGS;
    }
    if (!(dims_.size() == 4 || (dims_.size() == 2 && dims_[0] == 1))) return Status::INVALID_ARGS;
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

inline void register_fuzz_ops(OpRegistry* registry) {
  registry->register_op("Scale", CPU, DT_FLOAT, make_op_creator<ScaleOp>());
  registry->register_op("transpose", CPU, DT_FLOAT, make_op_creator<TransposeOp>());
  registry->register_traits(OpTraitsBuilder("Scale").set_input_order_selector([](OpTraitsContext* c) {
    std::vector<DataOrder> orders(c->operator_def()->input.size(), NONE);
    if (!orders.empty()) orders[0] = NHWC;
    return orders;
  }));
}

}  // namespace fuzz
}  // namespace qvd

#endif  // QVDNN_FUZZ_FUZZ_OPS_H_
