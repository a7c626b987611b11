/*
 * Checks how the CPU device, its runtime and the gemmlowp context fit together on a shared thread
 * pool. The tests cover ownership, the thread counts and schedule that init derives from a policy,
 * and a real matrix product run through the pool. The expected core counts assume the 8 equal
 * cores described below. OpenMP settings outlive a test, so the one that compares them saves and
 * restores them.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <vector>

#include "qvdnn/core/device.h"
#include "qvdnn/core/runtime/cpu/gemmlowp_context.h"

namespace qvd {
namespace {

TEST(CPUDeviceTest, PartsAndLifetime) {
  ThreadPool pool(3, CPU_BIND_FAST_FIRST);
  pool.init();
  {
    // The device borrows the pool, so the inner scope destroys the device first and leaves the
    // pool usable.
    CPUDevice device(3, CPU_BIND_FAST_FIRST, &pool);
    EXPECT_EQ(device.device_type(), CPU);
    EXPECT_EQ(device.allocator(), get_cpu_allocator());
    EXPECT_EQ(device.cpu_runtime()->thread_pool(), &pool);
    EXPECT_EQ(device.scratch_buffer()->size(), 0);
    EXPECT_EQ(device.scratch_buffer()->offset(), 0);
    ASSERT_NE(device.cpu_runtime()->get_gemmlowp_context(), nullptr);
    // The CPURuntime constructor does not set this count, so 3 shows that the device passed its
    // thread count on.
    EXPECT_EQ(device.cpu_runtime()->get_gemmlowp_context()->max_num_threads(), 3);
  }
  // The pool outlives the device and still works.
  int calls = 0;
  // The increment is atomic because several pool threads may run the callback at once.
  pool.run([&](size_t) { __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST); }, 7);
  EXPECT_EQ(calls, 7);
}

TEST(CPURuntimeTest, NoBindingLeavesGemmlowpToItself) {
  ThreadPool pool(1, CPU_BIND_NONE);
  CPURuntime runtime(-1, CPU_BIND_NONE, &pool);
  // Without binding, init sets gemmlowp's limit to 0, which leaves the thread count to gemmlowp.
  // The second call shows that a binding policy replaces that with a fixed count on the same
  // context.
  EXPECT_EQ(runtime.init(-1, CPU_BIND_NONE, runtime.get_gemmlowp_context()), Status::SUCCESS);
  EXPECT_EQ(runtime.get_gemmlowp_context()->max_num_threads(), 0);
  EXPECT_EQ(runtime.init(2, CPU_BIND_FAST_FIRST, runtime.get_gemmlowp_context()), Status::SUCCESS);
  EXPECT_EQ(runtime.get_gemmlowp_context()->max_num_threads(), 2);
}

// The OpenMP and gemmlowp thread counts follow the chosen cores (8 equal
// ones here); equal cores get the static schedule.
TEST(CPURuntimeTest, ThreadCountsAndSchedule) {
  const int saved_threads = omp_get_max_threads();
  omp_sched_t saved_kind;
  int saved_chunk = 0;
  omp_get_schedule(&saved_kind, &saved_chunk);
  ThreadPool pool(1, CPU_BIND_NONE);
  CPURuntime runtime(-1, CPU_BIND_NONE, &pool);
  struct Case {
    int32_t num_threads;
    CpuBindPolicy policy;
    int threads;
  } cases[] = {
      {2, CPU_BIND_FAST_FIRST, 2},
      {-1, CPU_BIND_FAST_FIRST, 8},   // choose: all chosen cores
      {0, CPU_BIND_SLOW_FIRST, 8},
      {20, CPU_BIND_FAST_FIRST, 8},   // more than the chosen cores
      {3, CPU_BIND_FAST_SET, 3},
      {-1, CPU_BIND_FAST_SET, 5},
  };
  for (const Case& c : cases) {
    // Starts each case from a schedule that init never sets, so the static result below must come
    // from init and not from an earlier case.
    omp_set_schedule(omp_sched_dynamic, 7);
    ASSERT_EQ(runtime.init(c.num_threads, c.policy, runtime.get_gemmlowp_context()), Status::SUCCESS);
    EXPECT_EQ(runtime.get_gemmlowp_context()->max_num_threads(), c.threads) << c.num_threads;
    // Reports the value set by omp_set_num_threads, without starting a parallel region.
    EXPECT_EQ(omp_get_max_threads(), c.threads) << c.num_threads;
    omp_sched_t kind;
    int chunk = -1;
    omp_get_schedule(&kind, &chunk);
    EXPECT_EQ(kind, omp_sched_static);
    EXPECT_EQ(chunk, 0);
  }
  // No binding: no cores, so OpenMP runs one thread.
  ASSERT_EQ(runtime.init(4, CPU_BIND_NONE, runtime.get_gemmlowp_context()), Status::SUCCESS);
  // The 4 requested threads exceed the 0 chosen cores, so the count falls to 0 and is then raised
  // to 1.
  EXPECT_EQ(omp_get_max_threads(), 1);
  // Puts back the process's earlier settings so that later tests do not inherit these.
  omp_set_num_threads(saved_threads);
  omp_set_schedule(saved_kind, saved_chunk);
}

// A uint8 product through gemmlowp, its tasks on the engine's pool.
TEST(GemmlowpContextTest, RunsOnTheEnginePool) {
  ThreadPool pool(3, CPU_BIND_FAST_FIRST);
  pool.init();
  CPUDevice device(3, CPU_BIND_FAST_FIRST, &pool);
  GemmlowpContext* context = device.cpu_runtime()->get_gemmlowp_context();
  const int rows = 256, depth = 128, cols = 256;  // large enough for several tasks
  std::vector<uint8_t> lhs(rows * depth), rhs(depth * cols);
  // 7 does not divide the row length 128, nor 5 the row length 256 below, so neighbouring rows
  // differ and a mixed-up index would show in the result.
  for (size_t i = 0; i < lhs.size(); ++i) lhs[i] = static_cast<uint8_t>(i % 7);
  for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = static_cast<uint8_t>(i % 5);
  std::vector<int32_t> result(rows * cols);
  gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor> l(lhs.data(), rows, depth);
  gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor> r(rhs.data(), depth, cols);
  gemmlowp::MatrixMap<int32_t, gemmlowp::MapOrder::RowMajor> out(result.data(), rows, cols);
  // gemmlowp adds the offsets -1 and -2 to the lhs and rhs entries, and the empty output pipeline
  // leaves the raw int32 sums.
  gemmlowp::GemmWithOutputPipeline<uint8_t, int32_t, gemmlowp::L8R8WithLhsNonzeroBitDepthParams>(
      context, l, r, &out, -1, -2, std::make_tuple());
  // The steps of 13 and 11 sample 20 rows and 24 columns, 480 entries, which keeps the plain
  // triple loop short.
  for (int i = 0; i < rows; i += 13) {
    for (int j = 0; j < cols; j += 11) {
      int32_t want = 0;
      // Repeats the product by definition, with the offsets written as subtractions. Each term
      // lies between -10 and 10, so 128 of them stay far inside int32_t.
      for (int k = 0; k < depth; ++k) want += (lhs[i * depth + k] - 1) * (rhs[k * cols + j] - 2);
      ASSERT_EQ(result[i * cols + j], want) << i << "," << j;
    }
  }
}

}  // namespace
}  // namespace qvd
