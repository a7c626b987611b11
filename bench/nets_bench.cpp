// Times the converted networks on the engine against the same tfjs graphs on
// @tensorflow/tfjs-backend-wasm (one thread), side by side in one run.
//
//   nets_bench [pairs] [runs] [ops]   ("ops": every net's profile, every operator's times)
//
// Engine and peer runs are interleaved (engine 1 thread, peer, engine 4
// threads, then again, `pairs` times), each a median of `runs` timed runs, so
// that a shared machine's drift hits both alike; the ratios reported are the
// medians of the per-pair ratios. The matting model runs at its contract
// size (512 x 512 in and out, the network itself at 256); the peer runs the
// selfie graph at 256, so the engine's selfie-only conversion is timed too.
// The steal time of the machine over the run, the four-thread ceiling of a
// register-only loop, the time four threads lose to pauses and how far the
// cores run below their own best, alone and four at once (all three between
// the pairs), and how long a cache line takes from one core to another are
// printed: a noisy or loosely coupled machine shows.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvdnn/library/qvdnn.h"
#include "tools/modelconv/modelconv.h"
#include "tools/modelconv/tests/net_runner.h"

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// One engine with NHWC client tensors; the input holds the pattern the peer gets.
class Bench {
 public:
  Bench(const modelconv::ConvertResult& r, int threads) : r_(r) {
    qvd::EngineConfig config(qvd::CPU);
    config.set_cpu_thread_policy(threads, 0);
    qvd::Status status;
    std::vector<std::string> in_names, out_names;
    for (const auto& i : r.inputs) in_names.push_back(i.name);
    for (const auto& o : r.outputs) out_names.push_back(o.name);
    engine_ = qvd::create_engine_from_buffer(r.model.data(), r.model.size(), in_names, out_names, config, &status);
    if (!engine_) {
      std::fprintf(stderr, "engine: %s\n", status.information().c_str());
      return;
    }
    for (const auto& i : r.inputs) in_.emplace(i.name, tensor(i.shape, true));
    for (const auto& o : r.outputs) out_.emplace(o.name, tensor(o.shape, false));
    run(nullptr);  // the first run plans memory and picks kernels
  }
  bool ok() const { return engine_ != nullptr; }
  bool run(qvd::RunMetadata* meta) { return engine_->run(in_, &out_, meta) == qvd::Status::SUCCESS; }
  double median_ms(int runs) {
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!run(nullptr)) return -1;
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return median(times);
  }

 private:
  static qvd::EngineTensor tensor(const std::vector<int64_t>& dims, bool pattern) {
    std::vector<int64_t> shape = dims;
    if (dims.size() == 4) shape = {dims[0], dims[2], dims[3], dims[1]};
    int64_t n = 1;
    for (int64_t d : shape) n *= d;
    std::shared_ptr<float> data(new float[static_cast<size_t>(n)](), std::default_delete<float[]>());
    for (int64_t i = 0; pattern && i < n; ++i) data.get()[i] = modelconv::testing::bench_value(i);
    return qvd::EngineTensor(shape, data, shape.size() == 4 ? qvd::NHWC : qvd::NONE);
  }

  const modelconv::ConvertResult& r_;
  std::shared_ptr<qvd::Engine> engine_;
  std::map<std::string, qvd::EngineTensor> in_, out_;
};

bool convert(const std::string& net, modelconv::Wrap wrap, modelconv::ConvertResult* r) {
  modelconv::ConvertOptions options;
  options.wrap = wrap;
  std::string error;
  if (!modelconv::convert_file(modelconv::testing::models_dir() + "/" + net + ".json", options, r, &error)) {
    std::fprintf(stderr, "%s: %s\n", net.c_str(), error.c_str());
    return false;
  }
  return true;
}

// The machine's cpu counters (user .. steal), for the steal share of a span.
struct CpuTimes {
  long long total = 0, steal = 0;
};
CpuTimes cpu_times() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  CpuTimes t;
  in >> cpu;
  long long v;
  for (int i = 0; i < 8 && in >> v; ++i) {
    t.total += v;
    if (i == 7) t.steal = v;
  }
  return t;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

double cpu_mhz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("cpu MHz", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
  return 0;
}

