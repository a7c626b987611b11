#ifndef QVDNN_LIBRARY_ENGINE_IMPL_H_
#define QVDNN_LIBRARY_ENGINE_IMPL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/device.h"
#include "qvdnn/core/net.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/workspace.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {

class Engine::Impl {
 public:
  // The registry is taken over; tests hand in one of their own.
  Impl(const EngineConfig& config, std::unique_ptr<OpRegistry> op_registry);
  explicit Impl(const EngineConfig& config);
  ~Impl();

  Status init(const unsigned char* model_data, size_t model_size,
              const std::vector<std::string>& input_nodes,
              const std::vector<std::string>& output_nodes);
  Status run(const std::map<std::string, EngineTensor>& inputs,
             std::map<std::string, EngineTensor>* outputs, RunMetadata* run_metadata);

  Workspace* workspace() { return ws_.get(); }

 private:
  Status transpose_input(const std::pair<const std::string, EngineTensor>& input, Tensor* input_tensor);
  Status transpose_output(const Tensor* output_tensor, std::pair<const std::string, EngineTensor>* output);
  Status check_registered(const NetDef& net_def, bool adapted) const;
  Status load(const unsigned char* model_data, size_t model_size, const std::vector<std::string>& input_nodes,
              const std::vector<std::string>& output_nodes);

  // Declared in reverse order of safe release: the net (operators) goes
  // first, then the device, the tensors, the model bytes they borrow, the
  // registry and finally the thread pool everything above runs on.
  DeviceType device_type_;
  bool is_quantized_model_;
  // One model per engine: a second init would mix its tensors with the
  // first's, and a failed one leaves a net that must not run.
  bool init_called_ = false;
  bool ready_ = false;
  std::unique_ptr<ThreadPool> thread_pool_;
  std::unique_ptr<OpRegistry> op_registry_;
  std::unique_ptr<NetDef> net_def_;
  std::unique_ptr<Workspace> ws_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<NetBase> net_;
  std::map<std::string, IoTensorInfo> input_info_map_;
  std::map<std::string, IoTensorInfo> output_info_map_;
};

}  // namespace qvd

#endif  // QVDNN_LIBRARY_ENGINE_IMPL_H_
