/*
 * Runs the Splice operator, which joins several frames, picked by offsets in a context list, into
 * one wider output frame. The splice helper fills the input with values that encode their own
 * batch, frame and position, so an expected output can be computed from indices alone. The tests
 * check shapes and values for good contexts and the status for contexts or inputs that must be
 * refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_splice(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct SpliceRun {
  Status status;
  std::vector<index_t> shape;
  std::vector<float> values;
};

// Input value (b, frame, k) is b * 1000 + frame * 10 + k.
SpliceRun splice(const std::vector<index_t>& shape, std::vector<int64_t> context, int const_dim) {
  OpTester t;
  qvd::ops::register_splice(t.registry());
  const size_t rank = shape.size();
  // The last two dimensions are frames and values per frame. A rank 1 input counts as one frame,
  // so the refused shape {3} still gets its 3 values. The shape needs at least one dimension here.
  const index_t frames = rank >= 2 ? shape[rank - 2] : 1, dim = shape[rank - 1];
  index_t batch = 1;
  // Written as i + 2 < rank because rank is unsigned: rank - 2 would wrap around for rank 1.
  for (size_t i = 0; i + 2 < rank; ++i) batch *= shape[i];
  std::vector<float> x;
  for (index_t b = 0; b < batch; ++b)
    for (index_t f = 0; f < frames; ++f)
      for (index_t k = 0; k < dim; ++k) x.push_back(static_cast<float>(b * 1000 + f * 10 + k));
  t.add_input<float>("x", shape, x);
  auto op = t.op("Splice", "sp").input("x").output("y").arg("context", context).arg("const_component_dim", const_dim);
  SpliceRun r{t.check_and_run(op), {}, {}};
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(Splice, FramesAndConstantPart) {
  SpliceRun r = splice({1, 10, 3}, {-1, 0, 1}, 0);
  // Offsets -1 to 1 span 2 frames, so 10 - 2 = 8 outputs remain, each 3 * 3 = 9 wide.
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 8, 9}));
  EXPECT_EQ(std::vector<float>(r.values.begin(), r.values.begin() + 9),
            (std::vector<float>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
  // Frame i: the first 3 values of frames i, i + 2, i + 4, then the last
  // value of frame i itself.
  r = splice({2, 10, 4}, {-2, 0, 2}, 1);
  // The span is 4, which leaves 6 frames. With one constant value the width is 3 * (4 - 1) + 1 =
  // 10.
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 6, 10}));
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < 6; ++i) {
      std::vector<float> want;
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) want.push_back(static_cast<float>(b * 1000 + (i + 2 * j) * 10 + k));
      want.push_back(static_cast<float>(b * 1000 + i * 10 + 3));
      // Output frames are 10 values long and 6 to a batch, so batch 1, frame 2 starts at (6 + 2) *
      // 10 = 80.
      EXPECT_EQ(std::vector<float>(r.values.begin() + (b * 6 + i) * 10, r.values.begin() + (b * 6 + i + 1) * 10), want);
    }
  // A span equal to the frame count is still a success, with zero output frames. One more, as in
  // {0, 3} on 2 frames, is refused.
  EXPECT_EQ(splice({1, 2, 3}, {0, 2}, 0).shape, (std::vector<index_t>{1, 0, 6}));
}

TEST(Splice, ContextsThatWouldReadOutsideAreRefused) {
  EXPECT_EQ(splice({1, 10, 3}, {1, -1, 0}, 0).status, Status::INVALID_ARGS);
  EXPECT_EQ(splice({1, 2, 3}, {0, 3}, 0).status, Status::INVALID_ARGS);
  EXPECT_EQ(splice({1, 4, 3}, {0}, -1).status, Status::INVALID_ARGS);
}

// A damaged context is refused when the engine is created, an input it
// does not fit when the operator runs.
TEST(Splice, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    std::vector<int64_t> context;
    int const_dim;
    const char* message;
  } cases[] = {
      {"no context", {1, 10, 3}, {}, 0, "The context param should not be empty in Splice Op."},
      {"input of rank 1", {3}, {0}, 0, "Splice's input's rank should be greater than 2."},
      {"constant part as wide as the input", {1, 10, 3}, {0}, 3, "input dim:3should be greater than const dim:3"},
      {"good", {1, 10, 3}, {-1, 0, 1}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvd::test::expect_status(splice(c.shape, c.context, c.const_dim).status, c.message);
  }
}
