// Builds one operator from a definition through the engine's registry, feeds
// it tensors and runs it on a real CPU device.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvdnn/core/device.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/registry.h"
#include "qvdnn/core/workspace.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace ops {
namespace test {

class OpTester {
 public:
  explicit OpTester(const std::string& type, int threads = 3)
      : pool_(threads, CPU_BIND_NONE), def_(std::make_shared<OperatorDef>()) {
    pool_.init();
    device_ = std::make_unique<CPUDevice>(threads, CPU_BIND_NONE, &pool_);
    def_->name = "op";
    def_->type = type;
  }

  template <typename T>
  OpTester& input(const std::string& name, const std::vector<index_t>& shape,
                  const std::vector<T>& values) {
    def_->input.push_back(name);
    return set_input(name, shape, values);
  }

  // Replaces the contents of an input that is already declared.
  template <typename T>
  OpTester& set_input(const std::string& name, const std::vector<index_t>& shape,
                      const std::vector<T>& values) {
    Tensor* t = ws_.get_tensor(name);
    if (t == nullptr) t = ws_.create_tensor(name, get_cpu_allocator(), DataTypeOf<T>::value);
    EXPECT_TRUE(t->resize(shape) == Status::SUCCESS);
    EXPECT_EQ(static_cast<size_t>(t->size()), values.size()) << name;
    TensorMapGuard guard(t);
    std::memcpy(t->mutable_data<T>(), values.data(), values.size() * sizeof(T));
    return *this;
  }

  OpTester& quant(const std::string& name, float scale, int32_t zero_point) {
    Tensor* t = ws_.get_tensor(name);
    if (t == nullptr) {
      outputs_quant_.push_back({name, scale, zero_point});
      return *this;
    }
    t->set_scale(scale);
    t->set_zero_point(zero_point);
    return *this;
  }

  OpTester& output(const std::string& name = "output", int32_t type = -1) {
    def_->output.push_back(name);
    if (type >= 0) def_->output_type.push_back(type);
    return *this;
  }

  OpTester& arg(const std::string& name, int64_t v) { return add(name)->i = v, *this; }
  OpTester& arg(const std::string& name, int v) { return arg(name, int64_t{v}); }
  OpTester& arg(const std::string& name, bool v) { return arg(name, int64_t{v}); }
  OpTester& arg(const std::string& name, float v) { return add(name)->f = v, *this; }
  OpTester& arg(const std::string& name, const char* v) {
    add(name)->s.assign(v, v + std::strlen(v));
    return *this;
  }
  OpTester& arg(const std::string& name, const std::vector<int64_t>& v) {
    add(name)->ints = v;
    return *this;
  }
  OpTester& arg(const std::string& name, const std::vector<float>& v) {
    add(name)->floats = v;
    return *this;
  }

  // Creates the operator on the first call, then runs it.
  Status run() {
    if (op_ == nullptr) {
      if (def_->output.empty()) output();
      OpBuildContext build(&ws_);
      build.set_operator_def(def_);
      build.set_device(device_.get());
      op_ = registry_.create_operator(&build, CPU);
      OpInitContext init(&ws_, device_.get());
      Status s = op_->init(&init);
      if (s != Status::SUCCESS) return s;
      for (const auto& q : outputs_quant_) quant(q.name, q.scale, q.zero_point);
    }
    OpContext context(&ws_, device_.get());
    return op_->run(&context);
  }

  Operator* op() { return op_.get(); }
  Tensor* tensor(const std::string& name = "output") { return ws_.get_tensor(name); }

  template <typename T = float>
  std::vector<T> values(const std::string& name = "output") {
    Tensor* t = tensor(name);
    TensorMapGuard guard(t);
    const T* p = t->data<T>();
    return std::vector<T>(p, p + t->size());
  }

  std::vector<index_t> shape(const std::string& name = "output") { return tensor(name)->shape(); }

 private:
  struct Quant {
    std::string name;
    float scale;
    int32_t zero_point;
  };

  Argument* add(const std::string& name) {
    def_->arg.push_back(std::make_unique<Argument>());
    def_->arg.back()->name = name;
    return def_->arg.back().get();
  }

  ThreadPool pool_;
  std::unique_ptr<CPUDevice> device_;
  Workspace ws_;
  DefaultOpRegistry registry_;
  std::shared_ptr<OperatorDef> def_;
  std::vector<Quant> outputs_quant_;
  std::unique_ptr<Operator> op_;
};

}  // namespace test
}  // namespace ops
}  // namespace qvd
