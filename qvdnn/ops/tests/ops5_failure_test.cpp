// Inputs at the edges of what the shape, slice, softmax, resize and
// quantize operators take: they give a defined result or fail with a status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/ops/tests/op_tester.h"

namespace qvd::ops {
void register_strided_slice(OpRegistry*);
void register_softmax(OpRegistry*);
void register_resize_bilinear(OpRegistry*);
void register_resize_bicubic(OpRegistry*);
void register_resize_nearest_neighbor(OpRegistry*);
void register_quantize(OpRegistry*);
void register_matmul(OpRegistry*);
void register_split(OpRegistry*);
void register_gather(OpRegistry*);
void register_one_hot(OpRegistry*);
void register_reduce(OpRegistry*);
void register_pooling(OpRegistry*);
void register_transpose(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

using qvd::ops::test::count;
using qvd::ops::test::seq;

}  // namespace

// A shrunk dimension takes its single index whatever the sign of its stride;
// the other dimensions still walk by theirs.
TEST(Ops5StridedSlice, ShrunkDimensionIgnoresItsStride) {
  const struct {
    const char* what;
    std::vector<index_t> in;
    std::vector<int32_t> begin, end, strides;
    int shrink;
    std::vector<index_t> out;
    std::vector<float> values;
  } cases[] = {
      {"negative stride", {2, 3}, {1}, {0}, {-1}, 1, {3}, {3, 4, 5}},
      {"negative stride, negative begin", {2, 3}, {-2}, {0}, {-1}, 1, {3}, {0, 1, 2}},
      {"inner dimension shrunk", {2, 3}, {0, 2}, {2, 0}, {1, -1}, 2, {2}, {2, 5}},
      {"outer reversed, inner shrunk", {2, 3}, {1, 1}, {-3, 0}, {-1, -2}, 2, {2}, {4, 1}},
      {"every dimension shrunk", {2, 3}, {1, 2}, {0, 0}, {-1, -1}, 3, {}, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t;
    qvd::ops::register_strided_slice(t.registry());
    t.add_input<float>("x", c.in, seq(count(c.in)));
    t.add_input<int32_t>("b", {static_cast<index_t>(c.begin.size())}, c.begin);
    t.add_input<int32_t>("e", {static_cast<index_t>(c.end.size())}, c.end);
    t.add_input<int32_t>("s", {static_cast<index_t>(c.strides.size())}, c.strides);
    auto op = t.op("StridedSlice", "ss").inputs({"x", "b", "e", "s"}).output("y").arg("shrink_axis_mask", c.shrink);
    ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.out);
    EXPECT_EQ(t.values<float>("y"), c.values);
  }
}

// Rows holding -inf take no probability; a NaN spoils only its own row; a
// row of -inf alone, whose exponentials sum to 0, gives zeros, not NaN.
TEST(Ops5Softmax, InfiniteAndNanRows) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  OpTester t(3);
  qvd::ops::register_softmax(t.registry());
  t.add_input<float>("x", {4, 3}, {-inf, 0, -inf, -inf, 1, 1, nan, 0, 0, -inf, -inf, -inf});
  auto op = t.op("Softmax", "sm").input("x").output("y");
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  const std::vector<float> y = t.values<float>("y");
  EXPECT_EQ(std::vector<float>(y.begin(), y.begin() + 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(y[3], 0.f);
  EXPECT_FLOAT_EQ(y[4], 0.5f);
  EXPECT_FLOAT_EQ(y[5], 0.5f);
  EXPECT_TRUE(std::isnan(y[6]));
  EXPECT_EQ(std::vector<float>(y.begin() + 9, y.end()), (std::vector<float>{0, 0, 0}));

  OpTester l(3);
  qvd::ops::register_softmax(l.registry());
  l.add_input<float>("x", {1, 3}, {-inf, 0, -inf});
  auto log_op = l.op("Softmax", "sm").input("x").output("y").arg("use_log", true);
  ASSERT_EQ(l.run(log_op), Status::SUCCESS);
  EXPECT_EQ(l.values<float>("y"), (std::vector<float>{-inf, 0, -inf}));
}

// One source pixel spreads over the whole output in every resize, with or
// without aligned corners; an output of one pixel takes the first sample.
TEST(Ops5Resize, FromAndToOnePixel) {
  const char* types[] = {"ResizeBilinear", "ResizeBicubic", "ResizeNearestNeighbor"};
  for (const char* type : types) {
    for (bool align : {false, true}) {
      for (const auto& [in, out] : {std::pair<index_t, int32_t>{1, 3}, {3, 1}}) {
        SCOPED_TRACE(std::string(type) + (align ? " aligned " : " ") + std::to_string(in) + " to " +
                     std::to_string(out));
        OpTester t;
        qvd::ops::register_resize_bilinear(t.registry());
        qvd::ops::register_resize_bicubic(t.registry());
        qvd::ops::register_resize_nearest_neighbor(t.registry());
        std::vector<float> x(in * in);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 7.f + static_cast<float>(i);
        t.add_input<float>("x", {1, 1, in, in}, x);
        auto op = t.op(type, "r").input("x").output("y").arg("align_corners", align);
        if (std::string(type) == "ResizeNearestNeighbor") {
          t.add_input<int32_t>("size", {2}, {out, out});
          op.input("size");
        } else {
          op.arg("size", std::vector<int64_t>{out, out});
        }
        ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
        EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{1, 1, out, out}));
        const std::vector<float> y = t.values<float>("y");
        // The bicubic weights sum to 1 within the rounding of their table.
        if (in == 1) {
          for (float v : y) EXPECT_NEAR(v, 7.f, 1e-5f);
        } else if (align) {
          EXPECT_NEAR(y[0], 7.f, 1e-5f);
        }
      }
    }
  }
}