// What four threads can gain on this machine at all: a loop of register-only
// vector multiply-adds, the same amount on each of four threads as on one,
// timed together (4 x one-thread time / four-thread time). On a virtual
// machine whose cores share their physical cores with other guests this
// stays well under 4, and no speed-up of the engine can pass it. It is
// measured between the matting pairs, as the guests' load drifts.
double parallel_ceiling() {
  using V = float __attribute__((vector_size(32)));
  auto spin = [] {
    V a[8], m, c;
    for (int i = 0; i < 8; ++i)
      for (int l = 0; l < 8; ++l) a[i][l] = 0.5f + 0.01f * static_cast<float>(i + l);
    for (int l = 0; l < 8; ++l) m[l] = 0.999f, c[l] = 0.001f;
    for (long k = 0; k < 5000000; ++k)
      for (int i = 0; i < 8; ++i) a[i] = a[i] * m + c;
    float s = 0;
    for (int i = 0; i < 8; ++i) s += a[i][0];
    return s;
  };
  auto timed = [&](int threads) {
    std::vector<std::thread> pool;
    std::vector<float> sums(static_cast<size_t>(threads));
    const auto t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) pool.emplace_back([&, t] { sums[static_cast<size_t>(t)] = spin(); });
    for (auto& t : pool) t.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    volatile float sink = sums[0];
    (void)sink;
    return ms;
  };
  const double one = timed(1), four = timed(4);
  return 4.0 * one / four;
}

// How often the machine takes a core away: four threads read the clock in a
// loop for a quarter of a second each, and every gap of 0.1 ms or more is
// time the system or the host ran something else. One thread of a pool
// paused in the middle of its share holds up the other three until it
// returns, at every operator, so four threads lose about four times what
// one loses. Answers the share of the threads' time lost in such gaps and
// the gaps per second of one thread.
std::pair<double, double> pauses() {
  using Clock = std::chrono::steady_clock;
  constexpr double kSeconds = 0.25, kGapUs = 100;
  std::vector<double> lost(4), gaps(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < lost.size(); ++t)
    threads.emplace_back([&, t] {
      const auto start = Clock::now();
      auto last = start;
      for (auto now = start; now - start < std::chrono::duration<double>(kSeconds); now = Clock::now()) {
        const double us = std::chrono::duration<double, std::micro>(now - last).count();
        if (us >= kGapUs) lost[t] += us, gaps[t] += 1;
        last = now;
      }
    });
  for (auto& t : threads) t.join();
  double lost_us = 0, count = 0;
  for (size_t t = 0; t < lost.size(); ++t) lost_us += lost[t], count += gaps[t];
  const double thread_us = 1e6 * kSeconds * static_cast<double>(lost.size());
  return {lost_us / thread_us, count / (kSeconds * static_cast<double>(lost.size()))};
}

