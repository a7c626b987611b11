// One operator of this folder, its inputs, arguments and outputs, created on
// the first run. Like the runtime's testing::OpTester, on whose tensors and
// definition builder it stands, but it keeps the operator object so tests
// can look at the kernel it chose.
#pragma once

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <typeinfo>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd {
namespace ops {

void register_activation(OpRegistry* op_registry);
void register_addn(OpRegistry* op_registry);
void register_argmax(OpRegistry* op_registry);
void register_batch_norm(OpRegistry* op_registry);
void register_concat(OpRegistry* op_registry);
void register_conv_2d(OpRegistry* op_registry);
void register_deconv_2d(OpRegistry* op_registry);
void register_depthwise_conv2d(OpRegistry* op_registry);
void register_depthwise_deconv2d(OpRegistry* op_registry);
void register_eltwise(OpRegistry* op_registry);
void register_pad(OpRegistry* op_registry);
void register_pooling(OpRegistry* op_registry);
void register_reduce(OpRegistry* op_registry);

namespace test {

// 0, 1, 2 ... as floats: every element of an input told apart.
inline std::vector<float> seq(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.f);
  return v;
}

// The number of elements of a shape.
inline size_t count(const std::vector<index_t>& s) {
  size_t n = 1;
  for (auto d : s) n *= d;
  return n;
}

// The class of a kernel object without its namespaces ("Conv2dK1x1").
template <typename T>
std::string class_name(const T* object) {
  if (object == nullptr) return "";
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status);
  std::string full = status == 0 ? name : typeid(*object).name();
  std::free(name);
  return full.substr(full.rfind(':') == std::string::npos ? 0 : full.rfind(':') + 1);
}

class OpTester {
 public:
  explicit OpTester(const std::string& type, int threads = 3) : base_(threads), type_(type) {
    for (auto* reg : {register_activation, register_addn, register_argmax, register_batch_norm,
                      register_concat, register_conv_2d, register_deconv_2d,
                      register_depthwise_conv2d, register_depthwise_deconv2d, register_eltwise,
                      register_pad, register_pooling, register_reduce}) {
      reg(base_.registry());
    }
  }

  template <typename T>
  OpTester& input(const std::string& name, const std::vector<index_t>& shape,
                  const std::vector<T>& values) {
    base_.add_input<T>(name, shape, values);
    EXPECT_EQ(static_cast<size_t>(base_.tensor(name)->size()), values.size()) << name;
    inputs_.push_back(name);
    return *this;
  }

  // Replaces the shape and contents of a declared input between runs.
  template <typename T>
  OpTester& set_input(const std::string& name, const std::vector<index_t>& shape,
                      const std::vector<T>& values) {
    Tensor* t = base_.tensor(name);
    EXPECT_TRUE(t->resize(shape) == Status::SUCCESS);
    TensorMapGuard guard(t);
    // an empty vector's data() may be null, which memcpy may not be given
    if (!values.empty()) std::memcpy(t->mutable_data<T>(), values.data(), values.size() * sizeof(T));
    return *this;
  }

  // Scale and zero point of an input, or of an output before the first run.
  OpTester& quant(const std::string& name, float scale, int32_t zero_point) {
    if (Tensor* t = base_.tensor(name)) {
      t->set_scale(scale);
      t->set_zero_point(zero_point);
    } else {
      output_quant_.push_back({name, scale, zero_point});
    }
    return *this;
  }

  OpTester& output(const std::string& name = "output", int32_t type = -1) {
    outputs_.push_back({name, type});
    return *this;
  }


  template <typename V>
  OpTester& arg(const std::string& name, V value) {
    if constexpr (std::is_same_v<V, int>) {
      if (name == "T") element_type_ = static_cast<DataType>(value);
    }
    args_.push_back([name, value](testing::OpBuilder& b) { b.arg(name, value); });
    return *this;
  }

  // As the engine creates it: the first run checks the arguments first,
  // and creates no operator they fail.
  Status run_checked() {
    check_args_ = true;
    return run();
  }

  Status run() {
    if (op_ != nullptr) return run_again();
    build_def();
    // Quantised outputs exist before the operator binds them, as the
    // workspace makes them for a model.
    for (const Quant& q : output_quant_) {
      Tensor* t = base_.workspace()->create_tensor(q.name, get_cpu_allocator(), element_type_);
      t->set_scale(q.scale);
      t->set_zero_point(q.zero_point);
    }
    if (check_args_) RETURN_IF_ERROR(base_.registry()->validate_args(*def_));
    OpBuildContext build(base_.workspace());
    build.set_device(base_.device());
    build.set_operator_def(def_);
    op_ = base_.registry()->create_operator(&build, CPU);
    OpInitContext init(base_.workspace(), base_.device());
    RETURN_IF_ERROR(op_->init(&init));
    return run_again();
  }

  Status run_again() {
    OpContext context(base_.workspace(), base_.device());
    return op_->run(&context);
  }

  Operator* op() { return op_.get(); }
  Tensor* tensor(const std::string& name = "output") { return base_.tensor(name); }

  template <typename T = float>
  std::vector<T> values(const std::string& name = "output") {
    return base_.values<T>(name);
  }

  std::vector<index_t> shape(const std::string& name = "output") { return tensor(name)->shape(); }

 private:
  void build_def() {
    if (!def_->type.empty()) return;
    if (outputs_.empty()) output();
    def_->type = type_;
    def_->name = "op";
    def_->device_type = CPU;
    testing::OpBuilder builder(def_.get());
    for (const std::string& name : inputs_) builder.input(name);
    for (const Output& o : outputs_) {
      builder.output(o.name);
      if (o.type >= 0) builder.output_type(static_cast<DataType>(o.type));
    }
    for (auto& apply : args_) apply(builder);
  }

  struct Output {
    std::string name;
    int32_t type;
  };
  struct Quant {
    std::string name;
    float scale;
    int32_t zero_point;
  };

  testing::OpTester base_;
  std::string type_;
  DataType element_type_ = DT_FLOAT;
  bool check_args_ = false;
  std::shared_ptr<OperatorDef> def_ = std::make_shared<OperatorDef>();
  std::unique_ptr<Operator> op_;
  std::vector<std::string> inputs_;
  std::vector<Output> outputs_;
  std::vector<Quant> output_quant_;
  std::vector<std::function<void(testing::OpBuilder&)>> args_;
};

}  // namespace test
}  // namespace ops
}  // namespace qvd
