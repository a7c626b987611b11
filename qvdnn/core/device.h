#ifndef QVDNN_CORE_DEVICE_H_
#define QVDNN_CORE_DEVICE_H_

#include <memory>

#include "qvdnn/core/allocator.h"
#include "qvdnn/core/buffer.h"
#include "qvdnn/core/runtime/cpu/cpu_runtime.h"
#include "qvdnn/core/types.h"

namespace qvd {

class Device {
 public:
  virtual ~Device() = default;
  virtual DeviceType device_type() const = 0;
  virtual Allocator* allocator() = 0;
  virtual CPURuntime* cpu_runtime() = 0;
  virtual ScratchBuffer* scratch_buffer() = 0;
};

// Allocator, CPU runtime (thread pool, gemmlowp) and one scratch buffer. The
// thread pool is borrowed: the engine owns it.
class CPUDevice : public Device {
 public:
  CPUDevice(int32_t num_threads, CpuBindPolicy policy, ThreadPool* thread_pool);
  ~CPUDevice() override;

  DeviceType device_type() const override { return CPU; }
  Allocator* allocator() override { return get_cpu_allocator(); }
  CPURuntime* cpu_runtime() override { return cpu_runtime_.get(); }
  ScratchBuffer* scratch_buffer() override { return scratch_buffer_.get(); }

 private:
  std::unique_ptr<CPURuntime> cpu_runtime_;
  std::unique_ptr<ScratchBuffer> scratch_buffer_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_DEVICE_H_