// How fast the cores run against their own best: a loop of independent
// vector multiplies and adds, enough to keep every vector pipe busy as the
// engine's kernels do, timed in 60 short runs on one thread alone and then
// on each of four threads at once; each answer is the median run's time
// over the fastest run alone. A core at full speed throughout stays near 1;
// one the host slows (a physical core shared with another thread, or
// clocked down) shows up to 2, which the steal time does not count. A pool
// is as fast as its slowest core at every operator: when four cores at once
// run slower than one alone, the four-thread speed-up falls with them.
std::pair<double, double> core_slowdown() {
  using V = float __attribute__((vector_size(32)));
  auto spin = [] {
    V a[12], b[12], m, c;
    for (int i = 0; i < 12; ++i)
      for (int l = 0; l < 8; ++l) a[i][l] = 0.5f + 0.01f * static_cast<float>(i + l), b[i][l] = a[i][l] - 0.25f;
    for (int l = 0; l < 8; ++l) m[l] = 0.999f, c[l] = 0.001f;
    for (long k = 0; k < 200000; ++k)
      for (int i = 0; i < 12; ++i) a[i] = a[i] * m, b[i] = b[i] + c;
    float s = 0;
    for (int i = 0; i < 12; ++i) s += a[i][0] + b[i][0];
    return s;
  };
  auto runs = [&](std::vector<double>* ms) {
    for (int r = 0; r < 60; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      volatile float sink = spin();
      (void)sink;
      ms->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  };
  std::vector<double> alone;
  runs(&alone);
  std::vector<std::vector<double>> each(4);
  std::vector<std::thread> threads;
  for (auto& ms : each) threads.emplace_back([&] { runs(&ms); });
  for (auto& t : threads) t.join();
  std::vector<double> together;
  for (const auto& ms : each) together.insert(together.end(), ms.begin(), ms.end());
  const double fastest = *std::min_element(alone.begin(), alone.end());
  if (!(fastest > 0)) return {0, 0};
  return {median(alone) / fastest, median(together) / fastest};
}

// How long a cache line written on one core takes to reach another: two
// threads, each pinned to one of the first four cores the process may use,
// pass a counter back and forth; half a round trip, for each pair. Four
// threads lose most where an operator reads or overwrites what another core
// wrote, so this bounds the speed-up as much as the ceiling above.
std::vector<double> core_handover_ns() {
  cpu_set_t allowed;
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 4; ++c)
      if (CPU_ISSET(c, &allowed)) cores.push_back(c);
  auto pin = [](int core) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
  };
  std::vector<double> ns;
  constexpr int kTrips = 20000;
  for (size_t a = 0; a < cores.size(); ++a)
    for (size_t b = a + 1; b < cores.size(); ++b) {
      alignas(64) std::atomic<int> turn{0};
      std::thread other([&] {
        pin(cores[b]);
        for (int i = 0; i < kTrips; ++i) {
          while (turn.load(std::memory_order_acquire) != 2 * i + 1) {
          }
          turn.store(2 * i + 2, std::memory_order_release);
        }
      });
      std::thread self([&] {
        pin(cores[a]);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kTrips; ++i) {
          turn.store(2 * i + 1, std::memory_order_release);
          while (turn.load(std::memory_order_acquire) != 2 * i + 2) {
          }
        }
        ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                     (2.0 * kTrips));
      });
      self.join();
      other.join();
    }
  return ns;
}

// One core's peak: 8 float lanes (AVX2) or 4 (NEON) x 2 flops x 2 FMA pipes.
double peak_gflops() {
#if defined(__aarch64__)
  return 4 * 2 * 2 * cpu_mhz() / 1000.0;
#else
  return 8 * 2 * 2 * cpu_mhz() / 1000.0;
#endif
}

int64_t count(const std::vector<int64_t>& s) {
  int64_t n = 1;
  for (int64_t d : s) n *= d;
  return n;
}

// Operator kind (type and window) and its nominal flops: two per
// multiply-add of the convolution kinds, one per output element otherwise.
std::pair<std::string, double> kind_and_flops(const qvd::OpProfile& p) {
  const double out = p.output_shapes.empty() ? 0 : static_cast<double>(count(p.output_shapes[0]));
  const auto& k = p.conv_pool.kernels;
  const auto& s = p.conv_pool.strides;
  auto window = [&](size_t h, size_t w) {
    std::string t = std::to_string(k.size() > h ? k[h] : 0) + "x" + std::to_string(k.size() > w ? k[w] : 0);
    if (s.size() == 2) t += " s" + std::to_string(s[0]);
    return t;
  };
  if ((p.type == "Conv2D" || p.type == "DepthwiseConv2d") && k.size() == 4) {
    const double taps = static_cast<double>(k[2] * k[3]) * (p.type == "Conv2D" ? static_cast<double>(k[1]) : 1.0);
    std::string kind = p.type + " " + window(2, 3);
    if (p.type == "Conv2D" && k[1] <= 4) kind += " (" + std::to_string(k[1]) + " in)";
    return {kind, 2 * out * taps};
  }
  if ((p.type == "Deconv2D" || p.type == "DepthwiseDeconv2d") && k.size() == 4 && s.size() == 2) {
    const double taps = static_cast<double>(k[2] * k[3]) / static_cast<double>(s[0] * s[1]) *
                        (p.type == "Deconv2D" ? static_cast<double>(k[1]) : 1.0);
    return {p.type + " " + window(2, 3), 2 * out * taps};
  }
  if (p.type == "Pooling" && k.size() == 2) return {p.type + " " + window(0, 1), out * static_cast<double>(k[0] * k[1])};
  return {p.type, out};
}

struct KindRow {
  int ops = 0;
  double ms = 0, flops = 0;
};

