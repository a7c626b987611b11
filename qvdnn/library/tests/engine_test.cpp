#include <gtest/gtest.h>

#include <numeric>

#include "qvdnn/library/engine_impl.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

std::unique_ptr<Engine::Impl> make_engine(int threads = 1) {
  auto registry = std::make_unique<OpRegistry>();
  testing::register_test_ops(registry.get());
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(threads, CPU_BIND_NONE);
  return std::make_unique<Engine::Impl>(config, std::move(registry));
}

std::shared_ptr<float> floats(std::vector<float> v) {
  float* p = new float[v.size() == 0 ? 1 : v.size()];
  std::copy(v.begin(), v.end(), p);
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

TEST(EngineTest, ChainOfScalesRunsEndToEnd) {
  testing::NetBuilder net;
  net.input("x", {1, 4}, NONE);
  net.op("Scale", "s1").input("x").output("a", {1, 4}).arg("factor", 2.f);
  net.op("Scale", "s2").input("a").output("b", {1, 4}).arg("factor", 3.f);
  net.op("Scale", "s3").input("b").output("y", {1, 4}).arg("factor", 0.5f);
  net.output("y", {1, 4});
  std::vector<uint8_t> model = net.build();

  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
  const float* y = outputs.at("y").data().get();
  EXPECT_FLOAT_EQ(y[0], 3.f);
  EXPECT_FLOAT_EQ(y[3], 12.f);
  EXPECT_EQ(outputs.at("y").shape(), (std::vector<int64_t>{1, 4}));
}

}  // namespace
}  // namespace qvd
