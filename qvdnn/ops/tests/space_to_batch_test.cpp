/*
 * Tests SpaceToBatchND, mostly by undoing it with BatchToSpaceND in the same tester. Float output
 * is also compared with a plain loop written here, and uint8 output with hand-worked bytes that
 * show where padding lands. The second operator reads the tensor the first one produced, so the
 * order of the two runs matters and a failed first run ends the test. The remaining tests feed
 * unusable arguments, shapes and types and check the status that comes back.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_space_to_batch(OpRegistry*);
void register_batch_to_space(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

std::vector<float> iota_from(size_t n, float first) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

size_t count(const std::vector<index_t>& shape) {
  size_t n = 1;
  for (index_t d : shape) n *= d;
  return n;
}

// Straightforward NCHW space-to-batch with zero padding.
std::vector<float> reference(const std::vector<float>& in, const std::vector<index_t>& s,
                             const std::vector<int64_t>& block, const std::vector<int64_t>& pad) {
  const index_t N = s[0], C = s[1], H = s[2], W = s[3], bh = block[0], bw = block[1];
  // The divisions are exact only if the padded height and width are multiples of the block, which
  // the cases passed to this function must ensure.
  const index_t oh = (H + pad[0] + pad[1]) / bh, ow = (W + pad[2] + pad[3]) / bw;
  std::vector<float> out;
  for (index_t ob = 0; ob < N * bh * bw; ++ob)
    for (index_t c = 0; c < C; ++c)
      for (index_t r = 0; r < oh; ++r)
        for (index_t x = 0; x < ow; ++x) {
          // Output batches are numbered tile * N + b, where the tile is an offset inside the
          // block, counted row by row. For N = 2, block {2, 3} and pad {1, 0, 1, 1}, ob = 9 gives
          // tile 4 and b = 1, hence block row 1 and column 1; r = 0 and x = 1 then read y = 0 + 1
          // - 1 = 0 and z = 3 + 1 - 1 = 3.
          const index_t tile = ob / N, b = ob % N;
          const index_t y = r * bh + tile / bw - pad[0], z = x * bw + tile % bw - pad[2];
          // Positions in the padding fall outside the input on one of its four sides and must be
          // caught before indexing. Pushing in loop order yields the NCHW layout of the output.
          out.push_back(y < 0 || y >= H || z < 0 || z >= W ? 0.f : in[((b * C + c) * H + y) * W + z]);
        }
  return out;
}

}  // namespace

TEST(SpaceToBatchND, FloatAgainstReferenceAndBack) {
  struct Case {
    std::vector<index_t> shape;
    std::vector<int64_t> block, pad;
  };
  // The second case needs trailing padding to make 3 divisible by 2, and the third has several
  // batches and channels with a block that is not square. In the last, block row 1 reads only
  // input rows -1 and 2 of a height of 2, so batches 2 and 3 are padding throughout.
  const Case cases[] = {
      {{1, 1, 4, 4}, {2, 2}, {0, 0, 0, 0}},
      {{1, 1, 3, 3}, {2, 2}, {0, 1, 0, 1}},
      {{2, 3, 5, 4}, {2, 3}, {1, 0, 1, 1}},
      {{1, 2, 2, 2}, {3, 2}, {2, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    OpTester t(2);
    qvd::ops::register_space_to_batch(t.registry());
    qvd::ops::register_batch_to_space(t.registry());
    // Counting from 1 keeps 0 out of the input, so a 0 in the output can only be padding.
    const std::vector<float> x = iota_from(count(c.shape), 1.f);
    t.add_input<float>("x", c.shape, x);
    auto s2b = t.op("SpaceToBatchND", "s2b").input("x").output("y").arg("block_shape", c.block).arg("paddings", c.pad);
    ASSERT_EQ(t.run(s2b), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y"), reference(x, c.shape, c.block, c.pad));
    // BatchToSpaceND with the paddings as crops undoes it.
    auto b2s = t.op("BatchToSpaceND", "b2s").input("y").output("z").arg("block_shape", c.block).arg("crops", c.pad);
    ASSERT_EQ(t.run(b2s), Status::SUCCESS);
    EXPECT_EQ(t.tensor("z")->shape(), c.shape);
    EXPECT_EQ(t.values<float>("z"), x);
  }
}

TEST(SpaceToBatchND, WorkedExample) {
  OpTester t;
  qvd::ops::register_space_to_batch(t.registry());
  t.add_input<float>("x", {1, 1, 4, 4}, iota_from(16, 0.f));
  // No paddings argument is given, and the expected shape shows that this counts as zero padding.
  // Batch 0 takes rows and columns 0 and 2, giving 0, 2, 8, 10; batch 1 shifts the columns by one
  // and batch 2 the rows.
  auto op = t.op("SpaceToBatchND", "s2b").input("x").output("y").arg("block_shape", std::vector<int64_t>{2, 2});
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{4, 1, 2, 2}));
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15}));
}

TEST(SpaceToBatchND, Uint8PadsWithZeroPointAndRoundTrips) {
  const struct {
    std::vector<int64_t> pad;
    size_t from;  // batch * 8
    std::vector<uint8_t> want;
  } cases[] = {
      // Batch 0 takes the padded rows and columns 0 and 2: only (1, 1) is real.
      {{1, 0, 1, 0}, 0, {128, 128, 128, 128, 128, 128, 9, 10}},
      // Batch 3 takes rows and columns 1 and 3: only (1, 1) is real.
      {{0, 1, 0, 1}, 24, {9, 10, 128, 128, 128, 128, 128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pad));
    OpTester t;
    qvd::ops::register_space_to_batch(t.registry());
    qvd::ops::register_batch_to_space(t.registry());
    std::vector<uint8_t> x(18);
    std::iota(x.begin(), x.end(), uint8_t{1});
    // Unlike the float tests, the uint8 tensor is laid out with channels last: 3 rows, 3 columns,
    // 2 channels. Pixel (1, 1) therefore sits at (1 * 3 + 1) * 2 = 8 and holds 9 and 10, the only
    // real values in the batches checked.
    qvd::Tensor* in = t.add_input<uint8_t>("x", {1, 3, 3, 2}, x);
    in->set_scale(0.5f);
    // Padding has to stand for a real 0, which in this encoding is the byte 128 and not the byte
    // 0.
    in->set_zero_point(128);
    const std::vector<int64_t> block{2, 2};
    auto op = t.op("SpaceToBatchND", "s2b").input("x").output("y").arg("block_shape", block).arg("paddings", c.pad)
                  .arg("T", static_cast<int>(qvd::DT_UINT8));
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{4, 2, 2, 2}));
    EXPECT_EQ(t.tensor("y")->scale(), 0.5f);
    EXPECT_EQ(t.tensor("y")->zero_point(), 128);
    const std::vector<uint8_t> y = t.values<uint8_t>("y");
    // One output batch holds 2 * 2 * 2 = 8 bytes, so batch 3 begins at 24.
    EXPECT_EQ(std::vector<uint8_t>(y.begin() + c.from, y.begin() + c.from + 8), c.want);
    auto back = t.op("BatchToSpaceND", "b2s").input("y").output("z").arg("block_shape", block).arg("crops", c.pad)
                    .arg("T", static_cast<int>(qvd::DT_UINT8));
    ASSERT_EQ(t.run(back), Status::SUCCESS);
    EXPECT_EQ(t.values<uint8_t>("z"), x);
    EXPECT_EQ(t.tensor("z")->zero_point(), 128);
  }
}

TEST(SpaceToBatchND, NegativePaddingIsRefused) {
  OpTester t;
  qvd::ops::register_space_to_batch(t.registry());
  t.add_input<float>("x", {1, 1, 4, 4}, iota_from(16, 0.f));
  // A top padding of -2 leaves a height of 2, which still divides by the block, so the
  // divisibility check alone would not refuse it.
  auto op = t.op("SpaceToBatchND", "s2b").input("x").output("y").arg("block_shape", std::vector<int64_t>{2, 2})
                .arg("paddings", std::vector<int64_t>{-2, 0, 0, 0});
  EXPECT_EQ(t.run(op), Status::INVALID_ARGS);
}

// Arguments, shapes and types of a damaged model fail with a status (the
// arguments when the engine is created).
TEST(SpaceToBatchND, DamagedModelsFailWithStatus) {
  // In the last row the padded sides are 1002, so the output would be 4 x 1 x 501 x 501, or
  // 1004004 values, against the 4 declared. It passes the divisibility checks and is refused only
  // for its size.
  const struct {
    const char* what;
    std::vector<index_t> shape;
    std::vector<int64_t> block, pad;
    std::vector<int64_t> declared;  // the output shape the model declares, if any
    bool uint8_input;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"fits", {1, 1, 4, 4}, {2, 2}, {0, 0, 0, 0}, {4, 1, 2, 2}, false, Status::SUCCESS, ""},
      {"block of 1", {1, 1, 4, 4}, {1, 2}, {0, 0, 0, 0}, {}, false, Status::INVALID_ARGS, "Block's shape should be 1D"},
      {"block of 2^16", {1, 1, 4, 4}, {1 << 16, 2}, {0, 0, 0, 0}, {}, false, Status::INVALID_ARGS, "Block's shape"},
      {"three paddings", {1, 1, 4, 4}, {2, 2}, {0, 0, 0}, {}, false, Status::INVALID_ARGS, "Paddings' shape should be 2D"},
      {"height not in blocks", {1, 1, 3, 3}, {2, 2}, {0, 0, 0, 0}, {}, false, Status::INVALID_ARGS,
       "padded input height3 is not divisible by block height"},
      {"width not in blocks", {1, 1, 4, 3}, {2, 2}, {0, 0, 0, 0}, {}, false, Status::INVALID_ARGS,
       "padded input width3 is not divisible by block width"},
      {"3-D input", {1, 4, 4}, {2, 2}, {0, 0, 0, 0}, {}, false, Status::INVALID_ARGS, "get_input's shape should be 4D"},
      {"uint8 input to the float kernel", {1, 1, 8, 8}, {2, 2}, {0, 0, 0, 0}, {}, true, Status::INVALID_ARGS,
       "1-byte elements"},
      // a few kilobytes of model would hold a million values
      {"paddings past the declared output", {1, 1, 2, 2}, {2, 2}, {0, 1000, 0, 1000}, {4, 1, 1, 1}, false,
       Status::INVALID_ARGS, "larger than the declared"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_space_to_batch(t.registry());
    if (c.uint8_input) {
      t.add_input<uint8_t>("x", c.shape, std::vector<uint8_t>(count(c.shape), 1));
    } else {
      t.add_input<float>("x", c.shape, iota_from(count(c.shape), 0.f));
    }
    // T is left unset even for the uint8 row, which is how that tensor reaches the float kernel.
    auto op = t.op("SpaceToBatchND", "s2b").input("x").arg("block_shape", c.block).arg("paddings", c.pad);
    op.output("y", c.declared);  // none declared: no dimensions
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
