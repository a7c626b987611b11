/*
 * Checks the uint8 versions of matrix multiplication and the fully connected layer against sums
 * computed in double from the same bytes. Each operand's zero point is subtracted before
 * multiplying, and the sum is then rescaled to the output's scale and zero point. Scales and zero
 * points belong to the tensors, so the tests set them after adding a tensor and before running the
 * op. For a uint8 result this means the output tensor is added beforehand, empty, to carry them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qvdnn/ops/tests/uint8_test_data.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_matmul(OpRegistry*);
void register_fully_connected(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;
using qvd::testing::random_bytes;

namespace {

index_t count(const std::vector<index_t>& s) {
  index_t n = 1;
  for (index_t d : s) n *= d;
  return n;
}

// Shapes and transpose flags of one product; c is the expected shape, from which reference() also
// derives the batch count.
struct Case {
  std::vector<index_t> a, b;
  bool ta, tb;
  std::vector<index_t> c;
};

// A raw sum is turned into output steps by 0.02 * 0.03 / 0.05 = 0.012.
constexpr float kSa = 0.02f, kSb = 0.03f, kSc = 0.05f;
// None of the zero points is 0, so leaving out any one of the offsets would shift the results.
constexpr int32_t kZa = 120, kZb = 140, kZc = 100;

// Real-valued products of the dequantised operands, in C's order.
std::vector<double> reference(const Case& k, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t ra = k.a.size(), rb = k.b.size();
  const index_t rows = k.ta ? k.a[ra - 1] : k.a[ra - 2], depth = k.ta ? k.a[ra - 2] : k.a[ra - 1];
  const index_t cols = k.tb ? k.b[rb - 2] : k.b[rb - 1];
  const index_t batch = count(k.c) / (rows * cols);
  // An operand has a batch dimension of its own when its rank is not the lower one; otherwise its
  // single matrix serves every batch.
  const bool lb = ra >= rb, rbat = rb >= ra;
  std::vector<double> c(static_cast<size_t>(count(k.c)));
  for (index_t n = 0; n < batch; ++n)
    for (index_t i = 0; i < rows; ++i)
      for (index_t j = 0; j < cols; ++j) {
        double s = 0;
        for (index_t d = 0; d < depth; ++d) {
          const index_t ai = (lb ? n * rows * depth : 0) + (k.ta ? d * rows + i : i * depth + d);
          const index_t bi = (rbat ? n * depth * cols : 0) + (k.tb ? j * depth + d : d * cols + j);
          // Only zero points are removed here; the scales are left to the caller. The terms are
          // whole numbers of at most 135 * 140, so the double sum is exact and can be compared
          // with int32 output for equality.
          s += (a[ai] - kZa) * double(b[bi] - kZb);
        }
        c[(n * rows + i) * cols + j] = s;
      }
  return c;
}

}  // namespace

// gemmlowp and matrix-vector shapes, uint8 and int32 results, against the
// float maths: uint8 within one step, int32 exact.
TEST(MatMulUint8, ProductsAgainstFloat) {
  const Case cases[] = {
      {{2, 3, 4}, {4, 5}, false, false, {2, 3, 5}},
      {{3, 4}, {2, 4, 5}, false, false, {2, 3, 5}},
      {{4, 3}, {4, 5}, true, false, {3, 5}},
      {{2, 3, 6}, {2, 5, 6}, false, true, {2, 3, 5}},
      {{6, 3}, {5, 6}, true, true, {3, 5}},
      {{2, 1, 7}, {2, 4, 7}, false, true, {2, 1, 4}},  // row vector
      {{5, 7}, {7, 1}, false, false, {5, 1}},          // column vector
  };
  uint32_t seed = 5;
  for (const Case& k : cases) {
    // Each operand gets the next seed, 5 and 6 for the first case, so the bytes differ between
    // operands and cases but repeat from run to run.
    const auto a = random_bytes(count(k.a), seed++), b = random_bytes(count(k.b), seed++);
    const std::vector<double> want = reference(k, a, b);
    for (bool int32_out : {false, true}) {
      OpTester t(3);
      qvd::ops::register_matmul(t.registry());
      qvd::Tensor* at = t.add_input<uint8_t>("a", k.a, a);
      at->set_scale(kSa);
      at->set_zero_point(kZa);
      qvd::Tensor* bt = t.add_input<uint8_t>("b", k.b, b);
      bt->set_scale(kSb);
      bt->set_zero_point(kZb);
      if (!int32_out) {
        // The empty shape is only a start: the run gives the tensor its real shape, which is
        // checked below.
        qvd::Tensor* ct = t.add_input<uint8_t>("c", {0}, {});
        ct->set_scale(kSc);
        ct->set_zero_point(kZc);
      }
      auto op = t.op("MatMul", "mm").inputs({"a", "b"}).output("c").arg("T", int(qvd::DT_UINT8));
      // "T" above is uint8 for both rounds; only the output type switches between the rescaled
      // bytes and the raw int32 sums.
      op.arg("transpose_a", k.ta).arg("transpose_b", k.tb).output_type(int32_out ? qvd::DT_INT32 : qvd::DT_UINT8);
      ASSERT_EQ(t.run(op), Status::SUCCESS);
      ASSERT_EQ(t.tensor("c")->shape(), k.c);
      if (int32_out) {
        // For int32 results the operator itself sets the scale, the product of the operands'
        // scales, and a zero point of 0.
        EXPECT_FLOAT_EQ(t.tensor("c")->scale(), kSa * kSb);
        EXPECT_EQ(t.tensor("c")->zero_point(), 0);
        const auto c = t.values<int32_t>("c");
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(c[i], want[i]) << i;
      } else {
        const auto c = t.values<uint8_t>("c");
        for (size_t i = 0; i < want.size(); ++i)
          ASSERT_NEAR(c[i], std::clamp(want[i] * kSa * kSb / kSc + kZc, 0.0, 255.0), 1.0) << i;
      }
    }
  }
}

TEST(MatMulUint8, OutputScaleFinerThanTheProduct) {
  // scale(A) * scale(B) / scale(C) = 4: scaled up instead of stopping.
  OpTester t(2);
  qvd::ops::register_matmul(t.registry());
  // Less the zero point 128, A is [1 2; 0 -1].
  qvd::Tensor* at = t.add_input<uint8_t>("a", {2, 2}, {129, 130, 128, 127});
  at->set_scale(0.5f);
  at->set_zero_point(128);
  qvd::Tensor* bt = t.add_input<uint8_t>("b", {2, 2}, {1, 0, 0, 2});
  bt->set_scale(0.5f);
  qvd::Tensor* ct = t.add_input<uint8_t>("c", {0}, {});
  ct->set_scale(0.0625f);
  ct->set_zero_point(10);
  auto op = t.op("MatMul", "mm").inputs({"a", "b"}).output("c").arg("T", int(qvd::DT_UINT8));
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  // B is diagonal, so the raw products are 1, 4, 0 and -2; times 4 plus 10 they give 14, 26, 10
  // and 2.
  EXPECT_EQ(t.values<uint8_t>("c"), (std::vector<uint8_t>{14, 26, 10, 2}));
}

TEST(FullyConnectedUint8, WithinOneStepOfFloat) {
  // Each batch entry flattens to 3 * 2 * 2 = 12 values, and each of the 5 outputs has 12 weights
  // to match.
  const std::vector<index_t> in_shape{2, 3, 2, 2}, w_shape{5, 3, 2, 2};
  const auto x = random_bytes(count(in_shape), 1), w = random_bytes(count(w_shape), 2);
  // The bias is in units of the two input scales multiplied, like the raw sum it is added to: 3000
  // moves the output by 3000 * 0.012 = 36 steps.
  const std::vector<int32_t> bias{100, -200, 0, 3000, -50};
  for (bool with_bias : {false, true}) {
    OpTester t(3);
    qvd::ops::register_fully_connected(t.registry());
    qvd::Tensor* xt = t.add_input<uint8_t>("x", in_shape, x);
    xt->set_scale(kSa);
    xt->set_zero_point(kZa);
    qvd::Tensor* wt = t.add_input<uint8_t>("w", w_shape, w, qvd::NONE, true);
    wt->set_scale(kSb);
    wt->set_zero_point(kZb);
    // The bias tensor is there in both rounds; only the op's input list decides whether it is
    // used.
    t.add_input<int32_t>("bias", {5}, bias, qvd::NONE, true);
    qvd::Tensor* yt = t.add_input<uint8_t>("y", {0}, {});
    yt->set_scale(kSc);
    yt->set_zero_point(kZc);
    auto op = t.op("FullyConnected", "fc").inputs({"x", "w"});
    if (with_bias) op.input("bias");
    op.output("y").arg("T", int(qvd::DT_UINT8)).arg("activation", "RELU");
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    // The output keeps four dimensions, with height and width 1 and the 5 outputs last.
    ASSERT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 1, 1, 5}));
    const auto y = t.values<uint8_t>("y");
    for (index_t n = 0; n < 2; ++n)
      for (index_t o = 0; o < 5; ++o) {
        double s = with_bias ? bias[o] : 0;
        for (index_t k = 0; k < 12; ++k) s += (w[o * 12 + k] - kZb) * double(x[n * 12 + k] - kZa);
        // No activation on uint8: values below the zero point stay.
        ASSERT_NEAR(y[n * 5 + o], std::clamp(s * kSa * kSb / kSc + kZc, 0.0, 255.0), 1.0);
      }
  }
}
