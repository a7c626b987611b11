#include "qvdnn/core/net_fusion.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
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

// Declared shapes of the net's tensors: the operators' outputs, the inputs and
// the weights.
std::map<std::string, std::vector<int64_t>> declared_shapes(const NetDef& net) {
  std::map<std::string, std::vector<int64_t>> shapes;
  for (const auto& t : net.tensors) shapes[t->name] = t->dims;
  for (const auto& i : net.input_info) shapes[i->name] = i->dims;
  for (const auto& op : net.op)
    for (size_t k = 0; k < op->output.size() && k < op->output_shape.size(); ++k)
      shapes[op->output[k]] = op->output_shape[k]->dims;
  return shapes;
}

// A two-input float Eltwise of the given type with plain operands.
bool binary_eltwise(const OperatorDef& op, int type) {
  if (op.type != "Eltwise" || op.input.size() != 2 || op.output.size() != 1 || !is_float(op)) return false;
  return ArgAccessor(op).get_single<int64_t>("type", -1) == type && !has_arg(op, "coeff");
}

bool float_layer(const OperatorDef& op) {
  return (op.type == "Conv2D" || op.type == "DepthwiseConv2d") && op.output.size() == 1 && op.input.size() >= 3 &&
         is_float(op) && ArgAccessor(op).get_single<std::string>("activation", "NOOP") != "PRELU";
}

struct Graph {
  std::map<std::string, std::vector<size_t>> readers;  // operator positions
  std::map<std::string, size_t> producer;
  std::set<std::string> outputs;
  std::map<std::string, std::vector<int64_t>> shapes;
};

Graph graph_of(const NetDef& net) {
  Graph g;
  for (size_t i = 0; i < net.op.size(); ++i) {
    for (const std::string& in : net.op[i]->input) g.readers[in].push_back(i);
    for (const std::string& out : net.op[i]->output) g.producer[out] = i;
  }
  for (const auto& o : net.output_info) g.outputs.insert(o->name);
  g.shapes = declared_shapes(net);
  return g;
}

// Whether a and b both have declared shapes, and the same one.
bool same_shape(const Graph& g, const std::string& a, const std::string& b) {
  auto sa = g.shapes.find(a), sb = g.shapes.find(b);
  return sa != g.shapes.end() && sb != g.shapes.end() && sa->second == sb->second;
}

// Read once, by operator `reader`, and not by the client.
bool only_read_by(const Graph& g, const std::string& t, size_t reader) {
  auto it = g.readers.find(t);
  return !g.outputs.count(t) && it != g.readers.end() && it->second.size() == 1 && it->second[0] == reader;
}

// The operators one fusion pass may still change: those that no fusion of
// the pass touched. A fused group touches its operators and every producer
// and reader of a tensor they read or write (their reader counts and
// producers change), so the graph the pass read still holds for the rest.
struct Pass {
  const Graph& g;
  std::set<size_t> touched, gone;
  bool free(std::initializer_list<size_t> ops) const {
    for (size_t o : ops)
      if (touched.count(o)) return false;
    return true;
  }
  void touch(const NetDef& net, std::initializer_list<size_t> ops) {
    for (size_t o : ops) {
      touched.insert(o);
      for (const auto* names : {&net.op[o]->input, &net.op[o]->output})
        for (const std::string& n : *names) {
          auto p = g.producer.find(n);
          if (p != g.producer.end()) touched.insert(p->second);
          auto r = g.readers.find(n);
          if (r != g.readers.end()) touched.insert(r->second.begin(), r->second.end());
        }
    }
  }
};

// Fuses with fuse_at(net, pass, i) at every operator i, pass after pass,
// until one fuses nothing; each pass reads one graph of the net and drops
// the operators it absorbed at its end (a graph read again after every
// fusion made creating an engine quadratic in its operators). Returns the
// number fused.
template <typename F>
int fuse_all(NetDef* net, const F& fuse_at) {
  int total = 0;
  while (true) {
    const Graph g = graph_of(*net);
    Pass pass{g, {}, {}};
    int fused = 0;
    for (size_t i = 0; i < net->op.size(); ++i)
      if (fuse_at(net, &pass, i)) ++fused;
    if (fused == 0) return total;
    std::vector<std::unique_ptr<OperatorDef>> kept;
    for (size_t i = 0; i < net->op.size(); ++i)
      if (!pass.gone.count(i)) kept.push_back(std::move(net->op[i]));
    net->op = std::move(kept);
    total += fused;
  }
}

