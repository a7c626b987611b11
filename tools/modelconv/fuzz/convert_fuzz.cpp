// libFuzzer target: reads a tfjs graph model from arbitrary bytes (see
// container.h), converts it and loads what the converter wrote into an
// engine. Nothing may crash or trip a sanitizer, and whatever the converter
// accepts must be a well-formed engine model.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qvdnn/core/model_generated.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/library/engine_impl.h"
#include "tools/modelconv/fuzz/container.h"
#include "tools/modelconv/modelconv.h"
#include "tools/modelconv/tfjs_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modelconv::fuzz::Input in;
  if (!modelconv::fuzz::unpack(data, size, &in)) return 0;
  modelconv::TfModel model;
  std::string error;
  if (!modelconv::parse_tfjs_model(in.json, in.weights, &model, &error)) return 0;
  modelconv::ConvertOptions options;
  if (in.matting) options.wrap = modelconv::Wrap::kMatting;
  modelconv::ConvertResult result;
  if (!modelconv::convert_model(model, options, &result, &error)) return 0;
  if (qvd::verify_model_buffer(result.model.data(), result.model.size()) != qvd::Status::SUCCESS) std::abort();
  // Loading allocates and clears every declared tensor; a converted graph of
  // huge (valid) sizes would spend the run on that.
  qvd::NetDef net;
  qvd::unpack_net_def(qvd::get_root_net_def(result.model.data()), &net);
  double declared = 0;
  for (const auto& op : net.op)
    for (const auto& shape : op->output_shape) {
      double n = 1;
      for (int64_t d : shape->dims) n *= static_cast<double>(d);
      declared += n;
    }
  if (declared > double(1 << 24)) return 0;
  qvd::EngineConfig config(qvd::CPU);
  config.set_cpu_thread_policy(1, qvd::CPU_BIND_NONE);
  qvd::Engine::Impl engine(config);
  std::vector<std::string> inputs, outputs;
  for (const auto& i : result.inputs) inputs.push_back(i.name);
  for (const auto& o : result.outputs) outputs.push_back(o.name);
  engine.init(result.model.data(), result.model.size(), inputs, outputs);
  return 0;
}
