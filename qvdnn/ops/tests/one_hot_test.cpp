#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_one_hot(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct OneHotRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

Status run_one_hot(OpTester& t, int depth, int axis, float on = 1.f, float off = 0.f) {
  qvd::ops::register_one_hot(t.registry());
  auto op = t.op("OneHot", "oh").input("x").output("y").arg("depth", depth).arg("axis", axis).arg("on_value", on)
                .arg("off_value", off);
  return t.check_and_run(op);
}

OneHotRun one_hot(const std::vector<index_t>& shape, const std::vector<float>& x, int depth, int axis,
                  float on = 1.f, float off = 0.f) {
  OpTester t;
  t.add_input<float>("x", shape, x);
  EXPECT_EQ(run_one_hot(t, depth, axis, on, off), Status::SUCCESS);
  return {t.tensor("y")->shape(), t.values<float>("y")};
}

}  // namespace

TEST(OneHot, AxesAndValues) {
  OneHotRun r = one_hot({3}, {0, 2, 5}, 3, -1);
  EXPECT_EQ(r.shape, (std::vector<index_t>{3, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0}));
  r = one_hot({3}, {0, 2, 5}, 3, 0);
  EXPECT_EQ(r.values, (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 1, 0}));
  // (r, i, s) set when input (r, s) equals i; 1.5 and -1 match nothing.
  r = one_hot({2, 2}, {1, 0, 2, 1.5f}, 3, 1, 5.f, -1.f);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 3, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{-1, 5, 5, -1, -1, -1, -1, -1, -1, -1, 5, -1}));
  r = one_hot({2, 2}, {1, 0, 2, -1}, 3, -1);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 2, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}));
}

// Without "axis", "on_value" and "off_value": the new axis goes last and
// the vectors hold 1 and 0.
TEST(OneHot, DefaultArguments) {
  OpTester t;
  t.add_input<float>("x", {3}, {0, 2, 5});
  qvd::ops::register_one_hot(t.registry());
  auto op = t.op("OneHot", "oh").input("x").output("y").arg("depth", 3);
  ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{3, 3}));
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0}));
}

// A damaged depth is refused when the engine is created, an axis or input
// that do not fit when the operator runs.
TEST(OneHot, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    bool bytes;
    int depth, axis;
    const char* message;
  } cases[] = {
      {"depth 0", {3}, false, 0, -1, "\"depth\" must be positive"},
      {"axis past the rank", {3}, false, 2, 2, "axis 2 outside a rank 1 input"},
      {"axis -2", {3}, false, 2, -2, "axis -2 outside a rank 1 input"},
      {"uint8 input", {3}, true, 2, -1, "1-byte elements, expected 4"},
      {"good", {3}, false, 2, 0, ""},
      // no values to write: the depth is not walked for every row
      {"good, empty", {1, 0}, false, 2147483647, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t;
    if (c.bytes) {
      t.add_input<uint8_t>("x", c.shape, {0, 1, 2});
    } else {
      t.add_input<float>("x", c.shape, {0, 1, 2});
    }
    qvd::test::expect_status(run_one_hot(t, c.depth, c.axis), c.message);
  }
}
