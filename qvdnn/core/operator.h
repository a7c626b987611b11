#ifndef QVDNN_CORE_OPERATOR_H_
#define QVDNN_CORE_OPERATOR_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/device.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/core/tensor.h"
#include "qvdnn/core/types.h"
#include "qvdnn/library/status.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

class Workspace;

// Handed to an operator's creator.
class OpBuildContext {
 public:
  explicit OpBuildContext(Workspace* ws) : ws_(ws), device_(nullptr) {}
  void set_operator_def(std::shared_ptr<OperatorDef> operator_def) {
    operator_def_ = std::move(operator_def);
  }
  std::shared_ptr<OperatorDef> operator_def() const { return operator_def_; }
  Workspace* workspace() const { return ws_; }
  void set_device(Device* device) { device_ = device; }
  Device* device() const { return device_; }

 private:
  std::shared_ptr<OperatorDef> operator_def_;
  Workspace* ws_;
  Device* device_;
};

// Handed to Operator::init.
class OpInitContext {
 public:
  explicit OpInitContext(Workspace* ws, Device* device = nullptr) : ws_(ws), device_(device) {}
  Workspace* workspace() const { return ws_; }
  void set_device(Device* device) { device_ = device; }
  Device* device() const { return device_; }

 private:
  Workspace* ws_;
  Device* device_;
};

struct OpTiming;

// GPU timing hook of the profiler; unused on the CPU.
struct OpTimingHook {
  std::function<void(OpTiming*)> wait;
};

// Handed to Operator::run. Kernels reach the pool as
// context->device()->cpu_runtime()->thread_pool() and scratch memory as
// context->device()->scratch_buffer().
class OpContext {
 public:
  OpContext(Workspace* ws, Device* device) : device_(device), ws_(ws), timing_hook_(nullptr) {}
  void set_device(Device* device) { device_ = device; }
  Device* device() const { return device_; }
  Workspace* workspace() const { return ws_; }
  void set_timing_hook(OpTimingHook* hook) { timing_hook_ = hook; }
  OpTimingHook* timing_hook() const { return timing_hook_; }

 private:
  Device* device_;
  Workspace* ws_;
  OpTimingHook* timing_hook_;
};

// Handed to an operator type's placement and format rules.
class OpTraitsContext {
 public:
  OpTraitsContext(Workspace* ws, std::unordered_map<std::string, std::vector<index_t>>* tensor_shape_map)
      : operator_def_(nullptr), ws_(ws), device_(nullptr), tensor_shape_map_(tensor_shape_map),
        output_mem_type_(CPU_BUFFER) {}

  void reset(const OperatorDef* op_def) { operator_def_ = op_def; }
  void set_device(Device* device) { device_ = device; }
  void set_output_mem_type(MemoryType type) {
    CHECK(operator_def_ != nullptr);
    output_mem_type_ = type;
  }
  const OperatorDef* operator_def() const { return operator_def_; }
  Workspace* workspace() const { return ws_; }
  Device* device() const { return device_; }
  std::unordered_map<std::string, std::vector<index_t>>* tensor_shape_map() const {
    return tensor_shape_map_;
  }
  MemoryType output_mem_type() const { return output_mem_type_; }

 private:
  const OperatorDef* operator_def_;
  Workspace* ws_;
  Device* device_;
  std::unordered_map<std::string, std::vector<index_t>>* tensor_shape_map_;
  MemoryType output_mem_type_;
};

// INVALID_ARGS "op <name>: <what>", the status of a damaged model's operator.
inline Status invalid_op(const std::string& op_name, const std::string& what) {
  return Status(Status::INVALID_ARGS, "op " + op_name + ": " + what);
}

class Operator {
 public:
  explicit Operator(OpBuildContext* context);
  virtual ~Operator() = default;

  virtual Status init(OpInitContext* context);
  virtual Status run(OpContext* context) = 0;

  const Tensor* input(unsigned int idx) {
    CHECK(idx < inputs_.size());
    return inputs_[idx];
  }
  const Tensor* get_input(unsigned int idx) { return input(idx); }
  Tensor* output(unsigned int idx) { return outputs_[idx]; }
  int num_input() const { return static_cast<int>(inputs_.size()); }
  int num_output() const { return static_cast<int>(outputs_.size()); }
  const std::vector<const Tensor*>& inputs() const { return inputs_; }
  const std::vector<Tensor*>& outputs() const { return outputs_; }

  bool has_debug_def() const { return operator_def_ != nullptr; }
  const OperatorDef& debug_def() const {
    CHECK(has_debug_def(), "operator_def was null!");
    return *operator_def_;
  }
  std::shared_ptr<OperatorDef> operator_def() const { return operator_def_; }

