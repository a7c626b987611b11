/*
 * Checks float matrix multiplication, with batches, transposed operands and an optional bias,
 * against a plain triple loop and one product worked by hand. Good shapes go through matmul(),
 * which expects success and returns the result; bad ones go through run_matmul(), which hands the
 * status back to the test. Both take the same route: register the operator, add the tensors, build
 * the op, run it. Input values come from a cosine wave, so every run sees the same numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_matmul(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

// An empty shape counts as 1, the empty product.
size_t count(const std::vector<index_t>& shape) {
  size_t n = 1;
  for (index_t d : shape) n *= d;
  return n;
}

// Different phases give the two operands and the bias different values, so swapping them would
// change the result.
std::vector<float> wave(size_t n, float phase) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::cos(static_cast<float>(i) * 0.9f + phase);
  return v;
}

// Holds its own shape and values, because the tester that owns tensor c is gone once matmul()
// returns.
struct MatMulRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

// Runs A x B (+ bias) on t.
Status run_matmul(OpTester& t, const std::vector<index_t>& a_shape, const std::vector<float>& a,
                  const std::vector<index_t>& b_shape, const std::vector<float>& b, bool ta, bool tb,
                  const std::vector<index_t>& bias_shape, const std::vector<float>& bias) {
  qvd::ops::register_matmul(t.registry());
  t.add_input<float>("a", a_shape, a);
  t.add_input<float>("b", b_shape, b);
  auto op = t.op("MatMul", "mm").inputs({"a", "b"}).output("c").arg("transpose_a", ta).arg("transpose_b", tb);
  // An empty bias shape means no bias at all: the op then has two inputs, not a third one that is
  // empty.
  if (!bias_shape.empty()) {
    t.add_input<float>("bias", bias_shape, bias);
    op.input("bias");
  }
  return t.run(op);
}

MatMulRun matmul(const std::vector<index_t>& a_shape, const std::vector<float>& a,
                 const std::vector<index_t>& b_shape, const std::vector<float>& b, bool ta, bool tb,
                 const std::vector<index_t>& bias_shape = {}, const std::vector<float>& bias = {}) {
  // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
  // returning void.
  OpTester t(3);
  EXPECT_EQ(run_matmul(t, a_shape, a, b_shape, b, ta, tb, bias_shape, bias), Status::SUCCESS);
  return {t.tensor("c")->shape(), t.values<float>("c")};
}

// C = op(A) op(B) + bias, one batch index for the operand of higher rank.
std::vector<float> reference(const std::vector<index_t>& as, const std::vector<float>& a,
                             const std::vector<index_t>& bs, const std::vector<float>& b, bool ta, bool tb,
                             const std::vector<float>& bias) {
  const size_t ra = as.size(), rb = bs.size();
  // Sizes after transposing: A of {4, 3} with ta set gives 3 rows and depth 4.
  const index_t rows = ta ? as[ra - 1] : as[ra - 2], depth = ta ? as[ra - 2] : as[ra - 1];
  const index_t cols = tb ? bs[rb - 2] : bs[rb - 1];
  // All leading dimensions fold into one batch count taken from the operand of higher rank: {2, 2,
  // 4, 3} has 48 values in matrices of 12, so 4 batches.
  const index_t batch = count(ra >= rb ? as : bs) / (ra >= rb ? as[ra - 1] * as[ra - 2] : bs[rb - 1] * bs[rb - 2]);
  std::vector<float> c;
  for (index_t n = 0; n < batch; ++n) {
    // The operand of lower rank stays at matrix 0 and is reused for each batch; with equal ranks
    // both advance together.
    const index_t na = ra >= rb ? n : 0, nb = rb >= ra ? n : 0;
    for (index_t i = 0; i < rows; ++i)
      for (index_t j = 0; j < cols; ++j) {
        // The bias has one value per column of C and is added to every row.
        double s = bias.empty() ? 0 : bias[j];
        for (index_t k = 0; k < depth; ++k) {
          // A transposed operand is indexed as it is stored, depth rows of `rows` values, so the
          // roles of i and k swap rather than any data moving.
          const float x = a[na * rows * depth + (ta ? k * rows + i : i * depth + k)];
          const float y = b[nb * depth * cols + (tb ? j * depth + k : k * cols + j)];
          s += double(x) * y;
        }
        c.push_back(static_cast<float>(s));
      }
  }
  return c;
}

}  // namespace

TEST(MatMul, ShapesTransposesAndBias) {
  struct Case {
    std::vector<index_t> a, b;
    bool ta, tb;
    bool bias;
    // The expected shape of C; its last entry also sets the length of the bias.
    std::vector<index_t> c;
  };
  const Case cases[] = {
      {{2, 3, 4}, {4, 5}, false, false, false, {2, 3, 5}},   // B reused
      {{3, 4}, {2, 4, 5}, false, false, false, {2, 3, 5}},   // A reused
      {{4, 3}, {4, 5}, true, false, false, {3, 5}},
      {{2, 3, 4}, {2, 5, 4}, false, true, true, {2, 3, 5}},
      {{2, 2, 4, 3}, {2, 2, 5, 4}, true, true, false, {2, 2, 3, 5}},
      {{2, 1, 6}, {2, 7, 6}, false, true, true, {2, 1, 7}},  // one row, B transposed
      {{3, 5, 6}, {6, 1}, false, false, true, {3, 5, 1}},    // one column
      {{4, 6}, {6, 3}, false, false, true, {4, 3}},
  };
  for (const Case& c : cases) {
    const std::vector<float> a = wave(count(c.a), 0.3f), b = wave(count(c.b), 1.1f);
    const index_t cols = c.c.back();
    const std::vector<float> bias = c.bias ? wave(cols, 2.f) : std::vector<float>{};
    const MatMulRun r = c.bias ? matmul(c.a, a, c.b, b, c.ta, c.tb, {cols}, bias) : matmul(c.a, a, c.b, b, c.ta, c.tb);
    EXPECT_EQ(r.shape, c.c);
    const std::vector<float> want = reference(c.a, a, c.b, b, c.ta, c.tb, bias);
    // Fatal, because the loop below indexes r.values by the size of want.
    ASSERT_EQ(r.values.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(r.values[i], want[i], 1e-4) << i;
  }
}

// Operands a damaged model gives that do not multiply fail the run.
// Without "transpose_a" and "transpose_b" both operands are taken as they
// are: [1 2; 3 4] x [5 6; 7 8].
TEST(MatMul, NoTransposeByDefault) {
  OpTester t(1);
  qvd::ops::register_matmul(t.registry());
  t.add_input<float>("a", {2, 2}, {1, 2, 3, 4});
  t.add_input<float>("b", {2, 2}, {5, 6, 7, 8});
  auto op = t.op("MatMul", "mm").inputs({"a", "b"}).output("c");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  // The first value is 1 * 5 + 2 * 7 = 19. Transposing A would make it 26, B 17, and both 23, so a
  // wrong default shows at once.
  EXPECT_EQ(t.values<float>("c"), (std::vector<float>{19, 22, 43, 50}));
}

TEST(MatMul, ShapesThatDoNotMultiplyFailWithStatus) {
  // The row with ta set would multiply if A were taken as it is: transposing {3, 4} leaves 3
  // columns against B's 4 rows. The last three rows give a bias of rank 2, one of 4 values for 5
  // columns and one of 2 values for 1 column, and share a message.
  const struct {
    std::vector<index_t> a, b;
    bool ta;
    std::vector<index_t> bias;
    const char* message;
  } cases[] = {
      {{2, 3, 4}, {3, 4, 5}, false, {}, "batch dimensions are not equal: 2 vs. 3"},
      {{2, 2, 3, 4}, {2, 4, 5}, false, {}, "Either lhs or rhs matrix should has rank 2 for non-batched matrix multiplication"},
      {{4}, {4, 5}, false, {}, "rank should be greater than or equal to 2"},
      {{3, 4}, {4, 5}, true, {}, "the number of A's column 3 must be equal to B's row 4"},
      {{3, 4}, {4, 5}, false, {1, 5}, "bias' dim should be <= 2."},
      {{3, 4}, {4, 5}, false, {4}, "bias' dim should be <= 2."},
      {{1, 4}, {4, 1}, false, {2}, "bias' dim should be <= 2."},
  };
  for (const auto& c : cases) {
    OpTester t(3);
    // For an empty bias shape count() gives 1, so a one-value vector is passed along, but
    // run_matmul() looks at the shape and ignores it.
    const Status status =
        run_matmul(t, c.a, wave(count(c.a), 0), c.b, wave(count(c.b), 0), c.ta, false, c.bias, wave(count(c.bias), 0));
    EXPECT_EQ(status, Status::INVALID_ARGS) << c.message;
    // The expected text need only occur somewhere in the status information.
    EXPECT_NE(status.information().find(c.message), std::string::npos) << status.information();
  }
}