// y = layer(..) + r (Eltwise SUM of two tensors of one shape) becomes the
// layer's "fused_residual" r when the layer's output is read by the sum
// alone and r exists before the layer runs.
bool fuse_residual_at(NetDef* net, Pass* pass, size_t a) {
  const Graph& g = pass->g;
  OperatorDef& add = *net->op[a];
  if (!pass->free({a}) || !binary_eltwise(add, kSum) || add.input[0] == add.input[1]) return false;
  for (int k = 0; k < 2; ++k) {
    const std::string& x = add.input[k];
    const std::string& r = add.input[1 - k];
    auto p = g.producer.find(x);
    if (p == g.producer.end() || !only_read_by(g, x, a) || !pass->free({p->second})) continue;
    OperatorDef& layer = *net->op[p->second];
    if (!float_layer(layer) || has_arg(layer, "fused_residual") || has_arg(layer, "fused_prelu")) continue;
    auto rp = g.producer.find(r);
    if (rp != g.producer.end() && rp->second >= p->second) continue;  // not there yet when the layer runs
    if (!same_shape(g, x, r) || !same_shape(g, x, add.output[0])) continue;
    pass->touch(*net, {a, p->second});
    layer.input.push_back(r);
    set_arg(&layer, "fused_residual", static_cast<int64_t>(layer.input.size() - 1), 0.f);
    layer.output[0] = add.output[0];
    pass->gone.insert(a);
    return true;
  }
  return false;
}

// A float 1 x 1 stride-1 Conv2D without explicit padding whose first input
// is `t`, with the filter's input channel count.
bool pointwise_reader(const NetDef& net, const Graph& g, const std::string& t, size_t* conv, int64_t* channels) {
  auto readers = g.readers.find(t);
  if (readers == g.readers.end() || readers->second.size() != 1 || g.outputs.count(t)) return false;
  OperatorDef& c = *net.op[readers->second[0]];
  if (c.type != "Conv2D" || !float_layer(c) || c.input[0] != t || has_arg(c, "fused_input_scale")) return false;
  const ArgAccessor args(c);
  const std::vector<int64_t> ones = {1, 1};
  if (args.get_repeated<int64_t>("strides", ones) != ones || args.get_repeated<int64_t>("dilations", ones) != ones)
    return false;
  for (int64_t v : args.get_repeated<int64_t>("padding_values", {}))
    if (v != 0) return false;
  auto filter = g.shapes.find(c.input[1]);
  if (filter == g.shapes.end() || filter->second.size() != 4 || filter->second[2] != 1 || filter->second[3] != 1)
    return false;
  *conv = readers->second[0];
  *channels = filter->second[1];
  return true;
}

// Which operand of m = x * s is the one-image tensor x (of m's shape, C
// channels) and which the per-channel s (1 x C x 1 x 1): k, or -1.
int scaled_operand(const Graph& g, const OperatorDef& mul, int64_t channels) {
  for (int k = 0; k < 2; ++k) {
    auto ss = g.shapes.find(mul.input[1 - k]);
    if (ss == g.shapes.end() || !same_shape(g, mul.input[k], mul.output[0])) continue;
    const std::vector<int64_t>& xs = g.shapes.at(mul.input[k]);
    if (xs.size() == 4 && xs[0] == 1 && xs[1] == channels &&
        ss->second == std::vector<int64_t>{1, channels, 1, 1})
      return k;
  }
  return -1;
}

