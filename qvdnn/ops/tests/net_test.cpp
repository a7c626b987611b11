/*
 * Builds a small branching float model in memory, runs it through the public engine on the CPU and
 * compares the result with the same layers worked out by plain reference loops. The same random
 * input and weights feed both sides, so a difference points at an operator or at how the engine
 * wires them. Two tensors are read twice: "c" by the depthwise layer and the sum, "e" by the
 * pooling and the concat.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "qvdnn/library/qvdnn.h"
#include "qvdnn/ops/tests/reference.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

// conv -> depthwise -> eltwise -> pooling -> deconv -> concat -> activation,
// through the public engine, against the references.
TEST(FloatCoreNet, RunsEndToEndThroughTheEngine) {
  const Shape4 xs = {1, 3, 8, 8};
  const std::vector<float> x = random_values(xs.size(), 11);
  const std::vector<float> w1 = random_values(8 * 3 * 3 * 3, 12), b1 = random_values(8, 13);
  const std::vector<float> w2 = random_values(8 * 3 * 3, 14), b2 = random_values(8, 15);
  const std::vector<float> w3 = random_values(4 * 8 * 4 * 4, 16), b3 = random_values(4, 17);

  testing::NetBuilder net;
  net.input("x", {1, 3, 8, 8}, NCHW);
  net.weight("w1", {8, 3, 3, 3}, w1).weight("b1", {8}, b1);
  net.weight("w2", {1, 8, 3, 3}, w2).weight("b2", {8}, b2);
  net.weight("w3", {4, 8, 4, 4}, w3).weight("b3", {4}, b3);
  net.op("Conv2D", "conv")
      .inputs({"x", "w1", "b1"})
      .output("c", {1, 8, 8, 8})
      .arg("strides", std::vector<int64_t>{1, 1})
      .arg("activation", "RELU");
  net.op("DepthwiseConv2d", "dw")
      .inputs({"c", "w2", "b2"})
      .output("d", {1, 8, 8, 8})
      .arg("strides", std::vector<int64_t>{1, 1});
  net.op("Eltwise", "sum").inputs({"c", "d"}).output("e", {1, 8, 8, 8}).arg("type", 0);
  net.op("Pooling", "pool")
      .input("e")
      .output("p", {1, 8, 4, 4})
      .arg("pooling_type", 2)
      .arg("kernels", std::vector<int64_t>{2, 2})
      .arg("strides", std::vector<int64_t>{2, 2})
      .arg("padding", 0);
  // A 4 x 4 kernel at stride 2 spreads 4 positions over (4 - 1) * 2 + 4 = 10; the padding of 2 is
  // the total of both sides, which leaves 8. The reference takes it as 1 per side.
  net.op("Deconv2D", "up")
      .inputs({"p", "w3", "b3"})
      .output("u", {1, 4, 8, 8})
      .arg("strides", std::vector<int64_t>{2, 2})
      .arg("padding_values", std::vector<int64_t>{2, 2})
      .arg("framework_type", 1);
  net.op("Concat", "cat").inputs({"u", "e"}).output("k", {1, 12, 8, 8}).arg("axis", 1);
  net.op("Activation", "act").input("k").output("y", {1, 12, 8, 8}).arg("activation", "TANH");
  net.output("y", {1, 12, 8, 8}, NCHW);
  const std::vector<uint8_t> model = net.build();

  Status status;
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(3, CPU_BIND_NONE);
  auto engine =
      create_engine_from_buffer(model.data(), model.size(), {"x"}, {"y"}, config, &status);
  ASSERT_NE(engine, nullptr) << status.information();
  // shared_ptr<float> would free with plain delete, so memory from new[] needs the array deleter.
  std::shared_ptr<float> in(new float[x.size()], std::default_delete<float[]>());
  std::copy(x.begin(), x.end(), in.get());
  std::shared_ptr<float> out(new float[12 * 64], std::default_delete<float[]>());
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 3, 8, 8}, in, NCHW)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 12, 8, 8}, out, NCHW)}};
  ASSERT_EQ(engine->run(inputs, &outputs), Status::SUCCESS);

  // Reference.
  std::vector<float> c = conv2d_ref(x, xs, w1, 8, 3, 3, 0, 1, 1, 1, 1, 1, 1, 8, 8);
  // Each 8 x 8 plane holds 64 values, so i / 64 is the channel: i = 130 takes b1[2]. The clamp
  // comes after the bias and in place, because both readers of "c" see the activated values.
  for (size_t i = 0; i < c.size(); ++i) c[i] = std::max(c[i] + b1[i / 64], 0.f);
  std::vector<float> d = conv2d_ref(c, {1, 8, 8, 8}, w2, 0, 3, 3, 1, 1, 1, 1, 1, 1, 1, 8, 8);
  std::vector<float> e(c.size());
  for (size_t i = 0; i < e.size(); ++i) e[i] = c[i] + d[i] + b2[i / 64];
  // Sums can be negative, so the maxima start at the lowest finite float, not at 0.
  std::vector<float> p(8 * 16, -FLT_MAX);
  for (int ch = 0; ch < 8; ++ch)
    for (int y = 0; y < 8; ++y)
      for (int xx = 0; xx < 8; ++xx) {
        // Channel 1, row 5, column 3 reads e[107] and lands in p[(4 + 2) * 4 + 1] = p[25].
        float& m = p[(ch * 4 + y / 2) * 4 + xx / 2];
        m = std::max(m, e[(ch * 8 + y) * 8 + xx]);
      }
  std::vector<float> u = deconv2d_ref(p, {1, 8, 4, 4}, w3, 4, 1, 4, 4, 2, 2, 1, 1, 8, 8);
  for (size_t i = 0; i < u.size(); ++i) u[i] += b3[i / 64];
  std::vector<float> want(u);
  // Appending equals a concat on axis 1 only because the batch is 1: 256 values of "u", then 512
  // of "e".
  want.insert(want.end(), e.begin(), e.end());
  for (float& v : want) v = std::tanh(v);

  EXPECT_EQ(outputs.at("y").shape(), (std::vector<int64_t>{1, 12, 8, 8}));
  const float* y = outputs.at("y").data().get();
  for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(y[i], want[i], 1e-5) << i;
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