  template <typename T>
  T get_arg(const std::string& name, const T& default_value) const {
    CHECK(operator_def_, "operator_def was null!");
    return ArgAccessor(*operator_def_).get_single<T>(name, default_value);
  }
  // Lets get_arg<std::string>("x", "literal") and get_arg("x", "literal") work.
  std::string get_arg(const std::string& name, const char* default_value) const {
    return get_arg<std::string>(name, std::string(default_value));
  }
  template <typename T>
  std::vector<T> get_repeated_arg(const std::string& name,
                                  const std::vector<T>& default_value = std::vector<T>()) const {
    CHECK(operator_def_, "operator_def was null!");
    return ArgAccessor(*operator_def_).get_repeated<T>(name, default_value);
  }

 protected:
  // INVALID_ARGS naming this operator: what a damaged model's run ends in.
  Status invalid(const std::string& what) const { return invalid_op(operator_def_->name, what); }

  std::shared_ptr<OperatorDef> operator_def_;
  std::vector<const Tensor*> inputs_;
  std::vector<Tensor*> outputs_;
};

typedef std::function<std::unique_ptr<Operator>(OpBuildContext*)> OpCreator;
typedef std::function<std::set<DeviceType>(OpTraitsContext*)> DevicePlacer;
typedef std::function<void(OpTraitsContext*)> MemoryTypeSetter;
typedef std::function<std::vector<DataOrder>(OpTraitsContext*)> InputOrderSelector;
// Checks the arguments an operator type reads when it is created (counts,
// ranges, names of enumerations), so that a damaged model ends in a status
// before a constructor or a run can stop the program on them.
typedef std::function<Status(const OperatorDef&)> ArgValidator;

// One per operator type: its creators by key and its three rules.
struct OpRegistration {
  OpRegistration();
  ~OpRegistration();
  void add_creator(const std::string& key, OpCreator creator);

  std::set<DeviceType> devices;
  std::unordered_map<std::string, OpCreator> creators;
  DevicePlacer device_placer;
  MemoryTypeSetter memory_type_setter;
  InputOrderSelector input_order_selector;
  ArgValidator arg_validator;
};

class OpTraitsBuilder {
 public:
  explicit OpTraitsBuilder(std::string op_type) : op_type_(std::move(op_type)) {}

  OpTraitsBuilder& set_device_placer(DevicePlacer placer) {
    device_placer_ = std::move(placer);
    return *this;
  }
  OpTraitsBuilder& set_input_order_selector(InputOrderSelector selector) {
    input_order_selector_ = std::move(selector);
    return *this;
  }
  OpTraitsBuilder& set_arg_validator(ArgValidator validator) {
    arg_validator_ = std::move(validator);
    return *this;
  }
  // Other names the operator files use for the same slot.
  OpTraitsBuilder& set_input_format_selector(InputOrderSelector selector) {
    return set_input_order_selector(std::move(selector));
  }
  OpTraitsBuilder& set_input_data_format_selector(InputOrderSelector selector) {
    return set_input_order_selector(std::move(selector));
  }

  const std::string& op_type() const { return op_type_; }
  void finalize(OpRegistration* registration) const;

 private:
  std::string op_type_;
  DevicePlacer device_placer_;
  MemoryTypeSetter memory_type_setter_;
  InputOrderSelector input_order_selector_;
  ArgValidator arg_validator_;
};

class OpRegistry {
 public:
  OpRegistry();
  virtual ~OpRegistry();

  Status register_op(const std::string& op_type, DeviceType device_type, DataType dt,
                     OpCreator creator);
  Status register_traits(const OpTraitsBuilder& builder);

  std::set<DeviceType> devices_for(const std::string& op_type, OpTraitsContext* context) const;
  void select_memory_types(const std::string& op_type, OpTraitsContext* context) const;
  std::vector<DataOrder> input_data_orders(const std::string& op_type, OpTraitsContext* context) const;
  std::unique_ptr<Operator> create_operator(OpBuildContext* context, DeviceType device_type) const;

  // Whether create_operator would find a creator: lets the engine turn an
  // unknown operator of a model into a status instead of an abort.
  bool has_op_type(const std::string& op_type) const { return registry_.count(op_type) != 0; }
  bool has_creator(const std::string& op_type, DeviceType device_type, DataType dt) const;
  // The type's argument check, or success when it has none.
  Status validate_args(const OperatorDef& op_def) const;

  const std::unordered_map<std::string, std::unique_ptr<OpRegistration>>& registrations() const {
    return registry_;
  }

  static std::string op_key(const std::string& op_type, DeviceType device_type, DataType dt);

 protected:
  std::unordered_map<std::string, std::unique_ptr<OpRegistration>> registry_;

 private:
  OpRegistration* registration_for(const std::string& op_type);
};

// Creator helper for operator files: register_op(registry, "Type", CPU,
// DT_FLOAT, make_op_creator<MyOp<float>>()).
template <typename OpType>
OpCreator make_op_creator() {
  return [](OpBuildContext* context) -> std::unique_ptr<Operator> {
    return std::make_unique<OpType>(context);
  };
}

}  // namespace qvd

#endif  // QVDNN_CORE_OPERATOR_H_
