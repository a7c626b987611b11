/*
 * Runs the PadContext operator on small frame sequences and compares shape, values and status with
 * expectations written out by hand. The second-last dimension counts the frames and the last the
 * features, so padding lengthens the second-last alone. Every case builds its own tester,
 * registers the operator in it, adds the input and then runs, so nothing carries over between
 * cases.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_pad_context(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

// Left 2 and right 1 turn the frames a b c into a a a b c c, so 3 frames become 6. The copies come
// from the batch's own edges: the second batch starts with 7, 8 three times, not with the 5, 6
// that lies before it in memory.
TEST(PadContext, RepeatsEdgeFramesPerBatch) {
  struct Case {
    int left, right;
    std::vector<float> want;
  };
  // Two batches of frames [a, b, c] with two features each.
  const std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Case cases[] = {
      {2, 1, {1, 2, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7, 8, 7, 8, 7, 8, 9, 10, 11, 12, 11, 12}},
      {0, 0, x},
  };
  for (const Case& c : cases) {
    OpTester t(1);
    qvd::ops::register_pad_context(t.registry());
    t.add_input<float>("x", {2, 3, 2}, x);
    auto op = t.op("PadContext", "pc").input("x").output("y");
    op.arg("left_context", c.left).arg("right_context", c.right);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 3 + c.left + c.right, 2}));
    EXPECT_EQ(t.values<float>("y"), c.want);
  }
}

// Without contexts the frames are copied unchanged.
TEST(PadContext, ContextsDefaultToNone) {
  OpTester t(1);
  qvd::ops::register_pad_context(t.registry());
  t.add_input<float>("x", {2, 2}, {1, 2, 3, 4});
  auto op = t.op("PadContext", "pc").input("x").output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 2}));
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{1, 2, 3, 4}));
}

// With zero frames there is no edge frame to copy, so a left context of 1 has to end in
// INVALID_ARGS rather than in a read before the data.
TEST(PadContext, NoFramesToRepeatIsRefused) {
  OpTester t(1);
  qvd::ops::register_pad_context(t.registry());
  t.add_input<float>("x", {0, 4}, {});
  auto op = t.op("PadContext", "pc").input("x").output("y").arg("left_context", 1);
  EXPECT_EQ(t.run(op).code(), Status::INVALID_ARGS);
}

// Damaged contexts are refused when the engine is created, an input of too
// low a rank when the operator runs.
TEST(PadContext, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    // In the case without features, 2147483644 plus the 3 input frames is 2147483647, the largest
    // 32-bit signed value, so the output's frame count still fits.
    int64_t left, right;
    const char* message;
  } cases[] = {
      {"input of rank 1", {3}, 0, 0, "input's rank should >= 2."},
      {"negative left context", {1, 3}, -1, 0, "left context and right context should be greater than zero"},
      {"negative right context", {1, 3}, 0, -2, "left context and right context should be greater than zero"},
      {"good", {1, 3}, 1, 1, ""},
      // nothing to write: the context is not walked frame by frame
      {"good, no features", {1, 3, 0}, 2147483644, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_pad_context(t.registry());
    t.add_input<float>("x", c.shape, {1, 2, 3});
    auto op = t.op("PadContext", "pc").input("x").output("y");
    op.arg("left_context", c.left).arg("right_context", c.right);
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
