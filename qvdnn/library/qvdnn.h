#ifndef QVDNN_LIBRARY_QVDNN_H_
#define QVDNN_LIBRARY_QVDNN_H_

// The public face of the inference engine.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/types.h"
#include "qvdnn/library/status.h"

namespace qvd {

class EngineConfig {
 public:
  explicit EngineConfig(DeviceType device_type);
  ~EngineConfig();
  EngineConfig(const EngineConfig& other);
  EngineConfig& operator=(const EngineConfig& other);

  // Stored as given; the thread pool clamps the count.
  Status set_cpu_thread_policy(int num_threads, int policy);

  int num_threads() const;
  DeviceType device_type() const;
  int cpu_affinity_policy() const;

 private:
  struct Record {
    int32_t num_threads;
    int32_t device_type;
    int32_t cpu_affinity_policy;
  };
  std::unique_ptr<Record> record_;
};

// A client tensor. Elements are always 32-bit floats for the client and are
// shared between the client and every copy of the tensor.
class EngineTensor {
 public:
  struct Inner {
    DataOrder order = NONE;
    std::vector<int64_t> shape;
    std::shared_ptr<float> data;
    int64_t buffer_size = 0;
  };

  EngineTensor();
  EngineTensor(const std::vector<int64_t>& shape, std::shared_ptr<float> data,
               DataOrder order);
  EngineTensor(const EngineTensor& other);
  EngineTensor& operator=(const EngineTensor& other);
  ~EngineTensor();

  const std::vector<int64_t>& shape() const { return inner_->shape; }
  std::shared_ptr<float> data() const { return inner_->data; }
  DataOrder data_format() const { return inner_->order; }
  Inner* inner() const { return inner_.get(); }

 private:
  std::unique_ptr<Inner> inner_;
};

struct OpTiming {
  int64_t start_us = 0;
  int64_t end_us = 0;
};

struct ConvPoolProfile {
  int32_t padding_type = -1;
  std::vector<int32_t> strides;
  std::vector<int32_t> padding_values;
  std::vector<int32_t> dilations;
  std::vector<int64_t> kernels;
};

struct OpProfile {
  std::string operator_name;
  std::string type;
  OpTiming timing;
  ConvPoolProfile conv_pool;
  std::vector<std::vector<int64_t>> output_shapes;
};

// Filled by a run when the caller hands one in: one profile per operator.
struct RunMetadata {
  std::vector<OpProfile> op_profiles;
};

class Engine {
 public:
  class Impl;

  explicit Engine(const EngineConfig& config);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Status init(const unsigned char* model_data, size_t model_size,
              const std::vector<std::string>& input_nodes,
              const std::vector<std::string>& output_nodes);
  Status run(const std::map<std::string, EngineTensor>& inputs,
             std::map<std::string, EngineTensor>* outputs, RunMetadata* run_metadata = nullptr);

 private:
  std::unique_ptr<Impl> impl_;
};

// Builds an engine from a whole model file in memory. The bytes are copied;
// the caller may free them on return. A model that cannot be built (malformed,
// truncated, unknown operators, out of memory) gives a null engine; `status`,
// when given, receives the reason.
std::shared_ptr<Engine> create_engine_from_buffer(const unsigned char* model_data, size_t model_size,
                                                  const std::vector<std::string>& input_nodes,
                                                  const std::vector<std::string>& output_nodes,
                                                  const EngineConfig& config,
                                                  Status* status = nullptr);

}  // namespace qvd

#endif  // QVDNN_LIBRARY_QVDNN_H_
