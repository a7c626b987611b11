// The planner fuses element-wise steps into the layers around them (a
// hard-swish chain, a residual sum, a channel scale of a 1 x 1 product's
// input); the fused net must give the unfused net's bits.
#include <gtest/gtest.h>

#include <cmath>

#include "qvdnn/core/net_def.h"
#include "qvdnn/core/net_fusion.h"
#include "qvdnn/library/engine_impl.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

std::shared_ptr<float> floats(const std::vector<float>& v) {
  float* p = new float[v.size()];
  std::copy(v.begin(), v.end(), p);
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

// Runs a model once on `threads` threads: the values of the named outputs
// (all of `shape`) and the number of operators the engine ran (-1 when it
// failed).
struct NetRun {
  std::map<std::string, std::vector<float>> values;
  int ops = -1;
};
NetRun run_once(const std::vector<uint8_t>& model, int threads,
                const std::map<std::string, std::pair<std::vector<int64_t>, std::vector<float>>>& inputs,
                const std::vector<std::string>& outs, const std::vector<int64_t>& shape) {
  NetRun result;
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(threads, CPU_BIND_NONE);
  Engine::Impl engine(config);
  std::vector<std::string> in_names;
  std::map<std::string, EngineTensor> feeds, fetches;
  for (const auto& [name, value] : inputs) {
    in_names.push_back(name);
    feeds.emplace(name, EngineTensor(value.first, floats(value.second), NCHW));
  }
  size_t n = 1;
  for (int64_t d : shape) n *= static_cast<size_t>(d);
  for (const auto& o : outs) fetches.emplace(o, EngineTensor(shape, floats(std::vector<float>(n)), NCHW));
  RunMetadata meta;
  if (engine.init(model.data(), model.size(), in_names, outs) != Status::SUCCESS ||
      engine.run(feeds, &fetches, &meta) != Status::SUCCESS)
    return result;
  result.ops = static_cast<int>(meta.op_profiles.size());
  for (const auto& o : outs) result.values[o].assign(fetches.at(o).data().get(), fetches.at(o).data().get() + n);
  return result;
}

struct Chain {
  const char* what;
  const char* layer;      // Conv2D or DepthwiseConv2d
  bool layer_is_output;   // x is also read by the client: no fusion
  bool square;            // the last multiply reads r twice: not a hard-swish
  int ops_after;          // operators the engine runs
};

// x = layer(in); y = (x * k) * min(max(x + 3, 0), 6), as the converter writes it.
std::vector<uint8_t> chain_model(const Chain& c) {
  testing::NetBuilder net;
  net.input("in", {1, 2, 6, 6}, NCHW);
  std::vector<float> w(c.layer[0] == 'C' ? 2 * 2 * 9 : 2 * 9), b = {0.5f, -0.25f};
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 7) % 11) / 7.f - 0.6f;
  net.weight("w", {c.layer[0] == 'C' ? 2 : 1, 2, 3, 3}, w);
  net.weight("b", {2}, b);
  net.op(c.layer, "layer").inputs({"in", "w", "b"}).output("x", {1, 2, 6, 6})
      .arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1);
  net.op("Eltwise", "scale").input("x").output("m", {1, 2, 6, 6}).arg("type", 2).arg("scalar_input", 1.f / 6.f)
      .arg("scalar_input_index", 0);
  net.op("Eltwise", "shift").input("x").output("a", {1, 2, 6, 6}).arg("type", 0).arg("scalar_input", 3.f);
  net.op("Activation", "relu6").input("a").output("r", {1, 2, 6, 6}).arg("activation", "RELUX").arg("max_limit", 6.f);
  net.op("Eltwise", "mul").inputs({c.square ? "r" : "m", "r"}).output("y", {1, 2, 6, 6}).arg("type", 2);
  net.output("y", {1, 2, 6, 6}, NCHW);
  if (c.layer_is_output) net.output("x", {1, 2, 6, 6}, NCHW);
  return net.build();
}

