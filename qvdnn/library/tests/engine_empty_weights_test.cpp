// Weights that hold no bytes: the engine loads them as it loads any other.
#include <gtest/gtest.h>

#include "qvdnn/library/engine_impl.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

using Tensors = std::map<std::string, EngineTensor>;

std::shared_ptr<float> floats(std::vector<float> v) {
  float* p = new float[v.empty() ? 1 : v.size()];
  std::copy(v.begin(), v.end(), p);
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

// Weights that hold no elements are weights all the same: an operator that
// reads one finds it, also when no weight of the model holds any bytes.
TEST(EngineModelWeightsTest, EmptyWeightsAreLoaded) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::vector<float>>> weights;
  } cases[] = {
      {"one empty weight", {{"e", {}}}},
      {"two empty weights", {{"e", {}}, {"f", {}}}},
      {"an empty weight beside a filled one", {{"e", {}}, {"f", {3.f, 4.f}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::NetBuilder net;
    net.input("x", {1, 2}, NONE);
    for (const auto& [name, v] : c.weights) net.weight(name, {static_cast<int64_t>(v.size())}, v);
    net.op("Scale", "s").inputs({"x", "e"}).output("y", {1, 2}).arg("factor", 3.f);
    net.output("y", {1, 2});
    const std::vector<uint8_t> model = net.build();
    auto registry = std::make_unique<OpRegistry>();
    testing::register_test_ops(registry.get());
    auto engine = std::make_unique<Engine::Impl>(EngineConfig(CPU), std::move(registry));
    ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    for (const auto& w : c.weights) {
      const Tensor* t = engine->workspace()->get_tensor(w.first);
      ASSERT_NE(t, nullptr) << w.first;
      EXPECT_TRUE(t->is_weight());
      EXPECT_EQ(t->size(), static_cast<index_t>(w.second.size()));
    }
    Tensors inputs{{"x", EngineTensor({1, 2}, floats({1.f, 2.f}), NONE)}};
    Tensors outputs{{"y", EngineTensor({1, 2}, floats({0.f, 0.f}), NONE)}};
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    const float* y = outputs.at("y").data().get();
    EXPECT_EQ(std::vector<float>(y, y + 2), (std::vector<float>{3.f, 6.f}));
  }
}

}  // namespace
}  // namespace qvd
