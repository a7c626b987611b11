#include "qvdnn/core/device.h"

#include "qvdnn/core/runtime/cpu/gemmlowp_context.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

CPUDevice::CPUDevice(int32_t num_threads, CpuBindPolicy policy, ThreadPool* thread_pool)
    : cpu_runtime_(new CPURuntime(num_threads, policy, thread_pool)) {
  GemmlowpContext* context = CHECK_NOTNULL(cpu_runtime_->get_gemmlowp_context());
  // A failed OpenMP set-up leaves the library defaults; the device still works.
  cpu_runtime_->init(num_threads, policy, context);
  scratch_buffer_.reset(new ScratchBuffer(get_cpu_allocator()));
}

CPUDevice::~CPUDevice() {
  scratch_buffer_.reset();
  cpu_runtime_.reset();
}

}  // namespace qvd
