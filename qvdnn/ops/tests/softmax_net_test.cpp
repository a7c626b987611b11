/*
 * Builds two small models in memory, runs them through the public engine on the CPU and compares
 * the output with a softmax computed in double. Each test describes its graph with NetBuilder and
 * hands the resulting bytes to a shared function, which creates the engine, supplies the input and
 * output tensors and copies the result out. The expected values are derived straight from the
 * input, so the intermediate tensors are not checked on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace {

// The memory comes from new[], so the pointer needs the array deleter; the default one would call
// plain delete, which is undefined here.
std::shared_ptr<float> buffer(const std::vector<float>& values) {
  std::shared_ptr<float> p(new float[values.size()], std::default_delete<float[]>());
  std::copy(values.begin(), values.end(), p.get());
  return p;
}

std::vector<float> run(const std::vector<uint8_t>& model, const std::vector<int64_t>& in_shape,
                       const std::vector<float>& x, const std::vector<int64_t>& out_shape, DataOrder order) {
  Status status;
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(3, CPU_BIND_NONE);
  auto engine = create_engine_from_buffer(model.data(), model.size(), {"x"}, {"y"}, config, &status);
  EXPECT_NE(engine, nullptr) << status.information();
  // ASSERT_NE cannot be used in a function that returns a value, so a failed creation leaves by
  // hand with an empty vector, which the size check in each test then reports.
  if (engine == nullptr) return {};
  size_t n = 1;
  for (int64_t d : out_shape) n *= d;
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor(in_shape, buffer(x), order)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor(out_shape, buffer(std::vector<float>(n)), order)}};
  EXPECT_EQ(engine->run(inputs, &outputs), Status::SUCCESS);
  EXPECT_EQ(outputs.at("y").shape(), out_shape);
  const float* y = outputs.at("y").data().get();
  return std::vector<float>(y, y + n);
}

// DepthToSpace -> BiasAdd along the channels -> Softmax over the channels,
// through the public engine.
TEST(SoftmaxNet, DepthToSpaceBiasAddSoftmax) {
  std::vector<float> x(32);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<float>(i));
  const std::vector<float> bias{0.5f, -1.f};
  testing::NetBuilder net;
  net.input("x", {1, 8, 2, 2}, NCHW);
  net.weight("b", {2}, bias);
  net.op("DepthToSpace", "d2s").input("x").output("d", {1, 2, 4, 4}).arg("block_size", 2);
  net.op("BiasAdd", "bias").inputs({"d", "b"}).output("e", {1, 2, 4, 4}).arg("has_data_format", 1);
  net.op("Softmax", "sm").input("e").output("y", {1, 2, 4, 4});
  net.output("y", {1, 2, 4, 4}, NCHW);
  const std::vector<float> y = run(net.build(), {1, 8, 2, 2}, x, {1, 2, 4, 4}, NCHW);
  ASSERT_EQ(y.size(), 32u);
  for (int h = 0; h < 4; ++h)
    for (int w = 0; w < 4; ++w) {
      double e[2];
      for (int d = 0; d < 2; ++d) {
        // Inverts DepthToSpace: the position inside the 2x2 block picks a pair of channels, and h
        // / 2 and w / 2 pick the input pixel. For d = 1, h = 3, w = 2, c is 1 + (2 + 0) * 2 = 5
        // and the input index is (5 * 2 + 1) * 2 + 1 = 23.
        const int c = d + ((h % 2) * 2 + w % 2) * 2;
        e[d] = std::exp(x[(c * 2 + h / 2) * 2 + w / 2] + bias[d]);
      }
      for (int d = 0; d < 2; ++d) EXPECT_NEAR(y[(d * 4 + h) * 4 + w], e[d] / (e[0] + e[1]), 1e-6) << h << w << d;
    }
}

// MatMul with a bias -> Softmax over the rows.
TEST(SoftmaxNet, MatMulSoftmax) {
  const std::vector<float> w{0.1f, -0.2f, 0.3f, 0.4f, 0.5f, -0.6f}, bias{1, 0, -1};
  testing::NetBuilder net;
  net.input("x", {2, 2});
  net.weight("w", {2, 3}, w).weight("b", {3}, bias);
  net.op("MatMul", "mm").inputs({"x", "w", "b"}).output("m", {2, 3});
  net.op("Softmax", "sm").input("m").output("y", {2, 3});
  net.output("y", {2, 3});
  const std::vector<float> y = run(net.build(), {2, 2}, {1, 2, 3, 4}, {2, 3}, NONE);
  ASSERT_EQ(y.size(), 6u);
  for (int r = 0; r < 2; ++r) {
    double e[3], s = 0;
    for (int j = 0; j < 3; ++j) {
      // The input rows {1, 2} and {3, 4} are written as 2r + 1 and 2r + 2. For r = 0 and j = 0
      // this gives 1 * 0.1 + 2 * 0.4 + 1 = 1.9.
      const double v = (2 * r + 1) * w[j] + (2 * r + 2) * w[3 + j] + bias[j];
      s += e[j] = std::exp(v);
    }
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(y[r * 3 + j], e[j] / s, 1e-6);
  }
}

}  // namespace
}  // namespace qvd
