/*
 * Checks the PNorm operator, which splits the last dimension into output_dim equal groups of
 * neighbouring values and reduces each group to one norm. The p argument selects a count of
 * nonzero values (0), a sum of magnitudes (1) or a Euclidean length (2). Small groups are compared
 * with exact results, long ones with a reference computed in double, and bad arguments with the
 * message they must produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_pnorm(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

// Uses EXPECT because googletest's ASSERT macros return without a value and cannot be used in a
// function that returns a vector. After a failed run the caller still compares whatever the output
// holds.
std::vector<float> run_pnorm(const std::vector<index_t>& shape, const std::vector<float>& x, int p, int output_dim) {
  OpTester t(3);
  qvd::ops::register_pnorm(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("PNorm", "pn").input("x").output("y").arg("p", p).arg("output_dim", output_dim);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return t.values<float>("y");
}

}  // namespace

TEST(PNorm, SmallGroups) {
  // Six values into 2 outputs make groups of three: 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15, so signs
  // must be dropped before adding.
  EXPECT_EQ(run_pnorm({1, 6}, {1, -2, 3, -4, 5, -6}, 1, 2), (std::vector<float>{6, 15}));
  EXPECT_EQ(run_pnorm({1, 6}, {3, 4, 0, 0, 0, 0}, 2, 2), (std::vector<float>{5, 0}));
  // 1e-8 is not zero but lies below the threshold, so the first group counts just its 2.
  EXPECT_EQ(run_pnorm({1, 6}, {0, 1e-8f, 2, 0, 0, -1}, 0, 2), (std::vector<float>{1, 1}));
  // The 0-norm counts values beyond the float epsilon, not at it.
  EXPECT_EQ(run_pnorm({1, 4}, {1.1920929e-7f, 1.2e-7f, -1.1920929e-7f, 0}, 0, 2), (std::vector<float>{1, 0}));
}

// Without "p" the norm is the Euclidean one.
TEST(PNorm, DefaultIsTwoNorm) {
  OpTester t(1);
  qvd::ops::register_pnorm(t.registry());
  t.add_input<float>("x", {1, 4}, {3, -4, 1, 0});
  auto op = t.op("PNorm", "pn").input("x").output("y").arg("output_dim", 2);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{5, 1}));
}

// Groups of 19: two blocks of eight lanes and three single values.
TEST(PNorm, LongGroupsAgainstDouble) {
  const index_t batch = 3, out_dim = 4, group = 19;
  std::vector<float> x(static_cast<size_t>(batch * out_dim * group));
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.37f) * 2.f;
  for (int p : {0, 1, 2}) {
    // The input holds 3 * 4 * 19 = 228 values, and group g covers the 19 starting at g * 19,
    // running on across batches. The first value is sin(0) = 0, which the 0-norm has to leave out.
    const auto y = run_pnorm({batch, out_dim * group}, x, p, static_cast<int>(out_dim));
    ASSERT_EQ(y.size(), static_cast<size_t>(batch * out_dim));
    for (index_t g = 0; g < batch * out_dim; ++g) {
      double s = 0;
      for (index_t k = 0; k < group; ++k) {
        const double v = x[g * group + k];
        s += p == 0 ? (std::fabs(v) > 1.1920929e-7 ? 1 : 0) : p == 1 ? std::fabs(v) : v * v;
      }
      // Only p 2 takes a root of the sum. The tolerance allows for the operator adding in float,
      // where the order of the additions changes the last digits.
      EXPECT_NEAR(y[g], p == 2 ? std::sqrt(s) : s, 1e-4) << "p " << p << " group " << g;
    }
  }
}

// A damaged p or output dimension is refused when the engine is created,
// an input they do not fit when the operator runs.
TEST(PNorm, DamagedModelsFailWithStatus) {
  // An output as wide as the input would make groups of one value; it divides evenly and is still
  // refused, with the same message as 4 outputs from 6 values. The good case makes 3 groups of
  // two.
  const struct {
    const char* what;
    std::vector<index_t> shape;
    int p, output_dim;
    const char* message;
  } cases[] = {
      {"output dim 0", {1, 6}, 2, 0, "get_output dim should be greater than zero."},
      {"p 3", {1, 6}, 3, 2, "PNorm's p should be 0, 1 or 2, here p is: 3"},
      {"p -1", {1, 6}, -1, 2, "PNorm's p should be 0, 1 or 2, here p is: -1"},
      {"output dim as wide as the input", {1, 6}, 2, 6, "PNorm's input dim should be a multiple of output dim."},
      {"output dim not dividing the input", {1, 6}, 2, 4, "PNorm's input dim should be a multiple of output dim."},
      {"scalar input", {}, 2, 2, "PNorm only supports input dim size >= 1"},
      {"good", {1, 6}, 1, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_pnorm(t.registry());
    t.add_input<float>("x", c.shape, {1, 2, 3, 4, 5, 6});
    auto op = t.op("PNorm", "pn").input("x").output("y").arg("p", c.p).arg("output_dim", c.output_dim);
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
