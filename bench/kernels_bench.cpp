// Single-core throughput of the ARM kernels, in GFLOP/s, at the shapes of a
// MobileNet-style 512 x 512 segmentation net. The context line gives the
// machine's single-core peak (FMA lanes x 2 x FMA units x clock) so that the
// ratio to the physical limit is visible. On x86-64 the kernels run as
// 4-lane NEON through SIMDe, at most half of an AVX2 core's peak; only the
// GEMM tile (and so the 1 x 1 and Winograd products) uses 8 lanes there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/allocator.h"
#include "qvdnn/core/device.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"
#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/arm/fp32/gemm.h"
#include "qvdnn/ops/common/transpose.h"
#include "qvdnn/utils/thread_pool.h"

namespace {

using qvd::index_t;

struct Env {
  explicit Env(int threads = 1)
      : pool(threads, qvd::CPU_BIND_NONE), device(threads, qvd::CPU_BIND_NONE, &pool), context(nullptr, &device) {
    pool.init();
  }
  qvd::ThreadPool pool;
  qvd::CPUDevice device;
  qvd::OpContext context;
};

std::unique_ptr<qvd::Tensor> tensor(const std::vector<index_t>& shape, bool weight = false) {
  auto t = std::make_unique<qvd::Tensor>(qvd::get_cpu_allocator(), qvd::DT_FLOAT, weight);
  (void)t->resize(shape);
  float* d = t->mutable_data<float>();
  for (index_t i = 0; i < t->size(); ++i) d[i] = static_cast<float>((i * 7919) % 2001 - 1000) / 1000.f;
  return t;
}

void report(benchmark::State& state, double flops_per_call) {
  state.counters["GFLOP/s"] = benchmark::Counter(flops_per_call * static_cast<double>(state.iterations()) / 1e9,
                                                 benchmark::Counter::kIsRate);
}

// args: C, O, H, W
template <typename Kernel>
void conv(benchmark::State& state, int k, int stride, int threads = 1) {
  Env env(threads);
  const index_t c = state.range(0), o = state.range(1), h = state.range(2), w = state.range(3);
  auto input = tensor({1, c, h, w});
  auto filter = tensor({o, c, k, k}, true);
  auto output = std::make_unique<qvd::Tensor>(qvd::get_cpu_allocator(), qvd::DT_FLOAT);
  Kernel kernel({}, qvd::ops::SAME);
  for (auto _ : state) {
    (void)kernel.compute(&env.context, input.get(), filter.get(), output.get());
    benchmark::ClobberMemory();
  }
  report(state, 2.0 * o * output->dim(2) * output->dim(3) * c * k * k);
  (void)stride;
}

void BM_Conv2dK1x1(benchmark::State& s) { conv<qvd::ops::arm::fp32::Conv2dK1x1>(s, 1, 1); }
// The matting model's 1 x 1 shapes on 1 and 4 threads (args: C, O, H, W, threads).
void BM_Conv2dK1x1Threads(benchmark::State& s) {
  conv<qvd::ops::arm::fp32::Conv2dK1x1>(s, 1, 1, static_cast<int>(s.range(4)));
}
void BM_Conv2dK3x3S1(benchmark::State& s) { conv<qvd::ops::arm::fp32::Conv2dK3x3S1>(s, 3, 1); }
void BM_Conv2dK3x3S2(benchmark::State& s) { conv<qvd::ops::arm::fp32::Conv2dK3x3S2>(s, 3, 2); }
void BM_Conv2dK3x3Winograd(benchmark::State& s) {
  conv<qvd::ops::arm::fp32::Conv2dK3x3Winograd>(s, 3, 1);
}

template <typename Kernel>
void depthwise(benchmark::State& state) {
  Env env;
  const index_t c = state.range(0), h = state.range(1), w = state.range(2);
  auto input = tensor({1, c, h, w});
  auto filter = tensor({1, c, 3, 3}, true);
  auto output = std::make_unique<qvd::Tensor>(qvd::get_cpu_allocator(), qvd::DT_FLOAT);
  Kernel kernel({}, qvd::ops::SAME);
  for (auto _ : state) {
    (void)kernel.compute(&env.context, input.get(), filter.get(), output.get());
    benchmark::ClobberMemory();
  }
  report(state, 2.0 * c * output->dim(2) * output->dim(3) * 9);
}
void BM_DepthwiseConv2dK3x3S1(benchmark::State& s) {
  depthwise<qvd::ops::arm::fp32::DepthwiseConv2dK3x3S1>(s);
}
void BM_DepthwiseConv2dK3x3S2(benchmark::State& s) {
  depthwise<qvd::ops::arm::fp32::DepthwiseConv2dK3x3S2>(s);
}

// args: rows, depth, cols
void BM_Gemm(benchmark::State& state) {
  Env env;
  const index_t m = state.range(0), k = state.range(1), n = state.range(2);
  auto lhs = tensor({m, k}), rhs = tensor({k, n}), out = tensor({m, n});
  qvd::ops::arm::fp32::Gemm gemm;
  for (auto _ : state) {
    env.device.scratch_buffer()->rewind();
    (void)gemm.compute(&env.context, lhs.get(), rhs.get(), 1, m, k, k, n, false, false, false, false,
                       false, out.get());
    benchmark::ClobberMemory();
  }
  report(state, 2.0 * m * n * k);
}

// Fork-join cost of the engine's pool: one dispatch of `threads` tasks that
// each touch one cache line (args: threads). At ~100 operators a pass, this
// is what a thread count has to win back per operator.
void BM_PoolDispatch(benchmark::State& state) {
  qvd::ThreadPool pool(state.range(0), qvd::CPU_BIND_NONE);
  pool.init();
  std::vector<int64_t> sink(static_cast<size_t>(16 * pool.thread_count()));
  for (auto _ : state) {
    pool.compute_1d([&](int64_t s, int64_t e, int64_t) {
      for (int64_t i = s; i < e; ++i) sink[static_cast<size_t>(16 * i)] += 1;
    }, 0, static_cast<int64_t>(pool.thread_count()), 1, 1, -1);
  }
  benchmark::DoNotOptimize(sink.data());
}

// The engine's layout conversion of a client's NHWC image into the model's
// NCHW planes and back (args: to_planes, channels, height, width, threads).
void BM_Transpose(benchmark::State& state) {
  qvd::ThreadPool pool(state.range(4), qvd::CPU_BIND_NONE);
  pool.init();
  const bool to_planes = state.range(0) != 0;
  const index_t c = state.range(1), h = state.range(2), w = state.range(3);
  std::vector<float> in(static_cast<size_t>(c * h * w), 1.f), out(in.size());
  const std::vector<int64_t> shape = to_planes ? std::vector<int64_t>{1, h, w, c} : std::vector<int64_t>{1, c, h, w};
  const std::vector<int> dims = to_planes ? std::vector<int>{0, 3, 1, 2} : std::vector<int>{0, 2, 3, 1};
  for (auto _ : state) {
    (void)qvd::transpose_data(&pool, in.data(), shape, dims, out.data());
    benchmark::ClobberMemory();
  }
}

// Pointwise convolutions of the encoder (expand and project) and decoder.
BENCHMARK(BM_Conv2dK1x1)
    ->Args({32, 64, 256, 256})
    ->Args({96, 24, 128, 128})
    ->Args({144, 32, 64, 64})
    ->Args({64, 384, 32, 32})
    ->Args({160, 960, 16, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conv2dK1x1Threads)
    ->Args({16, 16, 128, 128, 1})
    ->Args({16, 16, 128, 128, 4})
    ->Args({16, 72, 64, 64, 1})
    ->Args({16, 72, 64, 64, 4})
    ->Args({96, 32, 16, 16, 1})
    ->Args({96, 32, 16, 16, 4})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Conv2dK3x3S2)->Args({3, 32, 512, 512})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conv2dK3x3S1)->Args({4, 4, 256, 256})->Args({32, 32, 64, 64})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conv2dK3x3Winograd)
    ->Args({32, 32, 64, 64})
    ->Args({64, 64, 32, 32})
    ->Args({16, 16, 128, 128})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthwiseConv2dK3x3S1)
    ->Args({32, 256, 256})
    ->Args({144, 64, 64})
    ->Args({384, 32, 32})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthwiseConv2dK3x3S2)->Args({96, 256, 256})->Args({144, 128, 128})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transpose)->Args({1, 3, 512, 512, 1})->Args({1, 3, 512, 512, 4})->Args({0, 2, 512, 512, 1})->Args({0, 2, 512, 512, 4})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolDispatch)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gemm)->Args({64, 576, 4096})->Args({256, 256, 256})->Args({24, 96, 16384})->Unit(benchmark::kMillisecond);

double cpu_mhz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu MHz", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double mhz = cpu_mhz();
#if defined(__aarch64__)
  const int lanes = 4, units = 2;
  const char* isa = "NEON 128-bit, 2 FMA pipes assumed";
#else
  const int lanes = 8, units = 2;
  const char* isa = "AVX2 256-bit, 2 FMA pipes";
#endif
  char peak[160];
  std::snprintf(peak, sizeof(peak), "%.1f GFLOP/s (%s x %d lanes x 2 flops x %.0f MHz)",
                lanes * units * 2 * mhz / 1000.0, isa, lanes, mhz);
  benchmark::AddCustomContext("single_core_peak", peak);
  char neon[96];
  std::snprintf(neon, sizeof(neon), "%.1f GFLOP/s", 4 * units * 2 * mhz / 1000.0);
  benchmark::AddCustomContext("single_core_peak_with_4_lane_vectors", neon);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