// Per operator kind: the sum over the net of each operator's median time.
std::map<std::string, KindRow> kind_rows(Bench* engine, int runs, double* total,
                                         std::vector<std::pair<qvd::OpProfile, double>>* each) {
  std::map<size_t, std::vector<double>> per_op;  // by position in the net
  std::vector<qvd::OpProfile> ops;
  std::map<std::string, KindRow> rows;
  std::vector<double> outside;
  *total = 0;
  for (int r = 0; r < runs; ++r) {
    qvd::RunMetadata meta;
    const auto t0 = std::chrono::steady_clock::now();
    if (!engine->run(&meta)) return rows;
    double in_ops = 0;
    for (size_t i = 0; i < meta.op_profiles.size(); ++i) {
      const auto& t = meta.op_profiles[i].timing;
      per_op[i].push_back(static_cast<double>(t.end_us - t.start_us) / 1000.0);
      in_ops += per_op[i].back();
    }
    outside.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() -
                      in_ops);
    if (r == 0) ops = meta.op_profiles;
  }
  for (size_t i = 0; i < ops.size(); ++i) {
    const auto [kind, flops] = kind_and_flops(ops[i]);
    KindRow& row = rows[kind];
    row.ops += 1;
    row.ms += median(per_op[i]);
    row.flops += flops;
    *total += median(per_op[i]);
    each->emplace_back(ops[i], median(per_op[i]));
  }
  rows["(between operators: layouts, profiling)"] = KindRow{0, median(outside), 0};
  *total += median(outside);
  return rows;
}

