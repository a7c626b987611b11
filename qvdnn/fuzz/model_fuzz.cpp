// libFuzzer target: builds an engine from arbitrary bytes and, when that
// works, runs it once on small inputs. Nothing may crash or trip a sanitizer.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/model_generated.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/fuzz/fuzz_ops.h"
#include "qvdnn/library/engine_impl.h"

namespace {

constexpr int64_t kMaxRunElements = 4096;
constexpr int64_t kOutputBuffer = 1 << 16;

int64_t elements(const std::vector<int64_t>& dims) {
  int64_t n = 1;
  for (int64_t d : dims) {
    if (d < 0 || (d != 0 && n > kMaxRunElements / d)) return kMaxRunElements + 1;
    n *= d;
  }
  return n;
}

std::shared_ptr<float> buffer(int64_t n) {
  return std::shared_ptr<float>(new float[static_cast<size_t>(n)](), std::default_delete<float[]>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvd;
  // Ask for the names the model declares, so that fuzzing reaches past them.
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  NetDef declared;
  if (verify_model_buffer(data, size) == Status::SUCCESS) {
    unpack_net_def(get_root_net_def(data), &declared);
    for (const auto& i : declared.input_info) inputs.push_back(i->name);
    for (const auto& o : declared.output_info) outputs.push_back(o->name);
  }
  auto registry = std::make_unique<OpRegistry>();
  fuzz::register_fuzz_ops(registry.get());
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(2, CPU_BIND_NONE);
  Engine::Impl engine(config, std::move(registry));
  if (engine.init(data, size, inputs, outputs) != Status::SUCCESS) return 0;

  std::map<std::string, EngineTensor> feeds;
  for (const auto& info : declared.input_info) {
    const int64_t n = elements(info->dims);
    if (n > kMaxRunElements) return 0;
    DataOrder order = static_cast<DataOrder>(info->data_format);
    if (order != NHWC && order != NCHW) order = NONE;
    feeds[info->name] = EngineTensor(info->dims, buffer(n == 0 ? 1 : n), order);
  }
  std::map<std::string, EngineTensor> fetches;
  for (const auto& name : outputs) fetches[name] = EngineTensor({kOutputBuffer}, buffer(kOutputBuffer), NONE);
  for (const auto& op : declared.op) {
    for (const auto& shape : op->output_shape) {
      if (elements(shape->dims) > kMaxRunElements) return 0;
    }
  }
  RunMetadata meta;
  engine.run(feeds, &fetches, &meta);
  return 0;
}
