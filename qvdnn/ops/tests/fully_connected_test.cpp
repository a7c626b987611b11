#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_fully_connected(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

std::vector<float> wave(size_t n, float phase) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 0.7f + phase) * 2;
  return v;
}

struct FcRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

FcRun fully_connected(const std::vector<index_t>& in_shape, const std::vector<float>& x,
                      const std::vector<index_t>& w_shape, const std::vector<float>& w,
                      const std::vector<float>* bias, const char* activation) {
  OpTester t(3);
  qvd::ops::register_fully_connected(t.registry());
  t.add_input<float>("x", in_shape, x);
  t.add_input<float>("w", w_shape, w, qvd::NONE, true);
  auto op = t.op("FullyConnected", "fc").inputs({"x", "w"}).output("y").arg("activation", activation);
  if (bias != nullptr) {
    t.add_input<float>("b", {static_cast<index_t>(bias->size())}, *bias, qvd::NONE, true);
    op.input("b");
  }
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.tensor("y")->shape(), t.values<float>("y")};
}

}  // namespace

TEST(FullyConnected, ProductBiasAndActivation) {
  const std::vector<float> x = wave(2 * 12, 0.f), w = wave(5 * 12, 1.f), bias = wave(5, 2.f);
  for (const char* activation : {"NOOP", "RELU"}) {
    for (const std::vector<float>* b : {static_cast<const std::vector<float>*>(nullptr), &bias}) {
      const FcRun r = fully_connected({2, 3, 2, 2}, x, {5, 3, 2, 2}, w, b, activation);
      EXPECT_EQ(r.shape, (std::vector<index_t>{2, 5, 1, 1}));
      for (int n = 0; n < 2; ++n)
        for (int o = 0; o < 5; ++o) {
          double s = b != nullptr ? bias[o] : 0;
          for (int k = 0; k < 12; ++k) s += double(w[o * 12 + k]) * x[n * 12 + k];
          if (std::string(activation) == "RELU") s = std::max(s, 0.0);
          EXPECT_NEAR(r.values[n * 5 + o], s, 1e-5) << activation << " " << n << " " << o;
        }
    }
  }
  const FcRun flat = fully_connected({2, 8, 1, 1}, wave(16, 0.f), {4, 8, 1, 1}, wave(32, 0.f), nullptr, "NOOP");
  EXPECT_EQ(flat.shape, (std::vector<index_t>{2, 4, 1, 1}));
}

TEST(FullyConnectedDeathTest, Shapes) {
  const std::vector<float> five(5, 1.f);
  EXPECT_DEATH(fully_connected({1, 3, 2, 2}, wave(12, 0), {5, 3, 4, 1}, wave(60, 0), nullptr, "NOOP"),
               "The shape of get_input: \\[1, 3, 2, 2\\]The shape of Weight: \\[5, 3, 4, 1\\] don't match.");
  EXPECT_DEATH(fully_connected({1, 8, 1, 1}, wave(8, 0), {4, 8, 1, 1}, wave(32, 0), &five, "NOOP"),
               " and shape of Bias: 5 don't match.");
}
