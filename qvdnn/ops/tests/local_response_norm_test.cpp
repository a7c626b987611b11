#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_local_response_norm(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

TEST(LocalResponseNorm, DefaultsAndWindows) {
  {
    OpTester t;
    qvd::ops::register_local_response_norm(t.registry());
    t.add_input<float>("x", {1, 1, 1, 3}, {0.5f, -2.f, 3.f});
    auto op = t.op("LocalResponseNorm", "lrn").input("x").output("y");
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    const std::vector<float> y = t.values<float>("y");
    for (int i = 0; i < 3; ++i) {
      const float x = std::vector<float>{0.5f, -2.f, 3.f}[i];
      EXPECT_NEAR(y[i], x / std::sqrt(1 + x * x), 1e-6);
    }
  }
  const index_t N = 2, C = 6, P = 3;
  std::vector<float> x(N * C * P);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::cos(static_cast<float>(i));
  OpTester t(3);
  qvd::ops::register_local_response_norm(t.registry());
  t.add_input<float>("x", {N, C, 1, P}, x);
  auto op = t.op("LocalResponseNorm", "lrn").input("x").output("y").arg("depth_radius", 2).arg("bias", 2.f)
                .arg("alpha", 0.5f).arg("beta", 0.75f);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  const std::vector<float> y = t.values<float>("y");
  for (index_t b = 0; b < N; ++b)
    for (index_t c = 0; c < C; ++c)
      for (index_t p = 0; p < P; ++p) {
        double s = 0;
        for (index_t j = std::max<index_t>(c - 2, 0); j <= std::min<index_t>(c + 2, C - 1); ++j)
          s += double(x[(b * C + j) * P + p]) * x[(b * C + j) * P + p];
        const double want = x[(b * C + c) * P + p] * std::pow(2 + 0.5 * s, -0.75);
        EXPECT_NEAR(y[(b * C + c) * P + p], want, 1e-5) << b << " " << c << " " << p;
      }
}

// The default radius is 5: over 13 channels of ones with 3 in channel 0,
// channel 5's window still reaches channel 0 and channel 6's does not;
// the window ends clip at the first and last channel. A negative radius
// leaves the window empty, so only bias ^ -beta scales the value.
TEST(LocalResponseNorm, DefaultRadiusAndEmptyWindow) {
  {
    OpTester t;
    qvd::ops::register_local_response_norm(t.registry());
    std::vector<float> x(13, 1.f);
    x[0] = 3.f;
    t.add_input<float>("x", {1, 13, 1, 1}, x);
    auto op = t.op("LocalResponseNorm", "lrn").input("x").output("y");
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    // Sums of squares over channels max(c - 5, 0) .. min(c + 5, 12).
    const float sums[13] = {14, 15, 16, 17, 18, 19, 11, 11, 10, 9, 8, 7, 6};
    const std::vector<float> y = t.values<float>("y");
    for (int c = 0; c < 13; ++c) EXPECT_NEAR(y[c], x[c] / std::sqrt(1 + sums[c]), 1e-6) << c;
  }
  OpTester t;
  qvd::ops::register_local_response_norm(t.registry());
  t.add_input<float>("x", {1, 3, 1, 2}, {1, -2, 3, 4, 5, 6});
  auto op = t.op("LocalResponseNorm", "lrn").input("x").output("y").arg("depth_radius", -1).arg("bias", 4.f);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{0.5f, -1, 1.5f, 2, 2.5f, 3}));
}

// Shapes and radii of a damaged model fail with a status; the work a radius
// asks for is bounded by the input's size.
TEST(LocalResponseNorm, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    int radius;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"radius 127 over 4096 channels", {1, 4096, 1, 8}, 127, Status::SUCCESS, ""},
      {"negative radius", {1, 4, 1, 8}, -3, Status::SUCCESS, ""},
      {"3-D input", {1, 2, 3}, 5, Status::INVALID_ARGS, "input must be 4-dimensional. 3"},
      {"radius of every channel", {1, 4096, 1, 8}, 1 << 30, Status::INVALID_ARGS, "too much work"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_local_response_norm(t.registry());
    size_t n = 1;
    for (index_t d : c.shape) n *= d;
    t.add_input<float>("x", c.shape, std::vector<float>(n, 0.5f));
    auto op = t.op("LocalResponseNorm", "lrn").input("x").output("y").arg("depth_radius", c.radius);
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