TEST(NetFusion, HardSwishAfterALayerGivesTheSameBits) {
  const Chain chains[] = {
      {"conv", "Conv2D", false, false, 1},
      {"depthwise", "DepthwiseConv2d", false, false, 1},
      {"layer output read by the client", "Conv2D", true, false, 5},
      {"not a hard-swish", "Conv2D", false, true, 5},
  };
  std::vector<float> in(72);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 13) % 17) - 8.f;
  std::map<std::string, std::vector<float>> first;  // the results by layer type
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> outs = {"y"};
    if (c.layer_is_output) outs.push_back("x");
    const NetRun run = run_once(chain_model(c), 2, {{"in", {{1, 2, 6, 6}, in}}}, outs, {1, 2, 6, 6});
    ASSERT_EQ(run.ops, c.ops_after);
    const std::vector<float>& y = run.values.at("y");
    if (c.square) continue;
    auto [it, fresh] = first.emplace(c.layer, y);
    if (!fresh) {
      EXPECT_EQ(y, it->second);  // fused and unfused nets agree bit for bit
    }
    if (c.layer_is_output) {
      // The chain on the layer's values, in the operators' order.
      const float* x = run.values.at("x").data();
      for (int i = 0; i < 72; ++i) {
        float r = x[i] + 3.f;
        r = r > 0 ? r : 0.f;
        r = r < 6.f ? r : 6.f;
        EXPECT_EQ(y[i], (x[i] * (1.f / 6.f)) * r) << i;
      }
    }
  }
}

struct Block {
  const char* what;
  bool read_steps;     // the client also reads m, n, d, e and out: nothing fused
  bool late_residual;  // the last sum's other operand is made after its layer
  bool scaled_sum;     // the product reads n = m + in instead of m
  int ops_after;       // operators the engine runs
};

// x = conv1x1(in); m = x * s (s one value per channel); y = conv1x1(m), or
// (scaled_sum) y = conv1x1(n), n = m + in;
// d = depthwise3x3(y); z = d + y; e = conv1x1(z); out = e + q, q = x, or
// (late_residual) q = 2x made after e; o = prelu(out). 8 channels (two
// panels of the 1 x 1 product's filter) of 6 x 7 planes: two whole column
// tiles of the product and a partial one.
std::vector<uint8_t> block_model(const Block& b) {
  testing::NetBuilder net;
  net.input("in", {1, 8, 6, 7}, NCHW);
  net.input("s", {1, 8, 1, 1}, NCHW);
  auto weights = [&](const std::string& name, std::vector<int64_t> dims, int seed) {
    int64_t n = 1;
    for (int64_t d : dims) n *= d;
    std::vector<float> w(static_cast<size_t>(n));
    for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 7 + seed) % 11) / 7.f - 0.6f;
    net.weight(name, dims, w);
  };
  weights("w1", {8, 8, 1, 1}, 1);
  weights("b1", {8}, 2);
  weights("w2", {8, 8, 1, 1}, 3);
  weights("b2", {8}, 4);
  weights("wd", {1, 8, 3, 3}, 5);
  weights("bd", {8}, 6);
  weights("w3", {8, 8, 1, 1}, 7);
  weights("b3", {8}, 8);
  net.weight("alpha", {8}, {0.25f, -0.5f, 2.f, 1.f, 0.f, -1.f, 0.75f, 3.f});
  const std::vector<int64_t> shape = {1, 8, 6, 7};
  const std::vector<int64_t> ones = {1, 1};
  net.op("Conv2D", "expand").inputs({"in", "w1", "b1"}).output("x", shape).arg("strides", ones).arg("padding", 1);
  net.op("Eltwise", "excite").inputs({"x", "s"}).output("m", shape).arg("type", 2);
  if (b.scaled_sum) net.op("Eltwise", "shortcut").inputs({"in", "m"}).output("n", shape).arg("type", 0);
  net.op("Conv2D", "project").inputs({b.scaled_sum ? "n" : "m", "w2", "b2"}).output("y", shape)
      .arg("strides", ones).arg("padding", 1);
  net.op("DepthwiseConv2d", "depthwise").inputs({"y", "wd", "bd"}).output("d", shape)
      .arg("strides", ones).arg("padding", 1).arg("activation", "RELU");
  net.op("Eltwise", "skip").inputs({"d", "y"}).output("z", shape).arg("type", 0);
  net.op("Conv2D", "mix").inputs({"z", "w3", "b3"}).output("e", shape).arg("strides", ones).arg("padding", 1);
  std::string q = "x";
  if (b.late_residual) {
    q = "q";
    net.op("Eltwise", "double").input("x").output("q", shape).arg("type", 2).arg("scalar_input", 2.f);
  }
  net.op("Eltwise", "out").inputs({"e", q}).output("out", shape).arg("type", 0);
  net.op("Activation", "prelu").inputs({"out", "alpha"}).output("o", shape).arg("activation", "PRELU");
  net.output("o", shape, NCHW);
  net.output("z", shape, NCHW);
  if (b.read_steps)
    for (const char* t : {"m", "d", "e", "out"}) net.output(t, shape, NCHW);
  if (b.read_steps && b.scaled_sum) net.output("n", shape, NCHW);
  return net.build();
}