// A NaN takes no part in the range and quantises to 0; an input of NaN only
// has the empty range, scale 0.
TEST(Ops5Quantize, NanInputs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<float> x;
    float scale;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"NaN among values", {nan, 2, nan}, 2 * 0.003921569f, {0, 255, 0}},
      {"only NaN", {nan, nan}, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t;
    qvd::ops::register_quantize(t.registry());
    t.add_input<float>("x", {static_cast<index_t>(c.x.size())}, c.x);
    auto op = t.op("quantize", "q").input("x").output("y").arg("T", static_cast<int>(qvd::DT_UINT8));
    op.output_type(qvd::DT_UINT8);
    ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
    EXPECT_FLOAT_EQ(t.tensor("y")->scale(), c.scale);
    EXPECT_EQ(t.tensor("y")->zero_point(), 0);
    EXPECT_EQ(t.values<uint8_t>("y"), c.bytes);
  }
}

namespace {

// op(A) op(B), the operand of lower rank reused for every batch of the other.
std::vector<float> matmul_reference(const std::vector<index_t>& as, const std::vector<float>& a,
                                    const std::vector<index_t>& bs, const std::vector<float>& b, bool ta, bool tb) {
  const size_t ra = as.size(), rb = bs.size();
  const index_t rows = ta ? as[ra - 1] : as[ra - 2], depth = ta ? as[ra - 2] : as[ra - 1];
  const index_t cols = tb ? bs[rb - 2] : bs[rb - 1];
  const index_t batch = static_cast<index_t>(ra >= rb ? count(as) / (rows * depth) : count(bs) / (depth * cols));
  std::vector<float> c;
  for (index_t n = 0; n < batch; ++n) {
    const index_t na = ra >= rb ? n : 0, nb = rb >= ra ? n : 0;
    for (index_t i = 0; i < rows; ++i)
      for (index_t j = 0; j < cols; ++j) {
        double s = 0;
        for (index_t k = 0; k < depth; ++k)
          s += double(a[na * rows * depth + (ta ? k * rows + i : i * depth + k)]) *
               b[nb * depth * cols + (tb ? j * depth + k : k * cols + j)];
        c.push_back(static_cast<float>(s));
      }
  }
  return c;
}

}  // namespace

