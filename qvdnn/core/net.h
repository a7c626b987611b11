#ifndef QVDNN_CORE_NET_H_
#define QVDNN_CORE_NET_H_

#include <memory>
#include <vector>

#include "qvdnn/core/device.h"
#include "qvdnn/core/memory_optimizer.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/workspace.h"
#include "qvdnn/library/qvdnn.h"

namespace qvd {

class NetBase {
 public:
  virtual ~NetBase() = default;
  virtual Status init() = 0;
  virtual Status run(RunMetadata* run_metadata) = 0;
};

// Creates the operators of an adapted net, plans their outputs, and runs them
// one after another on the calling thread.
class SerialNet : public NetBase {
 public:
  SerialNet(const OpRegistry* op_registry, const NetDef* net_def, Workspace* ws, Device* target_device,
            MemoryOptimizer* mem_optimizer);
  ~SerialNet() override;

  Status init() override;
  Status run(RunMetadata* run_metadata) override;

 private:
  void log_tensor_range(const Operator* op) const;

  Workspace* ws_;
  Device* target_device_;
  std::unique_ptr<CPUDevice> cpu_device_;
  std::vector<std::unique_ptr<Operator>> operators_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_NET_H_