TEST(NetFusion, ResidualSumsAndChannelScalesGiveTheSameBits) {
  const Block blocks[] = {
      {"unfused", true, false, false, 8},
      {"scale into the product, sums and the PReLU into the layers", false, false, false, 4},
      {"unfused scaled sum", true, false, true, 9},
      {"scale and sum into the product, sums and the PReLU into the layers", false, false, true, 4},
      {"unfused, late residual", true, true, false, 9},
      {"residual made after its layer stays a sum", false, true, false, 7},
  };
  const std::vector<int64_t> shape = {1, 8, 6, 7};
  std::vector<float> in(336), s = {0.5f, -1.25f, 3.f, 1.f, -0.25f, 2.f, 0.f, -3.5f};
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 13) % 17) / 4.f - 2.f;
  std::map<std::pair<bool, bool>, std::map<std::string, std::vector<float>>> unfused;  // by variant
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.what);
    std::vector<std::string> outs = {"o", "z"};
    if (b.read_steps) outs.insert(outs.end(), {"m", "d", "e", "out"});
    if (b.read_steps && b.scaled_sum) outs.push_back("n");
    const NetRun run = run_once(block_model(b), 3, {{"in", {shape, in}}, {"s", {{1, 8, 1, 1}, s}}}, outs, shape);
    ASSERT_EQ(run.ops, b.ops_after);
    const std::map<std::string, std::vector<float>>& got = run.values;
    if (b.read_steps) {
      unfused[{b.late_residual, b.scaled_sum}] = got;
      continue;
    }
    const auto& reference = unfused[{b.late_residual, b.scaled_sum}];
    EXPECT_EQ(got.at("o"), reference.at("o"));  // bit for bit
    EXPECT_EQ(got.at("z"), reference.at("z"));
  }
}

// A residual sum and a PReLU after strided convolutions whose kernels store
// elsewhere first (3 x 3: a padded copy of the output; 5 x 5: the product
// over the input's patches): same bits as the separate operators.
TEST(NetFusion, ResidualAndPReluAfterStridedConvolutions) {
  for (int k : {3, 5}) {
    SCOPED_TRACE(k);
    auto model = [k](bool read_steps) {
      testing::NetBuilder net;
      net.input("in", {1, 2, 9, 9}, NCHW);
      net.input("r", {1, 3, 5, 5}, NCHW);
      std::vector<float> w(static_cast<size_t>(3 * 2 * k * k));
      for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 5) % 13) / 6.f - 1.f;
      net.weight("w", {3, 2, k, k}, w);
      net.weight("b", {3}, {0.5f, -0.25f, 0.f});
      net.weight("alpha", {3}, {0.25f, -0.5f, 2.f});
      net.op("Conv2D", "conv").inputs({"in", "w", "b"}).output("x", {1, 3, 5, 5})
          .arg("strides", std::vector<int64_t>{2, 2}).arg("padding", 1);
      net.op("Eltwise", "sum").inputs({"x", "r"}).output("y", {1, 3, 5, 5}).arg("type", 0);
      net.op("Activation", "prelu").inputs({"y", "alpha"}).output("o", {1, 3, 5, 5}).arg("activation", "PRELU");
      net.output("o", {1, 3, 5, 5}, NCHW);
      if (read_steps) {
        net.output("x", {1, 3, 5, 5}, NCHW);
        net.output("y", {1, 3, 5, 5}, NCHW);
      }
      return net.build();
    };
    std::vector<float> in(162), r(75);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 11) % 19) / 5.f - 2.f;
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<float>((i * 7) % 9) / 3.f - 1.5f;
    const std::map<std::string, std::pair<std::vector<int64_t>, std::vector<float>>> feeds = {
        {"in", {{1, 2, 9, 9}, in}}, {"r", {{1, 3, 5, 5}, r}}};
    const NetRun unfused = run_once(model(true), 3, feeds, {"o", "x", "y"}, {1, 3, 5, 5});
    const NetRun fused = run_once(model(false), 3, feeds, {"o"}, {1, 3, 5, 5});
    ASSERT_EQ(unfused.ops, 3);
    ASSERT_EQ(fused.ops, 1);
    EXPECT_EQ(fused.values.at("o"), unfused.values.at("o"));
    int negative = 0;
    for (float v : unfused.values.at("y")) negative += v < 0;
    EXPECT_GT(negative, 0);  // the slopes were used
  }
}

