/*
 * Implements the client-facing value types and passes engine calls through to Engine::Impl, which
 * does the actual work. A client fills an EngineConfig, wraps its float buffers in EngineTensors,
 * gets an engine from create_engine_from_buffer and then calls run. Configs and tensors each own a
 * heap record that their constructors always allocate, so the accessors dereference it without a
 * null check.
 */
#include "qvdnn/library/qvdnn.h"

#include <cstdint>

#include "qvdnn/library/engine_impl.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

// The initialisers are positional: thread count -1, the device, then affinity policy 0, so they
// must follow the field order of Record.
EngineConfig::EngineConfig(DeviceType device_type)
    : record_(new Record{-1, static_cast<int32_t>(device_type), 0}) {}
EngineConfig::~EngineConfig() = default;
EngineConfig::EngineConfig(const EngineConfig& other) : record_(new Record(*other.record_)) {}
EngineConfig& EngineConfig::operator=(const EngineConfig& other) {
  if (this != &other) *record_ = *other.record_;
  return *this;
}

Status EngineConfig::set_cpu_thread_policy(int num_threads, int policy) {
  record_->num_threads = num_threads;
  record_->cpu_affinity_policy = policy;
  return Status::SUCCESS;
}

int EngineConfig::num_threads() const { return record_->num_threads; }
DeviceType EngineConfig::device_type() const { return static_cast<DeviceType>(record_->device_type); }
int EngineConfig::cpu_affinity_policy() const { return record_->cpu_affinity_policy; }

EngineTensor::EngineTensor() : inner_(new Inner()) {}

EngineTensor::EngineTensor(const std::vector<int64_t>& shape, std::shared_ptr<float> data, DataOrder order)
    : inner_(new Inner()) {
  // Checked before the move below, which leaves the parameter empty.
  CHECK_NOTNULL(data.get());
  CHECK(order == DataOrder::NONE || order == DataOrder::NHWC || order == DataOrder::NCHW ||
            order == DataOrder::OIHW,
        "Only support NONE, NHWC, NCHW and OIHW formats of input.");
  inner_->shape = shape;
  inner_->data = std::move(data);
  inner_->order = order;
  // Formed as the original did: float product truncated to 32 bits per step.
  // A product past 32 bits saturates, as the phone's conversion does (a bare
  // cast of it is undefined here).
  int32_t size = 1;
  // Shape {1, 2, 3, 4} gives 24 and an empty shape gives 1. Float keeps 24 significant bits, so
  // {16777217} gives 16777216; {65536, 65536} reaches 2^32 and is held at INT32_MAX.
  for (int64_t d : shape) {
    const float product = static_cast<float>(size) * static_cast<float>(d);
    size = product >= 2147483648.f ? INT32_MAX : product < -2147483648.f ? INT32_MIN : static_cast<int32_t>(product);
  }
  inner_->buffer_size = size;
}

// Shape, order and size become the copy's own, while the float buffer stays shared. Declaring this
// copy constructor suppresses the implicit move, so even std::move copies and the source keeps its
// record.
EngineTensor::EngineTensor(const EngineTensor& other) : inner_(new Inner(*other.inner_)) {}

EngineTensor& EngineTensor::operator=(const EngineTensor& other) {
  if (this != &other) *inner_ = *other.inner_;
  return *this;
}

EngineTensor::~EngineTensor() = default;

Engine::Engine(const EngineConfig& config) : impl_(new Impl(config)) {}
// Defined here because destroying impl_ needs the complete Impl type, which the public header only
// declares.
Engine::~Engine() = default;

Status Engine::init(const unsigned char* model_data, size_t model_size,
                    const std::vector<std::string>& input_nodes,
                    const std::vector<std::string>& output_nodes) {
  return impl_->init(model_data, model_size, input_nodes, output_nodes);
}

Status Engine::run(const std::map<std::string, EngineTensor>& inputs,
                   std::map<std::string, EngineTensor>* outputs, RunMetadata* run_metadata) {
  return impl_->run(inputs, outputs, run_metadata);
}

std::shared_ptr<Engine> create_engine_from_buffer(const unsigned char* model_data, size_t model_size,
                                                  const std::vector<std::string>& input_nodes,
                                                  const std::vector<std::string>& output_nodes,
                                                  const EngineConfig& config, Status* status) {
  auto engine = std::make_shared<Engine>(config);
  Status result = engine->init(model_data, model_size, input_nodes, output_nodes);
  // Must be read before the move below, since a moved-from Status reads as RUNTIME_ERROR. Moving
  // also hands the caller the message without the code name that a copy would prepend.
  const bool ok = result == Status::SUCCESS;
  if (status != nullptr) *status = std::move(result);
  if (!ok) {
    LOG(ERROR) << "Initial Network Failed";
    engine.reset();
  }
  return engine;
}

}  // namespace qvd
