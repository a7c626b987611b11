// The planner fuses a hard-swish chain after a layer into the layer's store;
// the fused net must give the unfused net's bits.
#include <gtest/gtest.h>

#include <cmath>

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
    const std::vector<uint8_t> model = chain_model(c);
    EngineConfig config(CPU);
    config.set_cpu_thread_policy(2, CPU_BIND_NONE);
    Engine::Impl engine(config);
    std::vector<std::string> outs = {"y"};
    if (c.layer_is_output) outs.push_back("x");
    ASSERT_EQ(engine.init(model.data(), model.size(), {"in"}, outs), Status::SUCCESS);
    std::map<std::string, EngineTensor> feeds{{"in", EngineTensor({1, 2, 6, 6}, floats(in), NCHW)}};
    std::map<std::string, EngineTensor> fetches;
    for (const auto& o : outs) fetches.emplace(o, EngineTensor({1, 2, 6, 6}, floats(std::vector<float>(72)), NCHW));
    RunMetadata meta;
    ASSERT_EQ(engine.run(feeds, &fetches, &meta), Status::SUCCESS);
    EXPECT_EQ(static_cast<int>(meta.op_profiles.size()), c.ops_after);
    const std::vector<float> y(fetches.at("y").data().get(), fetches.at("y").data().get() + 72);
    if (c.square) continue;
    auto [it, fresh] = first.emplace(c.layer, y);
    if (!fresh) {
      EXPECT_EQ(y, it->second);  // fused and unfused nets agree bit for bit
    }
    if (c.layer_is_output) {
      // The chain on the layer's values, in the operators' order.
      const float* x = fetches.at("x").data().get();
      for (int i = 0; i < 72; ++i) {
        float r = x[i] + 3.f;
        r = r > 0 ? r : 0.f;
        r = r < 6.f ? r : 6.f;
        EXPECT_EQ(y[i], (x[i] * (1.f / 6.f)) * r) << i;
      }
    }
  }
}

}  // namespace
}  // namespace qvd