// Layers in a row, each with a PReLU and the next reading it: neighbouring
// fusions wait for the next pass over the net, and all of them are made.
TEST(NetFusion, ChainsOfNeighbouringFusionsAreAllMade) {
  testing::NetBuilder net;
  net.input("in", {1, 2, 6, 6}, NCHW);
  net.weight("w", {2, 2, 3, 3}, std::vector<float>(36, 0.125f));
  net.weight("b", {2}, {0.5f, -0.25f});
  net.weight("alpha", {2}, {0.25f, -0.5f});
  std::string x = "in";
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    net.op("Conv2D", "conv" + n).inputs({x, "w", "b"}).output("c" + n, {1, 2, 6, 6})
        .arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1);
    net.op("Activation", "prelu" + n).inputs({"c" + n, "alpha"}).output("p" + n, {1, 2, 6, 6})
        .arg("activation", "PRELU");
    x = "p" + n;
  }
  net.output(x, {1, 2, 6, 6}, NCHW);
  const std::vector<uint8_t> model = net.build();
  NetDef def;
  unpack_net_def(get_root_net_def(model.data()), &def);
  EXPECT_EQ(fuse_layer_chains(&def), 4);
  ASSERT_EQ(def.op.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const OperatorDef& op = *def.op[static_cast<size_t>(i)];
    EXPECT_EQ(op.name, "conv" + std::to_string(i));
    EXPECT_EQ(op.output, std::vector<std::string>{"p" + std::to_string(i)});
    EXPECT_EQ(op.input[0], i == 0 ? "in" : "p" + std::to_string(i - 1));
    EXPECT_EQ(op.input.back(), "alpha");
  }
}

// A sigmoid after a transposed convolution runs in it: the 2 x 2 stride-2
// kernel adds the bias and applies it to each band of rows it finishes,
// others after the whole output. Same bits as the separate operators, on
// bands that split the planes (24 input rows on three threads) and on one
// channel as well as three.
TEST(NetFusion, SigmoidAfterADeconvolutionGivesTheSameBits) {
  struct Case {
    int k, stride, channels;
    bool bias;
  };
  const Case cases[] = {{2, 2, 1, true}, {2, 2, 3, true}, {2, 2, 3, false}, {3, 2, 2, true}, {2, 1, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " x " + std::to_string(c.k) + " stride " + std::to_string(c.stride) + ", " +
                 std::to_string(c.channels) + " channels" + (c.bias ? "" : ", no bias"));
    const int64_t h = 24, w = 10, oh = (h - 1) * c.stride + c.k, ow = (w - 1) * c.stride + c.k;
    const std::vector<int64_t> in_shape = {1, 4, h, w}, out_shape = {1, c.channels, oh, ow};
    auto model = [&](bool read_steps, bool second_reader) {
      testing::NetBuilder net;
      net.input("in", in_shape, NCHW);
      std::vector<float> f(static_cast<size_t>(c.channels * 4 * c.k * c.k));
      for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((i * 5) % 13) / 4.f - 1.5f;
      net.weight("f", {c.channels, 4, c.k, c.k}, f);
      const std::vector<float> bias = {0.75f, -1.25f, 0.5f};
      net.weight("b", {c.channels}, std::vector<float>(bias.begin(), bias.begin() + c.channels));
      OperatorDef* head = net.op("Deconv2D", "head").inputs({"in", "f"}).output("x", out_shape)
          .arg("strides", std::vector<int64_t>{c.stride, c.stride})
          .arg("padding_values", std::vector<int64_t>{0, 0}).arg("framework_type", 1).def();
      if (c.bias) head->input.push_back("b");
      net.op("Activation", "sigmoid").input("x").output("y", out_shape).arg("activation", "SIGMOID");
      if (second_reader)
        net.op("Activation", "relu").input("x").output("r", out_shape).arg("activation", "RELU");
      net.output("y", out_shape, NCHW);
      if (read_steps) net.output("x", out_shape, NCHW);
      if (second_reader) net.output("r", out_shape, NCHW);
      return net.build();
    };
    std::vector<float> in(static_cast<size_t>(4 * h * w));
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 11) % 23) / 3.f - 3.5f;
    const std::map<std::string, std::pair<std::vector<int64_t>, std::vector<float>>> feeds = {{"in", {in_shape, in}}};
    const NetRun unfused = run_once(model(true, false), 3, feeds, {"y", "x"}, out_shape);
    const NetRun shared = run_once(model(false, true), 3, feeds, {"y", "r"}, out_shape);
    const NetRun fused = run_once(model(false, false), 3, feeds, {"y"}, out_shape);
    const NetRun alone = run_once(model(false, false), 1, feeds, {"y"}, out_shape);
    ASSERT_EQ(unfused.ops, 2);
    ASSERT_EQ(shared.ops, 3);  // x has another reader: nothing fused
    ASSERT_EQ(fused.ops, 1);
    EXPECT_EQ(fused.values.at("y"), unfused.values.at("y"));  // bit for bit
    EXPECT_EQ(alone.values.at("y"), unfused.values.at("y"));
    EXPECT_EQ(shared.values.at("y"), unfused.values.at("y"));
    // The sigmoid of the deconvolution's values, the bias included.
    const std::vector<float>& x = unfused.values.at("x");
    const std::vector<float>& y = unfused.values.at("y");
    int negative = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(y[i], 1.f / (std::exp(-x[i]) + 1.f)) << i;
      negative += x[i] < 0;
    }
    EXPECT_GT(negative, 0);
  }
}

