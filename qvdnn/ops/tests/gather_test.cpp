/*
 * Checks the Gather operator: which slices it picks, the output shape, the handling of the axis,
 * and the status for bad indices or damaged models. A helper fills the parameters with their own
 * flat positions, so an expected value directly names the element it was copied from. Tests that
 * need a default axis, a second run, uint8 data or a wrong input list build their tester by hand.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_gather(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

struct GatherRun {
  Status status;
  std::vector<index_t> shape;
  std::vector<float> values;
};

// An empty `index_shape` means a scalar index with one value in `indices`. Shape and values are
// read only after success, so a refused run returns them empty.
GatherRun gather(const std::vector<index_t>& params, const std::vector<index_t>& index_shape,
                 const std::vector<int32_t>& indices, int axis) {
  OpTester t;
  qvd::ops::register_gather(t.registry());
  size_t n = 1;
  for (index_t d : params) n *= d;
  std::vector<float> x(n);
  std::iota(x.begin(), x.end(), 0.f);
  t.add_input<float>("p", params, x);
  t.add_input<int32_t>("i", index_shape, indices);
  auto op = t.op("Gather", "g").inputs({"p", "i"}).output("y").arg("axis", axis);
  // The run must come first: "y" is read below only if its status is success.
  GatherRun r{t.check_and_run(op), {}, {}};
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(Gather, AxesAndIndexShapes) {
  // The index shape takes the place of the gathered dimension: [5, 3] becomes [2, 3]. Row 4 starts
  // at 4 * 3 = 12, row 0 at 0.
  GatherRun r = gather({5, 3}, {2}, {4, 0}, 0);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{12, 13, 14, 0, 1, 2}));
  // A scalar index removes the axis. Row 1 of the first block starts at 3, that of the second at
  // 15 + 3 = 18.
  r = gather({2, 5, 3}, {}, {1}, 1);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{3, 4, 5, 18, 19, 20}));
  // Axis -1 is axis 2 here, and its 3 gives way to [2, 2]. Row {0, 1, 2} yields 2, 0, 1, 1 and row
  // {3, 4, 5} yields 5, 3, 4, 4; only these first eight values are compared.
  r = gather({2, 5, 3}, {2, 2}, {2, 0, 1, 1}, -1);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 5, 2, 2}));
  EXPECT_EQ(std::vector<float>(r.values.begin(), r.values.begin() + 8), (std::vector<float>{2, 0, 1, 1, 5, 3, 4, 4}));
}

// Without "axis" the rows (axis 0) are gathered.
TEST(Gather, AxisDefaultsToZero) {
  OpTester t;
  qvd::ops::register_gather(t.registry());
  t.add_input<float>("p", {2, 3}, {0, 1, 2, 3, 4, 5});
  // A repeated index copies the same row again.
  t.add_input<int32_t>("i", {2}, {1, 1});
  auto op = t.op("Gather", "g").inputs({"p", "i"}).output("y");
  ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 3}));
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{3, 4, 5, 3, 4, 5}));
}

// A negative axis is resolved against the first run's parameters: a later
// run of a higher rank keeps axis 1.
TEST(Gather, ANegativeAxisIsResolvedOnce) {
  OpTester t;
  qvd::ops::register_gather(t.registry());
  t.add_input<float>("p", {2, 3}, {0, 1, 2, 3, 4, 5});
  t.add_input<int32_t>("i", {1}, {1});
  auto op = t.op("Gather", "g").inputs({"p", "i"}).output("y").arg("axis", -1);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{1, 4}));
  // At axis 1, index 1 picks the row {2, 3} with shape [1, 1, 2]. Resolving -1 again for rank 3
  // would give axis 2 and the values {1, 3}.
  t.add_input<float>("p", {1, 2, 2}, {0, 1, 2, 3});
  ASSERT_EQ(t.run_again(), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{1, 1, 2}));
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{2, 3}));
}

TEST(Gather, IndexOutsideTheAxisIsRefused) {
  // Index 5 is one past the last row, and the valid 1 before it does not save the run. A negative
  // index is not counted from the end, unlike a negative axis.
  EXPECT_EQ(gather({5, 3}, {2}, {1, 5}, 0).status, Status::INVALID_ARGS);
  EXPECT_EQ(gather({5, 3}, {1}, {-1}, 0).status, Status::INVALID_ARGS);
}

TEST(Gather, Uint8KeepsQuantisation) {
  OpTester t;
  qvd::ops::register_gather(t.registry());
  // Scale and zero point are set on the parameters alone, so the output's must come from them; the
  // bytes are copied unchanged.
  qvd::Tensor* p = t.add_input<uint8_t>("p", {3, 2}, {1, 2, 3, 4, 5, 6});
  p->set_scale(0.25f);
  p->set_zero_point(7);
  t.add_input<int32_t>("i", {2}, {2, 2});
  auto op = t.op("Gather", "g").inputs({"p", "i"}).output("y").arg("T", static_cast<int>(qvd::DT_UINT8));
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<uint8_t>("y"), (std::vector<uint8_t>{5, 6, 5, 6}));
  EXPECT_EQ(t.tensor("y")->scale(), 0.25f);
  EXPECT_EQ(t.tensor("y")->zero_point(), 7);
}

// Axes, input lists and types of a damaged model fail with a status.
TEST(Gather, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    // The parameters have rank 3, so 3 is the first axis too high. For -4 the message shows the
    // axis after the rank is added: -4 + 3 = -1.
    int axis;
    int inputs;
    bool uint8_indices;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"axis 1", 1, 2, false, Status::SUCCESS, ""},
      {"axis 3 of three", 3, 2, false, Status::INVALID_ARGS, "axis is out of bound: 3"},
      {"axis -4 of three", -4, 2, false, Status::INVALID_ARGS, "axis is out of bound: -1"},
      {"no indices", 0, 1, false, Status::INVALID_ARGS, "needs 2 inputs"},
      {"uint8 indices", 0, 2, true, Status::INVALID_ARGS, "1-byte elements"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_gather(t.registry());
    t.add_input<float>("p", {2, 5, 3}, std::vector<float>(30, 1));
    if (c.uint8_indices) {
      t.add_input<uint8_t>("i", {1}, {0});
    } else {
      t.add_input<int32_t>("i", {1}, {0});
    }
    auto op = t.op("Gather", "g").input("p").output("y").arg("axis", c.axis);
    // The tensor "i" exists in either case; with one input the operator just does not name it.
    if (c.inputs == 2) op.input("i");
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
