#ifndef QVDNN_CORE_RUNTIME_CPU_CPU_RUNTIME_H_
#define QVDNN_CORE_RUNTIME_CPU_CPU_RUNTIME_H_

#include <cstdint>
#include <memory>

#include "qvdnn/library/status.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {

// gemmlowp's multi-thread context running its tasks on the engine's pool;
// include "qvdnn/core/runtime/cpu/gemmlowp_context.h" to use it.
class GemmlowpContext;

class CPURuntime {
 public:
  CPURuntime(int32_t num_threads, CpuBindPolicy policy, ThreadPool* thread_pool);
  ~CPURuntime();

  // Sets the OpenMP thread count, schedule and binding and the gemmlowp
  // context's thread count from the chosen cores.
  Status init(int32_t num_threads, CpuBindPolicy policy, GemmlowpContext* gemm_context);

  GemmlowpContext* get_gemmlowp_context() { return gemm_context_.get(); }
  ThreadPool* thread_pool() { return thread_pool_; }
  int32_t num_threads() const { return num_threads_; }
  CpuBindPolicy policy() const { return policy_; }

 private:
  int32_t num_threads_;
  std::unique_ptr<GemmlowpContext> gemm_context_;
  CpuBindPolicy policy_;
  ThreadPool* thread_pool_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_RUNTIME_CPU_CPU_RUNTIME_H_
