/*
 * Runs BatchToSpaceND on a registry that holds just this operator and checks the rearranged values
 * and the refusal of bad models. The batch_to_space helper builds the tensors, runs the operator
 * and returns a Result, so a test can look at the status or at the output. The table test builds
 * its own tester, because it needs uint8 input and a missing block argument, which the helper
 * cannot express.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_batch_to_space(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

// shape and values stay empty unless status is SUCCESS.
struct Result {
  Status status;
  std::vector<index_t> shape;
  std::vector<float> values;
};

// crops lists the values cut from the start and end of the height, then from the start and end of
// the width.
Result batch_to_space(const std::vector<index_t>& shape, const std::vector<float>& x, std::vector<int64_t> block,
                      std::vector<int64_t> crops) {
  OpTester t;
  qvd::ops::register_batch_to_space(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("BatchToSpaceND", "b2s").input("x").output("y").arg("block_shape", block).arg("crops", crops);
  Result r{t.check_and_run(op), {}, {}};
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(BatchToSpaceND, WorkedExamples) {
  // Four 1x1 images and a 2x2 block make one 2x2 image, with batch b landing in row b / 2 and
  // column b % 2.
  Result r = batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {0, 0, 0, 0});
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 1, 2, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 4}));
  // Cropping one row from the start drops {1, 2} and leaves {3, 4}.
  r = batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {1, 0, 0, 0});
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 1, 1, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{3, 4}));
}

TEST(BatchToSpaceND, MalformedShapesAreRefused) {
  // A batch that is no multiple of the block, crops that leave nothing and
  // negative crops.
  EXPECT_EQ(batch_to_space({3, 1, 1, 1}, {1, 2, 3}, {2, 2}, {0, 0, 0, 0}).status, Status::INVALID_ARGS);
  // A batch of 2 is a multiple of each block side, but not of their product 4.
  EXPECT_EQ(batch_to_space({2, 1, 1, 1}, {1, 2}, {2, 2}, {0, 0, 0, 0}).status, Status::INVALID_ARGS);
  // The height grows to 1 * 2 = 2 and the two crops of 1 take all of it.
  EXPECT_EQ(batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {1, 1, 0, 0}).status, Status::INVALID_ARGS);
  EXPECT_EQ(batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {-1, 0, 0, 0}).status, Status::INVALID_ARGS);
}

// Arguments, shapes and types of a damaged model fail with a status (the
// arguments when the engine is created).
TEST(BatchToSpaceND, DamagedModelsFailWithStatus) {
  // Each row breaks one thing. For the block of three values the batch is 8 = 2 * 2 * 2, so the
  // batch size cannot be what is refused.
  const struct {
    const char* what;
    std::vector<index_t> shape;
    std::vector<int64_t> block;  // empty: none
    std::vector<int64_t> crops;
    bool uint8_input;
    const char* message;
  } cases[] = {
      {"no block", {4, 1, 1, 1}, {}, {0, 0, 0, 0}, false, "Block's shape should be 1D, and greater than 1"},
      {"block of 1", {4, 1, 1, 1}, {1, 1}, {0, 0, 0, 0}, false, "Block's shape should be 1D, and greater than 1"},
      {"block of three values", {8, 1, 1, 1}, {2, 2, 2}, {0, 0, 0, 0}, false, "Block's shape"},
      {"two crops", {4, 1, 1, 1}, {2, 2}, {0, 0}, false, "Paddings' shape should be 2D"},
      {"3-D input", {4, 1, 1}, {2, 2}, {0, 0, 0, 0}, false, "get_input(x) shape should be 4D"},
      {"uint8 input to the float kernel", {4, 1, 8, 8}, {2, 2}, {0, 0, 0, 0}, true, "1-byte elements"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_batch_to_space(t.registry());
    index_t n = 1;
    for (index_t d : c.shape) n *= d;
    if (c.uint8_input) {
      t.add_input<uint8_t>("x", c.shape, std::vector<uint8_t>(static_cast<size_t>(n), 1));
    } else {
      t.add_input<float>("x", c.shape, std::vector<float>(static_cast<size_t>(n), 1));
    }
    auto op = t.op("BatchToSpaceND", "b2s").input("x").output("y").arg("crops", c.crops);
    // An empty list means that the argument is left out of the operator entirely, not passed as an
    // empty list.
    if (!c.block.empty()) op.arg("block_shape", c.block);
    const Status status = t.check_and_run(op);
    expect_status(status, Status::INVALID_ARGS, c.message, c.what);
  }
  // The same operator of good arguments runs.
  EXPECT_EQ(batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {0, 0, 0, 0}).status, Status::SUCCESS);
}
