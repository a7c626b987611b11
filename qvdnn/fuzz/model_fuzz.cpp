// libFuzzer target: builds an engine with the default operator registry from
// arbitrary bytes and, when that works, runs it once on inputs of the sizes
// the model declares. Nothing may crash, hang or trip a sanitizer: a damaged
// model must end in a status.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/model_generated.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/library/engine_impl.h"

namespace {

// Runs stay well inside a second under the sanitizers: models whose inputs
// hold more than this (the 512 x 512 matting model) or that declare more than
// kMaxDeclaredElements in all are only loaded, not run; the segmentation
// network itself runs at 256 x 256.
constexpr int64_t kMaxRunElements = int64_t{1} << 18;
constexpr int64_t kMaxDeclaredElements = int64_t{1} << 24;

// Saturates above kMaxDeclaredElements.
int64_t elements(const std::vector<int64_t>& dims) {
  int64_t n = 1;
  for (int64_t d : dims) {
    if (d < 0 || (d != 0 && n > kMaxDeclaredElements / d)) return kMaxDeclaredElements + 1;
    n *= d;
  }
  return n;
}

// What a run walks: kernels loop over every other dimension of an empty one
// (a 1 x 3 x 131328 x 0 input still runs the network over 131328 rows), so a
// zero counts as one.
int64_t extent(std::vector<int64_t> dims) {
  for (int64_t& d : dims) d = d == 0 ? 1 : d;
  return elements(dims);
}

std::shared_ptr<float> buffer(int64_t n, float value) {
  std::shared_ptr<float> p(new float[static_cast<size_t>(n)], std::default_delete<float[]>());
  for (int64_t i = 0; i < n; ++i) p.get()[i] = value * static_cast<float>(i % 17);
  return p;
}

}  // namespace

// A model's values may ask for far more than it declares (a resize to
// 2^21 x 8 pixels made a model of 700 bytes compute 50 million values, one
// with a batch of 1025 asked for 6 GB): buffers above 16 MB fail as on a
// machine without the memory, which the engine must report as a status.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QVD_MAX_BUFFER_BYTES", "16777216", 1);
  return 0;
}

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
  // Loading allocates every declared tensor, the inputs too: a model that
  // declares much would spend the run zeroing memory.
  int64_t declared_elements = 0;
  for (const auto& op : declared.op)
    for (const auto& shape : op->output_shape) declared_elements += elements(shape->dims);
  for (const auto& info : declared.input_info) declared_elements += elements(info->dims);
  if (declared_elements > kMaxDeclaredElements) return 0;
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(2, CPU_BIND_NONE);
  Engine::Impl engine(config);  // the default registry: every real operator
  if (engine.init(data, size, inputs, outputs) != Status::SUCCESS) return 0;

  std::map<std::string, EngineTensor> feeds;
  for (const auto& info : declared.input_info) {
    const int64_t n = elements(info->dims);
    if (extent(info->dims) > kMaxRunElements) return 0;
    DataOrder order = static_cast<DataOrder>(info->data_format);
    if (order != NHWC && order != NCHW) order = NONE;
    feeds[info->name] = EngineTensor(info->dims, buffer(n == 0 ? 1 : n, 0.0625f), order);
  }
  // Output buffers of the declared sizes: an operator that makes more than
  // its model declares must be stopped by the engine, not by this buffer.
  std::map<std::string, EngineTensor> fetches;
  for (const auto& info : declared.output_info) {
    const int64_t n = elements(info->dims);
    if (extent(info->dims) > kMaxRunElements) return 0;
    fetches[info->name] = EngineTensor(info->dims, buffer(n == 0 ? 1 : n, 0.f), NONE);
  }
  RunMetadata meta;
  engine.run(feeds, &fetches, &meta);
  return 0;
}