// A model may not point the fused inputs at the layer's own operands.
TEST(NetFusion, FusedInputIndicesAreChecked) {
  for (int index : {1, 2, 4}) {
    SCOPED_TRACE(index);
    testing::NetBuilder net;
    net.input("in", {1, 2, 4, 4}, NCHW);
    net.weight("w", {2, 2, 1, 1}, {1.f, 0.f, 0.f, 1.f});
    net.weight("b", {2}, {0.f, 0.f});
    net.op("Conv2D", "c").inputs({"in", "w", "b", "in"}).output("y", {1, 2, 4, 4})
        .arg("strides", std::vector<int64_t>{1, 1}).arg("fused_residual", index);
    net.output("y", {1, 2, 4, 4}, NCHW);
    const std::vector<uint8_t> model = net.build();
    EngineConfig config(CPU);
    Engine::Impl engine(config);
    EXPECT_EQ(engine.init(model.data(), model.size(), {"in"}, {"y"}), Status::INVALID_ARGS);
  }
}

const std::vector<int64_t> kPlane = {1, 4, 5, 5};

// out = conv1x1(in) (+ bias), 4 channels of 5 x 5.
void pointwise(testing::NetBuilder& net, const std::string& in, const std::string& out, bool bias) {
  std::vector<float> w(16);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 5) % 7) / 3.f - 1.f;
  net.weight(out + "_w", {4, 4, 1, 1}, w);
  net.weight(out + "_b", {4}, {0.5f, -0.75f, 0.25f, 1.f});
  auto c = net.op("Conv2D", "conv_" + out).inputs({in, out + "_w"}).output(out, kPlane)
               .arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1);
  if (bias) c.input(out + "_b");
}

// x = conv1x1(in); y = (x * k) * act(x + shift), act capped at `cap`.
void hard_swish_chain(testing::NetBuilder& net, float k, float shift, float cap, const char* act,
                      const char* scaled = "m") {
  pointwise(net, "in", "x", true);
  net.op("Eltwise", "scale").input("x").output("m", kPlane).arg("type", 2).arg("scalar_input", k);
  net.op("Eltwise", "shift").input("x").output("a", kPlane).arg("type", 0).arg("scalar_input", shift);
  net.op("Activation", "cap").input("a").output("r", kPlane).arg("activation", act).arg("max_limit", cap);
  net.op("Eltwise", "mul").inputs({scaled, "r"}).output("y", kPlane).arg("type", 2);
}

// x = tanh(in): a tensor no layer makes.
void first(testing::NetBuilder& net) {
  net.op("Activation", "first").input("in").output("x", kPlane).arg("activation", "TANH");
}

// Graphs a fusion must leave alone, or fuse with their own constants. Each
// runs with its steps as net outputs (nothing fused) and plain; y must have
// the same bits.
struct Guard {
  const char* what;
  void (*build)(testing::NetBuilder& net);
  std::vector<std::string> steps;  // intermediates of y's shape
};

