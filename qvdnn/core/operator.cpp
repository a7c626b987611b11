/*
 * Resolves an operator's tensor names against a workspace, and keeps the table that maps operator
 * types to their creators and their placement, memory, data-order and argument rules. Registration
 * fills one entry per type, from creators and from trait builders, and later queries run the rules
 * stored there. To build an operator, the registry derives a key from type, device and data type
 * and calls the creator found under it. The new operator holds no tensors until init has run.
 */
#include "qvdnn/core/operator.h"

#include "qvdnn/core/workspace.h"

namespace qvd {

Operator::Operator(OpBuildContext* context) : operator_def_(context->operator_def()) {}

// Looks every input up by name, so whatever produces an input must already have put its tensor in
// the workspace. Both tensor lists are appended to without being cleared, so a second call would
// add every entry again.
Status Operator::init(OpInitContext* context) {
  Workspace* ws = context->workspace();
  for (const std::string& input_str : operator_def_->input) {
    const Tensor* tensor = ws->get_tensor(input_str);
    CHECK(tensor != nullptr, "op ", operator_def_->type,
          ": Encountered a non-existing input tensor: ", input_str);
    inputs_.push_back(tensor);
  }
  for (size_t i = 0; i < operator_def_->output.size(); ++i) {
    const std::string& output_str = operator_def_->output[i];
    // An output whose name the workspace already knows shares that tensor, and the type declared
    // for it here is not looked at.
    if (ws->has_tensor(output_str)) {
      outputs_.push_back(ws->get_tensor(output_str));
    } else {
      // Output types are all or nothing: two outputs with one declared type stop here, while an
      // empty list falls back to "T".
      CHECK(operator_def_->output_type.empty() ||
                operator_def_->output.size() == operator_def_->output_type.size(),
            "operator output size != operator output type size", operator_def_->output.size(),
            operator_def_->output_type.size());
      DataType output_type;
      if (i < operator_def_->output_type.size()) {
        output_type = static_cast<DataType>(operator_def_->output_type[i]);
      } else {
        output_type = static_cast<DataType>(get_arg<int>("T", static_cast<int>(DT_FLOAT)));
      }
      outputs_.push_back(CHECK_NOTNULL(ws->create_tensor(output_str, context->device()->allocator(), output_type)));
    }
    // Shapes may be fewer than outputs: with two outputs and one shape, the second output gets no
    // configured shape here.
    if (i < operator_def_->output_shape.size()) {
      const auto& dims = operator_def_->output_shape[i]->dims;
      ws->get_tensor(output_str)->set_configured_shape(std::vector<index_t>(dims.begin(), dims.end()));
    }
  }
  return Status::SUCCESS;
}

// ---- registration ----

OpRegistration::OpRegistration() {
  // Captures this and reads the device set at call time, so devices registered later are included.
  // The object must therefore stay at its address, which the registry ensures by holding it
  // through a unique_ptr.
  device_placer = [this](OpTraitsContext*) { return devices; };
  memory_type_setter = [](OpTraitsContext* context) { context->set_output_mem_type(CPU_BUFFER); };
  // Gives every input the same order, the one in the "order" argument, or NONE without it. The
  // context needs its operator definition set first.
  input_order_selector = [](OpTraitsContext* context) {
    const OperatorDef* op = context->operator_def();
    const int order = ArgAccessor(*op).get_single<int>("order", NONE);
    return std::vector<DataOrder>(op->input.size(), static_cast<DataOrder>(order));
  };
}

// The rules go first: the default placer refers to `devices`.
OpRegistration::~OpRegistration() {
  input_order_selector = nullptr;
  memory_type_setter = nullptr;
  device_placer = nullptr;
  creators.clear();
  devices.clear();
}

void OpRegistration::add_creator(const std::string& key, OpCreator creator) {
  VLOG(3) << "Registering: " << key;
  CHECK(creators.count(key) == 0, "Key already registered: ", key);
  creators[key] = std::move(creator);
}

// Copies just the rules the builder was given, so an unset one leaves the default or an earlier
// builder's rule in place.
void OpTraitsBuilder::finalize(OpRegistration* registration) const {
  if (registration == nullptr) return;
  if (device_placer_) registration->device_placer = device_placer_;
  if (memory_type_setter_) registration->memory_type_setter = memory_type_setter_;
  if (input_order_selector_) registration->input_order_selector = input_order_selector_;
  if (arg_validator_) registration->arg_validator = arg_validator_;
}

OpRegistry::OpRegistry() { registry_.max_load_factor(1.0f); }

OpRegistry::~OpRegistry() { registry_.clear(); }

// The key for type "Conv2D" reads "Conv2D_", the device name, "T_", then the data type name.
// Registration and lookup must both build it here to match.
std::string OpRegistry::op_key(const std::string& op_type, DeviceType device_type, DataType dt) {
  static const std::vector<std::string>* constraints = new std::vector<std::string>{"T"};
  std::string key = op_type + "_" + device_type_name(device_type);
  for (const std::string& name : *constraints) key += name + "_" + data_type_name(dt);
  return key;
}

// Creates the entry on first mention, so creators and traits may be registered in either order. A
// type with traits alone thus counts as registered although it has no creator.
OpRegistration* OpRegistry::registration_for(const std::string& op_type) {
  auto& slot = registry_[op_type];
  if (!slot) slot = std::make_unique<OpRegistration>();
  return slot.get();
}

Status OpRegistry::register_op(const std::string& op_type, DeviceType device_type, DataType dt,
                               OpCreator creator) {
  OpRegistration* registration = registration_for(op_type);
  registration->devices.insert(device_type);
  registration->add_creator(op_key(op_type, device_type, dt), std::move(creator));
  return Status::SUCCESS;
}

Status OpRegistry::register_traits(const OpTraitsBuilder& builder) {
  builder.finalize(registration_for(builder.op_type()));
  return Status::SUCCESS;
}

std::set<DeviceType> OpRegistry::devices_for(const std::string& op_type, OpTraitsContext* context) const {
  CHECK(registry_.count(op_type) != 0, op_type, " operation is not registered.");
  return registry_.at(op_type)->device_placer(context);
}

// The answer is left in the context, to be read with output_mem_type().
void OpRegistry::select_memory_types(const std::string& op_type, OpTraitsContext* context) const {
  CHECK(registry_.count(op_type) != 0, op_type, " operation is not registered.");
  registry_.at(op_type)->memory_type_setter(context);
}

std::vector<DataOrder> OpRegistry::input_data_orders(const std::string& op_type,
                                                     OpTraitsContext* context) const {
  CHECK(registry_.count(op_type) != 0, op_type, " operation is not registered.");
  return registry_.at(op_type)->input_order_selector(context);
}

bool OpRegistry::has_creator(const std::string& op_type, DeviceType device_type, DataType dt) const {
  auto it = registry_.find(op_type);
  if (it == registry_.end()) return false;
  // Half is looked up as float, the same mapping create_operator uses; the two must agree for this
  // answer to hold.
  if (dt == DT_HALF) dt = DT_FLOAT;
  // Other values are refused before a key is built from them.
  if (dt < DT_FLOAT || dt > DT_INT32) return false;
  return it->second->creators.count(op_key(op_type, device_type, dt)) != 0;
}

Status OpRegistry::validate_args(const OperatorDef& op_def) const {
  // The lambda gathers every early return into one status, so that a failure is logged in one
  // place.
  const Status status = [&]() -> Status {
    // Every operator reads its first input and writes its first output
    // whatever its arguments.
    for (const auto& [list, what] : {std::pair{&op_def.input, "input"}, std::pair{&op_def.output, "output"}}) {
      if (list->empty())
        return Status(Status::INVALID_ARGS, "op " + op_def.name + " (" + op_def.type + ") has no " + what);
    }
    auto it = registry_.find(op_def.type);
    // An unregistered type also passes; has_op_type is the query that tells it apart.
    if (it == registry_.end() || !it->second->arg_validator) return Status::SUCCESS;
    return it->second->arg_validator(op_def);
  }();
  if (status != Status::SUCCESS) LOG(ERROR) << "Invalid model: " << status.information();
  return status;
}

// Stops the program on an unknown type or key, so callers that want a status ask has_creator
// first.
std::unique_ptr<Operator> OpRegistry::create_operator(OpBuildContext* context,
                                                      DeviceType device_type) const {
  const OperatorDef& op_def = *context->operator_def();
  const int dtype = ArgAccessor(op_def).get_single<int>("T", static_cast<int>(DT_FLOAT));
  const std::string& op_type = op_def.type;
  VLOG(1) << "Creating operator " << op_def.name << "(" << op_type << "<" << dtype << ">"
          << ") on " << static_cast<int>(device_type);
  CHECK(registry_.count(op_type) != 0, op_type, " operation is not registered.");
  // Only the lookup treats half as float. The definition keeps its "T", so an operator with T =
  // DT_HALF gets the float creator, yet init still creates its outputs as half when no output
  // types are declared.
  const DataType dt = dtype == DT_HALF ? DT_FLOAT : static_cast<DataType>(dtype);
  const std::string key = op_key(op_type, device_type, dt);
  const auto& creators = registry_.at(op_type)->creators;
  auto it = creators.find(key);
  if (it == creators.end()) LOG(FATAL) << "Key not registered: " << key;
  return it->second(context);
}

}  // namespace qvd
