#include "qvdnn/core/net_fusion.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"

namespace qvd {

namespace {

constexpr int kSum = 0, kMul = 2;  // Eltwise types

bool is_float(const OperatorDef& op) { return ArgAccessor(op).get_single<int64_t>("T", DT_FLOAT) == DT_FLOAT; }

bool has_arg(const OperatorDef& op, const std::string& name) {
  for (const auto& a : op.arg)
    if (a->name == name) return true;
  return false;
}

// An Eltwise of one tensor and its "scalar_input", of the given type, with
// nothing else that changes what it computes.
bool scalar_eltwise(const OperatorDef& op, int type, float* scalar) {
  if (op.type != "Eltwise" || op.input.size() != 1 || op.output.size() != 1 || !is_float(op)) return false;
  const ArgAccessor args(op);
  if (args.get_single<int64_t>("type", -1) != type || !has_arg(op, "scalar_input") || has_arg(op, "coeff"))
    return false;
  *scalar = args.get_single<float>("scalar_input", 0.f);
  return true;
}

void set_arg(OperatorDef* op, const std::string& name, int64_t i, float f) {
  auto a = std::make_unique<Argument>();
  a->name = name;
  a->i = i;
  a->f = f;
  op->arg.push_back(std::move(a));
}

}  // namespace

int fuse_layer_chains(NetDef* net) {
  std::map<std::string, std::vector<OperatorDef*>> readers;
  for (const auto& op : net->op)
    for (const std::string& in : op->input) readers[in].push_back(op.get());
  std::set<std::string> outputs;
  for (const auto& o : net->output_info) outputs.insert(o->name);
  // The single reader of a tensor that is no net output, or null.
  auto only_reader = [&](const std::string& t) -> OperatorDef* {
    auto it = readers.find(t);
    if (outputs.count(t) || it == readers.end() || it->second.size() != 1) return nullptr;
    return it->second[0];
  };
  std::set<const OperatorDef*> gone;
  int fused = 0;
  for (const auto& layer : net->op) {
    if ((layer->type != "Conv2D" && layer->type != "DepthwiseConv2d") || layer->output.size() != 1 ||
        !is_float(*layer) || has_arg(*layer, "fused_hard_swish") || gone.count(layer.get()))
      continue;
    const std::string& x = layer->output[0];
    auto it = readers.find(x);
    if (outputs.count(x) || it == readers.end() || it->second.size() != 2) continue;
    OperatorDef *add = nullptr, *scale = nullptr;
    float shift = 0.f, k = 0.f, f = 0.f;
    for (OperatorDef* r : it->second) {
      if (scalar_eltwise(*r, kSum, &f)) {
        add = r;
        shift = f;
      } else if (scalar_eltwise(*r, kMul, &f)) {
        scale = r;
        k = f;
      }
    }
    if (add == nullptr || scale == nullptr) continue;
    OperatorDef* relu = only_reader(add->output[0]);
    if (relu == nullptr || relu->type != "Activation" || relu->input.size() != 1 || relu->output.size() != 1 ||
        !is_float(*relu) || ArgAccessor(*relu).get_single<std::string>("activation", "") != "RELUX")
      continue;
    OperatorDef* mul = only_reader(relu->output[0]);
    if (mul == nullptr || mul != only_reader(scale->output[0]) || mul->type != "Eltwise" || mul->input.size() != 2 ||
        mul->output.size() != 1 || !is_float(*mul) || ArgAccessor(*mul).get_single<int64_t>("type", -1) != kMul ||
        has_arg(*mul, "coeff") || has_arg(*mul, "scalar_input"))
      continue;
    const float cap = ArgAccessor(*relu).get_single<float>("max_limit", 0.f);
    set_arg(layer.get(), "fused_hard_swish", 1, 0.f);
    set_arg(layer.get(), "fused_hard_swish_scale", 0, k);
    set_arg(layer.get(), "fused_hard_swish_shift", 0, shift);
    set_arg(layer.get(), "fused_hard_swish_cap", 0, cap);
    layer->output[0] = mul->output[0];
    gone.insert(add);
    gone.insert(scale);
    gone.insert(relu);
    gone.insert(mul);
    ++fused;
  }
  if (fused == 0) return 0;
  std::vector<std::unique_ptr<OperatorDef>> kept;
  for (auto& op : net->op)
    if (!gone.count(op.get())) kept.push_back(std::move(op));
  net->op = std::move(kept);
  return fused;
}

}  // namespace qvd