// m = x * s (Eltwise MUL, s one value per channel) read only by a 1 x 1
// stride-1 convolution becomes that convolution's "fused_input_scale" s,
// applied as it reads x; likewise m read only by u = m + r (Eltwise SUM of
// one shape) read only by such a convolution, with "fused_input_addend" r.
bool fuse_input_scale_at(NetDef* net, Pass* pass, size_t m) {
  const Graph& g = pass->g;
  OperatorDef& mul = *net->op[m];
  if (!pass->free({m}) || !binary_eltwise(mul, kMul)) return false;
  size_t c = 0;
  int64_t channels = 0;
  size_t sum_at = m;
  std::string addend;
  if (!pointwise_reader(*net, g, mul.output[0], &c, &channels)) {
    // The scaled sum: m's only reader is a sum whose only reader is the product.
    auto readers = g.readers.find(mul.output[0]);
    if (readers == g.readers.end() || readers->second.size() != 1 || g.outputs.count(mul.output[0])) return false;
    sum_at = readers->second[0];
    const OperatorDef& sum = *net->op[sum_at];
    if (!binary_eltwise(sum, kSum) || sum.input[0] == sum.input[1]) return false;
    addend = sum.input[0] == mul.output[0] ? sum.input[1] : sum.input[0];
    if (!same_shape(g, addend, mul.output[0]) || !same_shape(g, sum.output[0], mul.output[0]) ||
        !pointwise_reader(*net, g, sum.output[0], &c, &channels))
      return false;
  }
  if (!pass->free({c, sum_at})) return false;
  const int k = scaled_operand(g, mul, channels);
  if (k < 0) return false;
  pass->touch(*net, {m, c, sum_at});
  OperatorDef* conv = net->op[c].get();
  conv->input[0] = mul.input[k];
  conv->input.push_back(mul.input[1 - k]);
  set_arg(conv, "fused_input_scale", static_cast<int64_t>(conv->input.size() - 1), 0.f);
  if (!addend.empty()) {
    conv->input.push_back(addend);
    set_arg(conv, "fused_input_addend", static_cast<int64_t>(conv->input.size() - 1), 0.f);
    pass->gone.insert(sum_at);
  }
  pass->gone.insert(m);
  return true;
}

// The operator whose output the float Activation `a` of this kind (with
// this many inputs, the first that output) alone reads, when the pass has
// touched neither.
std::optional<size_t> layer_under_activation(const NetDef& net, const Pass* pass, size_t a, const char* kind,
                                             size_t inputs) {
  const OperatorDef& act = *net.op[a];
  if (!pass->free({a}) || act.type != "Activation" || act.input.size() != inputs || act.output.size() != 1 ||
      !is_float(act) || ArgAccessor(act).get_single<std::string>("activation", "") != kind)
    return std::nullopt;
  auto p = pass->g.producer.find(act.input[0]);
  if (p == pass->g.producer.end() || !only_read_by(pass->g, act.input[0], a) || !pass->free({p->second}))
    return std::nullopt;
  return p->second;
}

// y = prelu(x, alpha) (Activation PRELU) where x is a layer's output read
// by it alone, the layer has no activation of its own and alpha exists
// before the layer runs becomes the layer's "fused_prelu" alpha, applied
// last.
bool fuse_prelu_at(NetDef* net, Pass* pass, size_t a) {
  const Graph& g = pass->g;
  OperatorDef& act = *net->op[a];
  const auto p = layer_under_activation(*net, pass, a, "PRELU", 2);
  if (!p) return false;
  OperatorDef& layer = *net->op[*p];
  if (!float_layer(layer) || has_arg(layer, "fused_prelu") ||
      ArgAccessor(layer).get_single<std::string>("activation", "NOOP") != "NOOP" ||
      has_arg(layer, "fused_hard_swish"))
    return false;
  auto ap = g.producer.find(act.input[1]);
  if (ap != g.producer.end() && ap->second >= *p) return false;  // not there yet when the layer runs
  pass->touch(*net, {a, *p});
  layer.input.push_back(act.input[1]);
  set_arg(&layer, "fused_prelu", static_cast<int64_t>(layer.input.size() - 1), 0.f);
  layer.output[0] = act.output[0];
  pass->gone.insert(a);
  return true;
}