const Guard kGuards[] = {
    {"a sum with a per-channel tensor is no residual",
     [](testing::NetBuilder& net) {
       pointwise(net, "in", "x", true);
       net.op("Eltwise", "sum").inputs({"x", "c"}).output("y", kPlane).arg("type", 0).arg("has_data_format", 1);
     },
     {"x"}},
    {"a residual after a layer without bias",
     [](testing::NetBuilder& net) {
       pointwise(net, "in", "x", false);
       net.op("Eltwise", "sum").inputs({"x", "t"}).output("y", kPlane).arg("type", 0);
     },
     {"x"}},
    {"a product with a whole tensor is no channel scale",
     [](testing::NetBuilder& net) {
       first(net);
       net.op("Eltwise", "mul").inputs({"x", "t"}).output("m", kPlane).arg("type", 2);
       pointwise(net, "m", "y", true);
     },
     {"x", "m"}},
    {"a scaled sum with a per-channel addend",
     [](testing::NetBuilder& net) {
       first(net);
       net.op("Eltwise", "mul").inputs({"x", "s"}).output("m", kPlane).arg("type", 2).arg("has_data_format", 1);
       net.op("Eltwise", "sum").inputs({"m", "c"}).output("n", kPlane).arg("type", 0).arg("has_data_format", 1);
       pointwise(net, "n", "y", true);
     },
     {"x", "m", "n"}},
    {"a hard-swish of other constants",
     [](testing::NetBuilder& net) { hard_swish_chain(net, 0.25f, 2.f, 4.f, "RELUX"); },
     {"x", "m", "a", "r"}},
    {"a relu in place of the capped one is no hard-swish",
     [](testing::NetBuilder& net) { hard_swish_chain(net, 1.f / 6.f, 3.f, 6.f, "RELU"); },
     {"x", "m", "a", "r"}},
    {"the layer of a hard-swish read by a third operator",
     [](testing::NetBuilder& net) {
       hard_swish_chain(net, 1.f / 6.f, 3.f, 6.f, "RELUX");
       net.op("Activation", "other").input("x").output("o", kPlane).arg("activation", "TANH");
       net.output("o", kPlane, NCHW);
     },
     {"x", "m", "a", "r"}},
    {"the scaled layer read by another operator than the last product",
     [](testing::NetBuilder& net) {
       hard_swish_chain(net, 0.5f, 3.f, 6.f, "RELUX", "t");
       net.op("Activation", "other").input("m").output("o", kPlane).arg("activation", "TANH");
       net.output("o", kPlane, NCHW);
     },
     {"x", "m", "a", "r"}},
    {"a sigmoid after a transposed convolution with its own activation",
     [](testing::NetBuilder& net) {
       std::vector<float> f(16);
       for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((i * 3) % 7) / 2.f - 1.5f;
       net.weight("f", {4, 4, 1, 1}, f);
       net.op("Deconv2D", "up").inputs({"in", "f"}).output("x", kPlane).arg("strides", std::vector<int64_t>{1, 1})
           .arg("padding_values", std::vector<int64_t>{0, 0}).arg("framework_type", 1).arg("activation", "RELU");
       net.op("Activation", "sigmoid").input("x").output("y", kPlane).arg("activation", "SIGMOID");
     },
     {"x"}},
};

TEST(NetFusion, GraphsOutsideAFusionKeepTheirBits) {
  std::vector<float> in(100), t(100), c = {0.75f, -2.f, 0.5f, 3.f}, s = {1.5f, -0.5f, 2.f, 0.25f};
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 13) % 17) / 2.f - 4.f;
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>((i * 7) % 11) / 4.f - 1.f;
  const std::map<std::string, std::pair<std::vector<int64_t>, std::vector<float>>> feeds = {
      {"in", {kPlane, in}}, {"t", {kPlane, t}}, {"c", {{1, 4, 1, 1}, c}}, {"s", {{1, 4, 1, 1}, s}}};
  for (const Guard& g : kGuards) {
    SCOPED_TRACE(g.what);
    auto run = [&](bool steps) {
      testing::NetBuilder net;
      for (const auto& [name, value] : feeds) net.input(name, value.first, NCHW);
      g.build(net);
      net.output("y", kPlane, NCHW);
      std::vector<std::string> outs;
      for (const auto& o : net.net_def().output_info) outs.push_back(o->name);
      if (steps)
        for (const std::string& step : g.steps) {
          net.output(step, kPlane, NCHW);
          outs.push_back(step);
        }
      return run_once(net.build(), 2, feeds, outs, kPlane);
    };
    const NetRun unfused = run(true), plain = run(false);
    ASSERT_GT(unfused.ops, 0);
    ASSERT_GT(plain.ops, 0);
    EXPECT_EQ(plain.values.at("y"), unfused.values.at("y"));
    if (unfused.values.count("o")) {
      EXPECT_EQ(plain.values.at("o"), unfused.values.at("o"));
    }
  }
}

}  // namespace
}  // namespace qvd
