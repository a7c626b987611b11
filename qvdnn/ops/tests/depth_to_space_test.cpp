/*
 * Checks how DepthToSpace spreads channels over blocks of pixels, and which shapes and block sizes
 * it refuses. One helper builds the engine, runs the operator and returns the status together with
 * the output, so the same call serves the value tests and the failure tests. Inputs are mostly
 * numbered from 0, which makes an expected value equal to the flat index of its source element.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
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

Result depth_to_space(const std::vector<index_t>& shape, const std::vector<float>& x, int block) {
  OpTester t;
  qvd::ops::register_depth_to_space(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("DepthToSpace", "d2s").input("x").output("y").arg("block_size", block);
  Result r{t.check_and_run(op), {}, {}};
  // The output is only read after a successful run; on failure the shape and values stay empty.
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

TEST(DepthToSpace, WorkedExamples) {
  Result r = depth_to_space({1, 4, 1, 1}, {1, 2, 3, 4}, 2);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 1, 2, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 4}));
  // Channels are taken in steps of the output depth, here 2, so output channel 0 collects 0, 2, 4,
  // 6 and channel 1 collects 1, 3, 5, 7.
  r = depth_to_space({1, 8, 1, 1}, iota(8), 2);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 2, 2, 2}));
  EXPECT_EQ(r.values, (std::vector<float>{0, 2, 4, 6, 1, 3, 5, 7}));
  r = depth_to_space({2, 3, 2, 2}, iota(24), 1);
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 3, 2, 2}));
  EXPECT_EQ(r.values, iota(24));
}

TEST(DepthToSpace, AgainstReference) {
  // Height and width differ so that swapping them would show, and 18 / 9 leaves two output
  // channels.
  const index_t N = 2, D = 18, H = 2, W = 3, s = 3, od = D / (s * s);
  const Result r = depth_to_space({N, D, H, W}, iota(N * D * H * W), s);
  // Fatal, because the loops below index the values by this shape.
  ASSERT_EQ(r.shape, (std::vector<index_t>{N, od, H * s, W * s}));
  for (index_t b = 0; b < N; ++b)
    for (index_t d = 0; d < od; ++d)
      for (index_t y = 0; y < H * s; ++y)
        for (index_t x = 0; x < W * s; ++x) {
          // Pixel (y, x) of the block comes from channel group (y % s, x % s).
          const index_t c = ((y % s) * s + x % s) * od + d;
          // For image 0, d = 1, y = 4 and x = 5, the channel is (1 * 3 + 2) * 2 + 1 = 11 and the
          // source pixel is (1, 1), so the value is (11 * 2 + 1) * 3 + 1 = 70.
          EXPECT_EQ(r.values[((b * od + d) * H * s + y) * W * s + x], ((b * D + c) * H + y / s) * W + x / s);
        }
}

TEST(DepthToSpace, BlockBelowOneIsRefused) {
  // The square of -2 is 4, which divides the depth of 4, so testing the depth alone would let this
  // block size through.
  for (int block : {0, -2}) {
    const Result r = depth_to_space({1, 4, 1, 1}, {1, 2, 3, 4}, block);
    EXPECT_EQ(r.status, Status::INVALID_ARGS) << block;
  }
}

// Shapes and block sizes of a damaged model fail with a status (the block
// size when the engine is created).
TEST(DepthToSpace, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    int block;
    Status::Code code;
    // The depth is printed straight after the text, hence the 6 that ends one of these messages.
    const char* message;
  } cases[] = {
      {"depth in blocks", {1, 8, 1, 1}, 2, Status::SUCCESS, ""},
      {"3-D input", {4, 1, 1}, 2, Status::INVALID_ARGS, "input dim should be 4"},
      {"depth not in blocks", {1, 6, 1, 1}, 2, Status::INVALID_ARGS,
       "input depth should be dividable by block_size * block_size6"},
      // its square overflowed 32 bits
      {"block of 50000", {1, 4, 1, 1}, 50000, Status::INVALID_ARGS, "\"block_size\" = 50000 is out of range"},
  };
  for (const auto& c : cases) {
    size_t n = 1;
    for (index_t d : c.shape) n *= d;
    const Status status = depth_to_space(c.shape, iota(n), c.block).status;
    expect_status(status, c.code, c.message, c.what);
  }
}
