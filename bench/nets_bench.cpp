// Times the converted networks on the engine against the same tfjs graphs on
// @tensorflow/tfjs-backend-wasm, side by side in one run, and prints the
// median latencies and their ratio (engine / tfjs-wasm).
//
//   nets_bench [runs]
//
// The matting model runs at its contract size (512x512 in and out, the
// network itself at 256); the peer runs the selfie graph at 256, so the
// engine's selfie-only conversion is timed too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/library/qvdnn.h"
#include "tools/modelconv/modelconv.h"
#include "tools/modelconv/tests/net_runner.h"

namespace {

double engine_median(const modelconv::ConvertResult& r, int threads, int runs) {
  qvd::EngineConfig config(qvd::CPU);
  config.set_cpu_thread_policy(threads, 0);
  qvd::Status status;
  std::vector<std::string> in_names, out_names;
  for (const auto& i : r.inputs) in_names.push_back(i.name);
  for (const auto& o : r.outputs) out_names.push_back(o.name);
  auto engine = qvd::create_engine_from_buffer(r.model.data(), r.model.size(), in_names, out_names, config, &status);
  if (!engine) {
    std::fprintf(stderr, "engine: %s\n", status.information().c_str());
    return -1;
  }
  // NHWC client tensors; the input holds the pattern the peer gets.
  auto tensor = [](const std::vector<int64_t>& dims, bool pattern) {
    std::vector<int64_t> shape = dims;
    if (dims.size() == 4) shape = {dims[0], dims[2], dims[3], dims[1]};
    int64_t n = 1;
    for (int64_t d : shape) n *= d;
    std::shared_ptr<float> data(new float[static_cast<size_t>(n)](), std::default_delete<float[]>());
    for (int64_t i = 0; pattern && i < n; ++i) data.get()[i] = modelconv::testing::bench_value(i);
    return qvd::EngineTensor(shape, data, shape.size() == 4 ? qvd::NHWC : qvd::NONE);
  };
  std::map<std::string, qvd::EngineTensor> in, out;
  for (const auto& i : r.inputs) in.emplace(i.name, tensor(i.shape, true));
  for (const auto& o : r.outputs) out.emplace(o.name, tensor(o.shape, false));
  std::vector<double> times;
  for (int k = 0; k <= runs; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    if (engine->run(in, &out) != qvd::Status::SUCCESS) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (k > 0) times.push_back(ms);  // the first run plans memory and picks kernels
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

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

void line(const char* what, int threads, double engine, double peer) {
  std::printf("%-34s %d thread%s  engine %8.2f ms  tfjs-wasm %8.2f ms  ratio engine/tfjs-wasm %.2f\n", what,
              threads, threads == 1 ? " " : "s", engine, peer, peer > 0 ? engine / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string why = modelconv::testing::reference_missing();
  if (!why.empty()) std::fprintf(stderr, "no peer: %s\n", why.c_str());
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
  for (const Case& c : cases) {
    modelconv::ConvertResult r;
    if (!convert(c.net, c.wrap, &r)) return 1;
    for (int threads : {1, 4}) {
      const double engine = engine_median(r, threads, runs);
      std::string error;
      const double peer = why.empty() ? modelconv::testing::bench_reference(
                                            modelconv::testing::models_dir() + "/" + c.net + ".json", c.peer_shape,
                                            "wasm", threads, runs, &error)
                                      : -1;
      line(c.label, threads, engine, peer);
      std::fflush(stdout);
    }
  }
  return 0;
}