// One thread's profile with the four-thread time of each kind beside it.
// With `each`, every operator is listed too, in net order.
void profile(const char* label, Bench* one, Bench* four, int runs, bool each) {
  double total = 0, total4 = 0;
  std::vector<std::pair<qvd::OpProfile, double>> ops1, ops4;
  const auto rows = kind_rows(one, runs, &total, &ops1);
  auto rows4 = kind_rows(four, runs, &total4, &ops4);
  for (size_t i = 0; each && i < ops1.size() && i < ops4.size(); ++i) {
    const qvd::OpProfile& p = ops1[i].first;
    std::string shape;
    for (int64_t d : p.output_shapes.empty() ? std::vector<int64_t>{} : p.output_shapes[0])
      shape += (shape.empty() ? "" : "x") + std::to_string(d);
    std::printf("  %3zu %-34s %-16s %8.1f us %8.1f us  %s\n", i, kind_and_flops(p).first.c_str(), shape.c_str(),
                1000 * ops1[i].second, 1000 * ops4[i].second, p.operator_name.c_str());
  }
  std::vector<std::pair<std::string, KindRow>> sorted(rows.begin(), rows.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
  const double peak = peak_gflops();
  std::printf("\n%s, per operator kind (medians of %d runs; peak of one core %.1f GFLOP/s):\n", label, runs, peak);
  std::printf("  %-34s %4s %9s %6s %9s %9s %7s %9s %6s\n", "kind", "ops", "1t ms", "share", "MFLOP", "GFLOP/s",
              "% peak", "4t ms", "x");
  for (const auto& [kind, row] : sorted) {
    const double gflops = row.ms > 0 ? row.flops / row.ms / 1e6 : 0;
    const double ms4 = rows4[kind].ms;
    std::printf("  %-34s %4d %9.3f %5.1f%% %9.1f %9.2f %6.1f%% %9.3f %6.2f\n", kind.c_str(), row.ops, row.ms,
                100 * row.ms / total, row.flops / 1e6, gflops, peak > 0 ? 100 * gflops / peak : 0, ms4,
                ms4 > 0 ? row.ms / ms4 : 0);
  }
  int ops = 0;
  for (const auto& [kind, row] : sorted) ops += row.ops;
  std::printf("  %-34s %4d %9.3f %6s %9s %9s %7s %9.3f %6.2f\n", "all", ops, total,
              "", "", "", "", total4, total4 > 0 ? total / total4 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const bool each_op = argc > 3 && std::string(argv[3]) == "ops";
  const std::string why = modelconv::testing::reference_missing();
  if (!why.empty()) std::fprintf(stderr, "no peer: %s\n", why.c_str());
  std::printf("nets_bench: %d interleaved pairs of %d runs each; load average %s\n", pairs, runs,
              load_average().c_str());
  const CpuTimes start = cpu_times();
  struct Case {
    const char* label;
    const char* net;
    modelconv::Wrap wrap;
    std::vector<int64_t> peer_shape;
  };
  const Case cases[] = {
      {"matting model (512, selfie at 256)", "selfie", modelconv::Wrap::kMatting, {1, 256, 256, 3}},
      {"selfie 256x256", "selfie", modelconv::Wrap::kNone, {1, 256, 256, 3}},
      {"facemesh 192x192", "facemesh", modelconv::Wrap::kNone, {1, 192, 192, 3}},
  };
  std::vector<double> goal_ratio, goal_speedup, ceilings, paused, gaps, alone, together;
  for (const Case& c : cases) {
    modelconv::ConvertResult r;
    if (!convert(c.net, c.wrap, &r)) return 1;
    Bench one(r, 1), four(r, 4);
    if (!one.ok() || !four.ok()) return 1;
    std::vector<double> e1, e4, peer, ratios, speedups;
    for (int p = 0; p < pairs; ++p) {
      e1.push_back(one.median_ms(runs));
      std::string error;
      if (why.empty()) {
        peer.push_back(modelconv::testing::bench_reference(modelconv::testing::models_dir() + "/" + c.net + ".json",
                                                           c.peer_shape, "wasm", 1, runs, &error));
        if (peer.back() > 0) ratios.push_back(e1.back() / peer.back());
      }
      e4.push_back(four.median_ms(runs));
      if (e4.back() > 0) speedups.push_back(e1.back() / e4.back());
      if (c.wrap == modelconv::Wrap::kMatting) {
        ceilings.push_back(parallel_ceiling());
        const auto [one, four] = core_slowdown();
        alone.push_back(one);
        together.push_back(four);
        const auto [share, per_second] = pauses();
        paused.push_back(share);
        gaps.push_back(per_second);
      }
    }
    std::printf("%-34s engine 1 thread %8.2f ms  engine 4 threads %8.2f ms  tfjs-wasm (1 thread) %8.2f ms\n",
                c.label, median(e1), median(e4), median(peer));
    std::printf("%-34s   engine-1t / wasm %.2f   engine-4t speed-up over engine-1t %.2f   (medians of per-pair ratios)\n",
                "", median(ratios), median(speedups));
    std::fflush(stdout);
    if (c.wrap == modelconv::Wrap::kMatting) {
      goal_ratio = ratios;
      goal_speedup = speedups;
    }
    if (c.wrap == modelconv::Wrap::kMatting || each_op) {
      profile(c.label, &one, &four, runs, each_op);
      std::printf("\n");
    }
  }
  const CpuTimes end = cpu_times();
  const long long total = end.total - start.total;
  std::printf("tfjs-wasm runs single-threaded under Node, so there is no 4-thread peer to compare with.\n");
  std::printf("matting model: engine-1t / wasm %.2f (goal <= 0.5); engine-4t speed-up over engine-1t %.2f (goal >= 3)\n",
              median(goal_ratio), median(goal_speedup));
  std::sort(ceilings.begin(), ceilings.end());
  if (!ceilings.empty())
    std::printf("this machine's own four-thread ceiling (a register-only loop on 4 threads against 1) "
                "between the matting pairs: %.2f (%.2f to %.2f)\n",
                median(ceilings), ceilings.front(), ceilings.back());
  if (!alone.empty())
    std::printf("a vector loop between the matting pairs: its median run took %.2f times its fastest on one core "
                "alone and %.2f times on each of four cores at once (1.00 at full speed throughout; medians)\n",
                median(alone), median(together));
  if (!paused.empty())
    std::printf("four threads spinning between the matting pairs lost %.1f%% of their time to pauses of 0.1 ms or "
                "more (%.0f pauses a second per thread; medians)\n",
                100 * median(paused), median(gaps));
  std::vector<double> handover = core_handover_ns();
  std::sort(handover.begin(), handover.end());
  if (!handover.empty())
    std::printf("a cache line from one core to another (the %zu pairs of the first four cores): %.0f ns (%.0f to %.0f)\n",
                handover.size(), median(handover), handover.front(), handover.back());
  std::printf("machine steal time during the run: %.1f%% of all cpu time; load average now %s\n",
              total > 0 ? 100.0 * static_cast<double>(end.steal - start.steal) / static_cast<double>(total) : 0.0,
              load_average().c_str());
  return 0;
}
