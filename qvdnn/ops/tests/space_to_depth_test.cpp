/*
 * Runs the SpaceToDepth operator through OpTester and compares what comes out with hand-worked
 * numbers, with DepthToSpace as its inverse, or with an expected failure. The space_to_depth
 * helper gives its operator a fresh tester, so no tensors carry over between calls. The round-trip
 * test builds its own tester instead, because two operators must share the tensor between them.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
// Declared by hand, so the namespace and signature must match the definitions or the test does not
// link.
void register_space_to_depth(OpRegistry*);
void register_depth_to_space(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

struct Result {
  Status status;
  std::vector<index_t> shape;
  std::vector<float> values;
};

Result space_to_depth(const std::vector<index_t>& shape, const std::vector<float>& x, int block) {
  OpTester t;
  qvd::ops::register_space_to_depth(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("SpaceToDepth", "s2d").input("x").output("y").arg("block_size", block);
  Result r{t.check_and_run(op), {}, {}};
  // The output is read only after success, so a refused run returns an empty shape and no values.
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

std::vector<float> iota(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.f);
  return v;
}

}  // namespace

TEST(SpaceToDepth, WorkedExamples) {
  Result r = space_to_depth({1, 1, 2, 2}, {10, 11, 12, 13}, 2);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 4, 1, 1}));
  EXPECT_EQ(r.values, (std::vector<float>{10, 11, 12, 13}));
  // Two channels: (offset 0, channel 0), (offset 0, channel 1), (offset 1, channel 0), ...
  r = space_to_depth({1, 2, 2, 2}, iota(8), 2);
  // Channel 0 holds 0 to 3 and channel 1 holds 4 to 7, so the pairs 0, 4 and 1, 5 show that the
  // block offset is the outer index and the input channel the inner one.
  EXPECT_EQ(r.values, (std::vector<float>{0, 4, 1, 5, 2, 6, 3, 7}));
  EXPECT_EQ(space_to_depth({2, 3, 2, 2}, iota(24), 1).values, iota(24));
}

TEST(SpaceToDepth, DepthToSpaceUndoesIt) {
  OpTester t;
  qvd::ops::register_space_to_depth(t.registry());
  qvd::ops::register_depth_to_space(t.registry());
  t.add_input<float>("x", {2, 3, 6, 4}, iota(144));
  auto a = t.op("SpaceToDepth", "s2d").input("x").output("y").arg("block_size", 2);
  ASSERT_EQ(t.run(a), Status::SUCCESS);
  // A block of 2 gives 3 * 2 * 2 = 12 channels and halves 6 by 4 to 3 by 2.
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 12, 3, 2}));
  auto b = t.op("DepthToSpace", "d2s").input("y").output("z").arg("block_size", 2);
  // This run reads the tensor y that the first one wrote, so the order matters.
  ASSERT_EQ(t.run(b), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("z"), iota(144));
}

TEST(SpaceToDepth, BlockBelowOneIsRefused) {
  EXPECT_EQ(space_to_depth({1, 1, 2, 2}, iota(4), 0).status, Status::INVALID_ARGS);
}

// Shapes and block sizes of a damaged model fail with a status (the block
// size when the engine is created).
TEST(SpaceToDepth, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    int block;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"plane in blocks", {1, 1, 2, 4}, 2, Status::SUCCESS, ""},
      {"3-D input", {1, 2, 2}, 2, Status::INVALID_ARGS, "input dim should be 4"},
      {"width not in blocks", {1, 1, 2, 3}, 2, Status::INVALID_ARGS,
       "input width and height should be dividable by block_size"},
      {"height not in blocks", {1, 1, 3, 2}, 2, Status::INVALID_ARGS,
       "input width and height should be dividable by block_size"},
      {"block of 2^16", {1, 1, 2, 2}, 1 << 16, Status::INVALID_ARGS, "\"block_size\" = 65536 is out of range"},
  };
  for (const auto& c : cases) {
    size_t n = 1;
    // The value count follows the shape, so a bad row differs from a good one only in its shape or
    // block.
    for (index_t d : c.shape) n *= d;
    const Status status = space_to_depth(c.shape, iota(n), c.block).status;
    expect_status(status, c.code, c.message, c.what);
  }
}
