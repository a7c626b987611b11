#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_batch_to_space(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct Result {
  Status status;
  std::vector<index_t> shape;
  std::vector<float> values;
};

Result batch_to_space(const std::vector<index_t>& shape, const std::vector<float>& x, std::vector<int64_t> block,
                      std::vector<int64_t> crops) {
  OpTester t;
  qvd::ops::register_batch_to_space(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("BatchToSpaceND", "b2s").input("x").output("y").arg("block_shape", block).arg("crops", crops);
  Result r{t.run(op), {}, {}};
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(BatchToSpaceND, WorkedExamples) {
  Result r = batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {0, 0, 0, 0});
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 1, 2, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 4}));
  r = batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {1, 0, 0, 0});
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 1, 1, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{3, 4}));
}

TEST(BatchToSpaceND, MalformedShapesAreRefused) {
  // A batch that is no multiple of the block, crops that leave nothing and
  // negative crops.
  EXPECT_EQ(batch_to_space({3, 1, 1, 1}, {1, 2, 3}, {2, 2}, {0, 0, 0, 0}).status, Status::INVALID_ARGS);
  EXPECT_EQ(batch_to_space({2, 1, 1, 1}, {1, 2}, {2, 2}, {0, 0, 0, 0}).status, Status::INVALID_ARGS);
  EXPECT_EQ(batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {1, 1, 0, 0}).status, Status::INVALID_ARGS);
  EXPECT_EQ(batch_to_space({4, 1, 1, 1}, {1, 2, 3, 4}, {2, 2}, {-1, 0, 0, 0}).status, Status::INVALID_ARGS);
}

TEST(BatchToSpaceNDDeathTest, Arguments) {
  EXPECT_DEATH(batch_to_space({4, 1, 1, 1}, {}, {1, 1}, {0, 0, 0, 0}),
               "block_shape_.size\\(\\) == 2 && block_shape_\\[0\\] > 1 && block_shape_\\[1\\] > 1 Block's shape "
               "should be 1D, and greater than 1");
  EXPECT_DEATH(batch_to_space({4, 1, 1, 1}, {}, {2, 2}, {0, 0}), "Paddings' shape should be 2D");
  EXPECT_DEATH(batch_to_space({4, 1, 1}, {}, {2, 2}, {0, 0, 0, 0}), "get_input\\(x\\) shape should be 4D");
}
