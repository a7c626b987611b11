/*
 * Ties OpenMP and gemmlowp to a set of CPU cores picked from the core frequencies and a binding
 * policy. The constructor only stores its arguments and creates the gemmlowp context; init does
 * the configuring and works on the context passed to it. The OpenMP settings it changes belong to
 * the calling thread's environment, not to this object.
 */
#include "qvdnn/core/runtime/cpu/cpu_runtime.h"

#include <omp.h>

#include <cmath>

#include "qvdnn/core/runtime/cpu/gemmlowp_context.h"
#include "qvdnn/port/env.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

CPURuntime::CPURuntime(int32_t num_threads, CpuBindPolicy policy, ThreadPool* thread_pool)
    : num_threads_(num_threads), gemm_context_(new GemmlowpContext(thread_pool)), policy_(policy),
      thread_pool_(thread_pool) {}

CPURuntime::~CPURuntime() = default;

Status CPURuntime::init(int32_t num_threads, CpuBindPolicy policy, GemmlowpContext* gemm_context) {
  std::vector<float> cpus_frequency;
  RETURN_IF_ERROR(get_cpus_frequency(&cpus_frequency));
  if (cpus_frequency.empty()) return Status::RUNTIME_ERROR;
  const size_t omp_num_threads_hint = static_cast<size_t>(static_cast<int64_t>(num_threads));
  std::vector<size_t> cores_to_use;
  RETURN_IF_ERROR(qvd::utils::select_cpus(cpus_frequency, policy, omp_num_threads_hint, &cores_to_use));
  const int32_t chosen = static_cast<int32_t>(cores_to_use.size());
  // A count below 1 means all chosen cores, and a larger count than there are cores is cut down:
  // 20 threads on 8 cores become 8.
  const int32_t omp_threads = (num_threads < 1 || num_threads > chosen) ? chosen : num_threads;

  if (policy == CPU_BIND_NONE) {
    if (gemm_context != nullptr) gemm_context->set_max_num_threads(0);
    // The policy may choose no cores, which makes omp_threads 0, but OpenMP needs a positive
    // count.
    omp_set_num_threads(std::max(omp_threads, 1));
    return Status::SUCCESS;
  }

  if (gemm_context != nullptr) gemm_context->set_max_num_threads(omp_threads);
  port::env()->sched_set_affinity(cores_to_use);
  VLOG(1) << "Set OpenMP threads number: " << omp_threads
          << ", CPU core IDs: " << make_string(cores_to_use);
  // When the first and last chosen cores differ in speed, guided scheduling lets faster cores take
  // more work. This affects only loops declared with schedule(runtime).
  if (std::fabs(cpus_frequency[cores_to_use.front()] - cpus_frequency[cores_to_use.back()]) >= 1e-6) {
    omp_set_schedule(omp_sched_guided, 1);
  } else {
    omp_set_schedule(omp_sched_static, 0);
  }
  omp_set_num_threads(omp_threads);

  // Each slot starts as a failure, so an iteration that never ran is not mistaken for success.
  std::vector<Status> statuses(static_cast<size_t>(omp_threads), Status(Status::INVALID_ARGS));
#pragma omp parallel for schedule(static)
  // With as many iterations as threads, the static schedule gives each thread of a full team one
  // iteration, in which it binds itself.
  for (int32_t i = 0; i < omp_threads; ++i) {
    VLOG(1) << "Set affinity for OpenMP thread " << omp_get_thread_num() << "/"
            << omp_get_num_threads();
    statuses[static_cast<size_t>(i)] = port::env()->sched_set_affinity(cores_to_use);
  }
  for (const Status& s : statuses) {
    if (s != Status::SUCCESS) return Status::INVALID_ARGS;
  }
  return Status::SUCCESS;
}

}  // namespace qvd
