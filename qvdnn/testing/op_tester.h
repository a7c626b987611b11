#ifndef QVDNN_TESTING_OP_TESTER_H_
#define QVDNN_TESTING_OP_TESTER_H_

// Runs one operator outside an engine:
//
//   qvd::testing::OpTester t(/*threads=*/3);
//   qvd::ops::register_activation(t.registry());
//   t.add_input<float>("x", {1, 2, 2, 2}, {...});
//   auto op = t.op("Activation", "act").input("x").output("y").arg("activation", "RELU");
//   ASSERT_EQ(t.run(op), qvd::Status::SUCCESS);
//   std::vector<float> y = t.values<float>("y");

#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/device.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/workspace.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace testing {

class OpTester {
 public:
  explicit OpTester(int threads = 1)
      : pool_(threads, CPU_BIND_NONE), device_(threads, CPU_BIND_NONE, &pool_) {
    pool_.init();
  }

  OpRegistry* registry() { return &registry_; }
  Workspace* workspace() { return &ws_; }
  CPUDevice* device() { return &device_; }
  ThreadPool* thread_pool() { return &pool_; }

  // An input (or, with is_weight, a model constant) filled with values.
  template <typename T>
  Tensor* add_input(const std::string& name, const std::vector<index_t>& shape, const std::vector<T>& values,
                    DataOrder format = NONE, bool is_weight = false) {
    Tensor* t = ws_.create_tensor(name, device_.allocator(), DataTypeOf<T>::value, is_weight);
    t->resize(shape);
    t->set_data_format(format);
    TensorMapGuard guard(t);
    T* data = t->mutable_data<T>();
    for (size_t i = 0; i < values.size() && static_cast<index_t>(i) < t->size(); ++i) data[i] = values[i];
    return t;
  }

  // The definition is kept by the tester; fill it through the builder.
  OpBuilder op(const std::string& type, const std::string& name) {
    defs_.push_back(std::make_shared<OperatorDef>());
    defs_.back()->type = type;
    defs_.back()->name = name;
    defs_.back()->device_type = CPU;
    return OpBuilder(defs_.back().get());
  }

  // Creates the operator through the registry, binds it and runs it once.
  // The operator is kept so that it may be run again with run_again().
  Status run(OpBuilder& builder) {
    OpBuildContext build_context(&ws_);
    build_context.set_device(&device_);
    for (auto& d : defs_) {
      if (d.get() == builder.def()) build_context.set_operator_def(d);
    }
    ops_.push_back(registry_.create_operator(&build_context, CPU));
    OpInitContext init_context(&ws_, &device_);
    Status status = ops_.back()->init(&init_context);
    if (status != Status::SUCCESS) return status;
    return run_again();
  }
  // As an engine does: the registry's argument checks refuse the
  // definition before the operator is created and run.
  Status check_and_run(OpBuilder& builder) {
    const Status status = registry_.validate_args(*builder.def());
    return status != Status::SUCCESS ? status : run(builder);
  }
  Status run_again() {
    OpContext context(&ws_, &device_);
    return ops_.back()->run(&context);
  }

  Tensor* tensor(const std::string& name) { return ws_.get_tensor(name); }

  template <typename T>
  std::vector<T> values(const std::string& name) {
    Tensor* t = ws_.get_tensor(name);
    if (t == nullptr || t->buffer() == nullptr) return {};
    TensorMapGuard guard(t);
    const T* data = t->data<T>();
    return std::vector<T>(data, data + t->size());
  }

 private:
  ThreadPool pool_;
  CPUDevice device_;
  Workspace ws_;
  OpRegistry registry_;
  std::vector<std::shared_ptr<OperatorDef>> defs_;
  std::vector<std::unique_ptr<Operator>> ops_;
};

}  // namespace testing
}  // namespace qvd

#endif  // QVDNN_TESTING_OP_TESTER_H_