// A rank-2 operand against a batched one, on the general product and on
// both matrix-vector paths (one row with B transposed, one column).
TEST(Ops5MatMul, BroadcastOnEveryPath) {
  const struct {
    std::vector<index_t> a, b;
    bool ta, tb;
    std::vector<index_t> c;
  } cases[] = {
      {{1, 6}, {2, 7, 6}, false, true, {2, 1, 7}},     // one row, A reused
      {{2, 1, 6}, {7, 6}, false, true, {2, 1, 7}},     // one row, B reused
      {{5, 6}, {3, 6, 1}, false, false, {3, 5, 1}},    // one column, A reused
      {{6, 5}, {3, 6, 4}, true, false, {3, 5, 4}},     // A transposed and reused
      {{2, 3, 6, 5}, {4, 6}, true, true, {2, 3, 5, 4}},  // both transposed, B reused
      {{4, 6}, {2, 2, 5, 4}, true, true, {2, 2, 6, 5}},  // rank 4 against rank 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " x " + ::testing::PrintToString(c.b));
    std::vector<float> a(count(c.a)), b(count(c.b));
    for (size_t i = 0; i < a.size(); ++i) a[i] = std::cos(static_cast<float>(i) * 0.7f);
    for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(static_cast<float>(i) * 1.3f);
    OpTester t(3);
    qvd::ops::register_matmul(t.registry());
    t.add_input<float>("a", c.a, a);
    t.add_input<float>("b", c.b, b);
    auto op = t.op("MatMul", "mm").inputs({"a", "b"}).output("c").arg("transpose_a", c.ta).arg("transpose_b", c.tb);
    ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("c")->shape(), c.c);
    const std::vector<float> got = t.values<float>("c"), want = matmul_reference(c.a, a, c.b, b, c.ta, c.tb);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
  }
}

// The operators keep no shape from run to run: a second run on an input of
// another shape gives what a first run on it gives.
TEST(Ops5SecondRun, NewInputShapeIsTakenAsNew) {
  struct Case {
    const char* what;
    const char* type;
    std::vector<index_t> first, second;
    std::function<void(qvd::testing::OpBuilder&)> args;
  };
  const Case cases[] = {
      {"Reduce mean of axis 1", "Reduce", {2, 3}, {4, 1, 5},
       [](qvd::testing::OpBuilder& op) { op.arg("axis", std::vector<int64_t>{1}); }},
      {"Reduce of every axis, kept", "Reduce", {2, 3}, {3, 2, 4},
       [](qvd::testing::OpBuilder& op) { op.arg("keepdims", true); }},
      {"Softmax rows", "Softmax", {2, 3}, {3, 5}, [](qvd::testing::OpBuilder&) {}},
      {"Softmax rank 4 after rank 2", "Softmax", {2, 3}, {1, 3, 2, 2}, [](qvd::testing::OpBuilder&) {}},
      {"Pooling max 2x2", "Pooling", {1, 2, 4, 4}, {2, 1, 6, 5},
       [](qvd::testing::OpBuilder& op) {
         op.arg("pooling_type", 2).arg("kernels", std::vector<int64_t>{2, 2}).arg("strides", std::vector<int64_t>{2, 2})
             .arg("padding", 0);
       }},
      {"transpose", "transpose", {1, 2, 3, 4}, {2, 3, 1, 5},
       [](qvd::testing::OpBuilder& op) { op.arg("dims", std::vector<int64_t>{0, 2, 3, 1}); }},
  };
  auto make = [](OpTester& t, const Case& c, const std::vector<index_t>& shape) {
    qvd::ops::register_reduce(t.registry());
    qvd::ops::register_softmax(t.registry());
    qvd::ops::register_pooling(t.registry());
    qvd::ops::register_transpose(t.registry());
    std::vector<float> x(count(shape));
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<float>(i) * 0.37f);
    t.add_input<float>("x", shape, x);
    auto op = t.op(c.type, "op").input("x").output("y");
    c.args(op);
    return op;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester fresh(3);
    auto fresh_op = make(fresh, c, c.second);
    ASSERT_EQ(fresh.check_and_run(fresh_op), Status::SUCCESS);

    OpTester twice(3);
    auto op = make(twice, c, c.first);
    ASSERT_EQ(twice.check_and_run(op), Status::SUCCESS);
    qvd::Tensor* x = twice.tensor("x");
    ASSERT_EQ(x->resize(c.second), Status::SUCCESS);
    {
      qvd::Tensor::MappingGuard guard(x);
      const std::vector<float> want = fresh.values<float>("x");
      std::copy(want.begin(), want.end(), x->mutable_data<float>());
    }
    ASSERT_EQ(twice.run_again(), Status::SUCCESS);
    EXPECT_EQ(twice.tensor("y")->shape(), fresh.tensor("y")->shape());
    EXPECT_EQ(twice.values<float>("y"), fresh.values<float>("y"));
  }
}