// y = sigmoid(x) (Activation SIGMOID) where x is a float Deconv2D's output
// read by it alone and the deconvolution has no activation of its own
// becomes the deconvolution's "activation" SIGMOID, applied after its bias
// as the separate pass would.
bool fuse_deconv_sigmoid_at(NetDef* net, Pass* pass, size_t a) {
  OperatorDef& act = *net->op[a];
  const auto p = layer_under_activation(*net, pass, a, "SIGMOID", 1);
  if (!p) return false;
  OperatorDef& layer = *net->op[*p];
  if (layer.type != "Deconv2D" || layer.output.size() != 1 || !is_float(layer) ||
      ArgAccessor(layer).get_single<std::string>("activation", "NOOP") != "NOOP")
    return false;
  pass->touch(*net, {a, *p});
  const std::string sigmoid = "SIGMOID";
  Argument* arg = nullptr;
  for (auto& existing : layer.arg)
    if (existing->name == "activation") arg = existing.get();
  if (arg == nullptr) {
    layer.arg.push_back(std::make_unique<Argument>());
    arg = layer.arg.back().get();
    arg->name = "activation";
  }
  arg->s.assign(sigmoid.begin(), sigmoid.end());
  layer.output[0] = act.output[0];
  pass->gone.insert(a);
  return true;
}

// x = layer(..); y = (x * k) * min(max(x + s, 0), L), as the converter
// writes a hard-swish (Eltwise MUL and SUM by scalars, Activation RELUX,
// Eltwise MUL), becomes the layer's "fused_hard_swish" when nothing else
// reads the steps.
bool fuse_hard_swish_at(NetDef* net, Pass* pass, size_t l) {
  const Graph& g = pass->g;
  OperatorDef& layer = *net->op[l];
  if (!pass->free({l}) || (layer.type != "Conv2D" && layer.type != "DepthwiseConv2d") || layer.output.size() != 1 ||
      !is_float(layer) || has_arg(layer, "fused_hard_swish"))
    return false;
  const std::string& x = layer.output[0];
  auto it = g.readers.find(x);
  if (g.outputs.count(x) || it == g.readers.end() || it->second.size() != 2) return false;
  // The single reader of a tensor that is no net output.
  auto only_reader = [&](const std::string& t, size_t* at) {
    auto r = g.readers.find(t);
    if (g.outputs.count(t) || r == g.readers.end() || r->second.size() != 1) return false;
    *at = r->second[0];
    return true;
  };
  size_t add = 0, scale = 0, relu = 0, mul = 0, scale_reader = 0;
  bool have_add = false, have_scale = false;
  float shift = 0.f, k = 0.f, f = 0.f;
  for (size_t r : it->second) {
    if (scalar_eltwise(*net->op[r], kSum, &f)) {
      add = r, have_add = true, shift = f;
    } else if (scalar_eltwise(*net->op[r], kMul, &f)) {
      scale = r, have_scale = true, k = f;
    }
  }
  if (!have_add || !have_scale || !only_reader(net->op[add]->output[0], &relu)) return false;
  const OperatorDef& act = *net->op[relu];
  if (act.type != "Activation" || act.input.size() != 1 || act.output.size() != 1 || !is_float(act) ||
      ArgAccessor(act).get_single<std::string>("activation", "") != "RELUX" ||
      !only_reader(act.output[0], &mul) || !only_reader(net->op[scale]->output[0], &scale_reader) ||
      scale_reader != mul)
    return false;
  const OperatorDef& m = *net->op[mul];
  if (m.type != "Eltwise" || m.input.size() != 2 || m.output.size() != 1 || !is_float(m) ||
      ArgAccessor(m).get_single<int64_t>("type", -1) != kMul || has_arg(m, "coeff") || has_arg(m, "scalar_input"))
    return false;
  if (!pass->free({add, scale, relu, mul})) return false;
  const float cap = ArgAccessor(act).get_single<float>("max_limit", 0.f);
  pass->touch(*net, {l, add, scale, relu, mul});
  set_arg(&layer, "fused_hard_swish", 1, 0.f);
  set_arg(&layer, "fused_hard_swish_scale", 0, k);
  set_arg(&layer, "fused_hard_swish_shift", 0, shift);
  set_arg(&layer, "fused_hard_swish_cap", 0, cap);
  layer.output[0] = m.output[0];
  pass->gone.insert({add, scale, relu, mul});
  return true;
}

}  // namespace

int fuse_layer_chains(NetDef* net) {
  int fused = fuse_all(net, fuse_hard_swish_at);
  fused += fuse_all(net, fuse_input_scale_at);
  fused += fuse_all(net, fuse_residual_at);
  fused += fuse_all(net, fuse_prelu_at);
  fused += fuse_all(net, fuse_deconv_sigmoid_at);
  return fused;
}

}  // namespace qvd