// The operands, bias and product are read and written as elements of the
// operator's type (float, or bytes with int32 or byte products): tensors of
// another element size in a model fail the run instead of being read or
// written past their end.
TEST(Ops5MatMul, OperandsOfAnotherElementSizeFailWithStatus) {
  const struct {
    const char* what;
    bool u8;                      // the operator's type
    qvd::DataType a, b, bias, c;  // DT_INVALID: no bias
    const char* message;
  } cases[] = {
      {"float", false, qvd::DT_FLOAT, qvd::DT_FLOAT, qvd::DT_FLOAT, qvd::DT_FLOAT, ""},
      {"float, byte A", false, qvd::DT_UINT8, qvd::DT_FLOAT, qvd::DT_INVALID, qvd::DT_FLOAT,
       "tensor a has 1-byte elements, expected 4"},
      {"float, byte B", false, qvd::DT_FLOAT, qvd::DT_UINT8, qvd::DT_INVALID, qvd::DT_FLOAT,
       "tensor b has 1-byte elements, expected 4"},
      {"float, byte bias", false, qvd::DT_FLOAT, qvd::DT_FLOAT, qvd::DT_UINT8, qvd::DT_FLOAT,
       "tensor bias has 1-byte elements, expected 4"},
      {"float, byte product", false, qvd::DT_FLOAT, qvd::DT_FLOAT, qvd::DT_INVALID, qvd::DT_UINT8,
       "tensor c has 1-byte elements, expected 4"},
      {"uint8", true, qvd::DT_UINT8, qvd::DT_UINT8, qvd::DT_INVALID, qvd::DT_UINT8, ""},
      {"uint8, int32 sums", true, qvd::DT_UINT8, qvd::DT_UINT8, qvd::DT_INVALID, qvd::DT_INT32, ""},
      {"uint8, float A", true, qvd::DT_FLOAT, qvd::DT_UINT8, qvd::DT_INVALID, qvd::DT_UINT8,
       "tensor a has 4-byte elements, expected 1"},
      {"uint8, float B", true, qvd::DT_UINT8, qvd::DT_FLOAT, qvd::DT_INVALID, qvd::DT_INT32,
       "tensor b has 4-byte elements, expected 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_matmul(t.registry());
    auto add = [&t](const std::string& name, qvd::DataType type, const std::vector<index_t>& shape) {
      const size_t n = count(shape);
      qvd::Tensor* x = type == qvd::DT_FLOAT   ? t.add_input<float>(name, shape, std::vector<float>(n, 1))
                       : type == qvd::DT_INT32 ? t.add_input<int32_t>(name, shape, std::vector<int32_t>(n, 1))
                                               : t.add_input<uint8_t>(name, shape, std::vector<uint8_t>(n, 1));
      x->set_scale(0.1f);
    };
    // The product as the workspace makes it for a model: of its type, with
    // its scale.
    add("c", c.c, {0});
    // 8 x 8 by 8 x 8: the general product (neither operand a vector)
    add("a", c.a, {8, 8});
    add("b", c.b, {8, 8});
    auto op = t.op("MatMul", "mm").inputs({"a", "b"}).output("c");
    if (c.bias != qvd::DT_INVALID) {
      add("bias", c.bias, {8});
      op.input("bias");
    }
    if (c.u8) op.arg("T", static_cast<int>(qvd::DT_UINT8));
    op.output_type(c.c);
    const Status status = t.check_and_run(op);
    qvd::test::expect_status(status, *c.message ? Status::INVALID_ARGS : Status::SUCCESS, c.message, c.what);
  }
}
