// Values and shapes at their ends through the operators from activation to
// the recurrent layer: infinities and NaN, zero points at 0 and 255,
// exclusive and reverse sums of one element, empty tensors, and runs that
// follow one another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/ops/tests/op_tester.h"
#include "qvdnn/ops/tests/reference.h"

namespace qvd {
namespace ops {

void register_batch_to_space(OpRegistry* op_registry);
void register_channel_shuffle(OpRegistry* op_registry);
void register_crop(OpRegistry* op_registry);
void register_cumsum(OpRegistry* op_registry);
void register_delay(OpRegistry* op_registry);
void register_depth_to_space(OpRegistry* op_registry);

namespace test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

size_t count(const std::vector<index_t>& shape) {
  size_t n = 1;
  for (index_t d : shape) n *= static_cast<size_t>(d);
  return n;
}

// Six values: the first four take the vector lanes, the last two the
// scalar tail, and each holds an infinity of either sign.
TEST(ActivationLimits, InfinitiesInLanesAndTail) {
  const std::vector<float> x = {kInf, -kInf, 2, -2, -kInf, kInf};
  const float t2 = std::tanh(2.f), s2 = 1 / (1 + std::exp(-2.f));
  const struct {
    const char* type;
    float limit, coeff;
    std::vector<float> want;
  } cases[] = {
      {"RELU", 0, 0, {kInf, 0, 2, 0, 0, kInf}},
      {"RELUX", 6, 0, {6, 0, 2, 0, 0, 6}},
      {"LEAKYRELU", 0, 0.5f, {kInf, -kInf, 2, -1, -kInf, kInf}},
      {"TANH", 0, 0, {1, -1, t2, -t2, -1, 1}},
      {"SIGMOID", 0, 0, {1, 0, s2, 1 - s2, 0, 1}},
      {"NOOP", 0, 0, x},
  };
  for (const auto& c : cases) {
    OpTester t("Activation");
    t.input("x", {6}, x).arg("activation", c.type).arg("max_limit", c.limit);
    t.arg("leakyrelu_coefficient", c.coeff);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.type;
    const std::vector<float> out = t.values();
    ASSERT_EQ(out.size(), c.want.size()) << c.type;
    for (size_t i = 0; i < out.size(); ++i) {
      if (std::isinf(c.want[i])) {
        EXPECT_EQ(out[i], c.want[i]) << c.type << " " << i;
      } else {
        EXPECT_NEAR(out[i], c.want[i], 1e-6) << c.type << " " << i;
      }
    }
  }
}

// A zero or a negative clamped by RELU or RELUX is +0 in the lanes and in
// the tail alike: the sign of a zero reaches later divisions and the bits
// the fused layers are held to.
TEST(ActivationLimits, ClampedZerosArePositiveInLanesAndTail) {
  const std::vector<float> x = {-0.0f, -3, 0, -1, -0.0f, -2};
  for (const char* type : {"RELU", "RELUX"}) {
    OpTester t("Activation");
    t.input("x", {6}, x).arg("activation", type).arg("max_limit", 6.f);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << type;
    const std::vector<float> out = t.values();
    ASSERT_EQ(out.size(), x.size()) << type;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], 0.f) << type << " " << i;
      EXPECT_FALSE(std::signbit(out[i])) << type << " " << i;
    }
  }
}

// PRELU's lanes and tail agree on infinities and on NaN (x >= 0 is false
// for NaN, so it is scaled and stays NaN).
TEST(ActivationLimits, PreluInfinitiesAndNaN) {
  OpTester t("Activation");
  t.input("x", {1, 1, 1, 6}, std::vector<float>{kInf, -kInf, kNaN, -2, -kInf, kNaN});
  t.input("alpha", {1}, std::vector<float>{0.5f}).arg("activation", "PRELU");
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  const std::vector<float> out = t.values();
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], kInf);
  EXPECT_EQ(out[1], -kInf);
  EXPECT_TRUE(std::isnan(out[2]));
  EXPECT_EQ(out[3], -1);
  EXPECT_EQ(out[4], -kInf);
  EXPECT_TRUE(std::isnan(out[5]));
}

// NaN never wins (every comparison with it is false); an infinity does,
// but the lowest finite float does not beat the start value, so a row of
// only -infinity and that value keeps index 0.
TEST(ArgMaxLimits, NaNNeverWinsInfinitiesDo) {
  const float lowest = -3.4028235e38f;
  const struct {
    std::vector<float> row;
    bool argmin;
    int32_t want;
  } cases[] = {
      {{kNaN, 1, kNaN, 3}, false, 3},
      {{kNaN, kNaN, kNaN}, false, 0},
      {{1, kInf, kInf}, false, 1},
      {{-kInf, -kInf, -kInf}, false, 0},
      {{-kInf, lowest, -1}, false, 2},
      {{-kInf, lowest}, false, 0},
      {{-3e38f, -2e38f}, false, 1},
      {{3e38f, 2e38f}, true, 1},
      {{kNaN, -kInf, -kInf}, true, 1},
      {{kInf, kInf}, true, 0},
      {{kNaN, 2, kNaN, 1}, true, 3},
  };
  for (const auto& c : cases) {
    OpTester t("ArgMax");
    t.input("x", {static_cast<index_t>(c.row.size())}, c.row).arg("argmin", c.argmin).arg("axis", -1);
    t.output("output", DT_INT32);
    ASSERT_TRUE(t.run() == Status::SUCCESS);
    EXPECT_EQ(t.values<int32_t>(), std::vector<int32_t>{c.want}) << ::testing::PrintToString(c.row) << c.argmin;
  }
}

// Rows of no values still take an index each; no row reads past the input.
TEST(ArgMaxLimits, EmptyRowsGiveIndexZero) {
  OpTester t("ArgMax");
  t.input("x", {3, 0}, std::vector<float>{}).arg("axis", -1);
  t.output("output", DT_INT32);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.shape(), std::vector<index_t>{3});
  EXPECT_EQ(t.values<int32_t>(), (std::vector<int32_t>{0, 0, 0}));
  // Also where an earlier run left other indices in the output.
  OpTester again("ArgMax");
  again.input("x", {3, 2}, std::vector<float>{0, 1, 0, 1, 0, 1}).arg("axis", -1);
  again.output("output", DT_INT32);
  ASSERT_TRUE(again.run() == Status::SUCCESS);
  again.set_input("x", {3, 0}, std::vector<float>{});
  ASSERT_TRUE(again.run_again() == Status::SUCCESS);
  EXPECT_EQ(again.values<int32_t>(), (std::vector<int32_t>{0, 0, 0}));
}

// Requantised bytes land on 0 or 255 however far past them the scales take
// them: a finer output scale than any byte can hold saturates, it does not
// wrap into the integer conversion's undefined range.
TEST(ConcatLimits, Uint8RequantisationSaturatesAtBothEnds) {
  const struct {
    const char* what;
    float in_scale;
    int32_t in_zero;
    float out_scale;
    int32_t out_zero;
    std::vector<uint8_t> in, want;
  } cases[] = {
      {"input zero point 255", 1.f, 255, 1.f, 0, {255, 254, 0}, {0, 0, 0}},
      {"output zero point 255", 1.f, 0, 1.f, 255, {0, 1, 255}, {255, 255, 255}},
      {"both at 0, halved", 0.5f, 0, 1.f, 0, {0, 1, 3, 255}, {0, 1, 2, 128}},
      {"output scale 1e-9", 1.f, 0, 1e-9f, 0, {0, 1, 200, 255}, {0, 255, 255, 255}},
      {"output scale 1e-9, zero point 255", 1.f, 128, 1e-9f, 255, {0, 127, 128, 129, 255}, {0, 0, 255, 255, 255}},
      {"input scale 1e30", 1e30f, 0, 1.f, 10, {0, 1, 255}, {10, 255, 255}},
      {"input scale 1e30 below its zero point", 1e30f, 100, 1.f, 10, {0, 99, 100, 101}, {0, 0, 10, 255}},
  };
  for (const auto& c : cases) {
    OpTester t("Concat");
    t.input("a", {static_cast<index_t>(c.in.size())}, c.in).quant("a", c.in_scale, c.in_zero);
    t.input("b", {1}, std::vector<uint8_t>{7}).quant("b", c.out_scale, c.out_zero);
    t.arg("T", int{DT_UINT8}).arg("axis", 0).quant("output", c.out_scale, c.out_zero);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    std::vector<uint8_t> want = c.want;
    want.push_back(7);  // same scale and zero point: copied
    EXPECT_EQ(t.values<uint8_t>(), want) << c.what;
  }
}

// A depthwise layer over an input of no channels makes no output channels:
// refused as an empty output (the 3 x 3 kernels divided by the channel
// count), on every kernel's path.
TEST(ConvLimits, DepthwiseOverNoChannelsFailsWithStatus) {
  const struct {
    int64_t k, stride;
  } cases[] = {{3, 1}, {3, 2}, {5, 1}, {1, 2}};
  for (const auto& c : cases) {
    OpTester t("DepthwiseConv2d");
    t.input("x", {1, 0, 4, 4}, std::vector<float>{}).input("w", {1, 0, c.k, c.k}, std::vector<float>{});
    t.arg("strides", std::vector<int64_t>{c.stride, c.stride});
    const Status status = t.run_checked();
    ::qvd::test::expect_status(status, Status::INVALID_ARGS, "has an empty dimension",
                               std::to_string(c.k) + " x " + std::to_string(c.k) + " stride " + std::to_string(c.stride));
  }
}

// The kernel chosen on the first run stays; one made for a single window
// refuses a later filter smaller than that window (it would read past the
// filter and write past the output), while the general kernels take it and
// give what a fresh operator gives.
TEST(ConvLimits, FilterSmallerThanTheChosenKernelFailsWithStatus) {
  const struct {
    const char* type;
    std::vector<index_t> first, second;
    int64_t stride;
    bool refused;
  } cases[] = {
      {"Conv2D", {2, 2, 3, 3}, {2, 2, 1, 1}, 1, true},
      {"Conv2D", {8, 8, 3, 3}, {8, 8, 2, 3}, 1, true},
      {"Conv2D", {2, 2, 7, 7}, {2, 2, 3, 3}, 2, true},
      {"Conv2D", {2, 2, 1, 1}, {2, 2, 1, 1}, 1, false},
      {"Conv2D", {2, 2, 2, 2}, {2, 2, 1, 1}, 2, false},
      {"Deconv2D", {2, 2, 4, 4}, {2, 2, 2, 2}, 2, true},
      {"Deconv2D", {2, 2, 3, 3}, {2, 2, 3, 2}, 1, true},
      {"Deconv2D", {2, 2, 5, 5}, {2, 2, 3, 2}, 1, false},
      {"DepthwiseDeconv2d", {1, 2, 4, 4}, {1, 2, 3, 3}, 2, true},
      {"DepthwiseDeconv2d", {1, 2, 5, 5}, {1, 2, 2, 3}, 2, false},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.type) + " " + ::testing::PrintToString(c.first) + " then " +
                             ::testing::PrintToString(c.second);
    const index_t channels = c.first[1];
    const std::vector<float> x = random_values(channels * 36, 1);
    const std::vector<float> w = random_values(static_cast<int64_t>(count(c.second)), 2);
    auto make = [&c, &x, channels](OpTester& t) {
      t.input("x", {1, channels, 6, 6}, x).arg("strides", std::vector<int64_t>{c.stride, c.stride});
      if (std::string(c.type) == "Deconv2D") t.arg("framework_type", 1);
      if (std::string(c.type) == "DepthwiseDeconv2d") t.arg("group", 2);
      if (std::string(c.type) != "Conv2D") t.arg("padding_values", std::vector<int64_t>{0, 0});
    };
    OpTester t(c.type);
    make(t);
    t.input("w", c.first, random_values(static_cast<int64_t>(count(c.first)), 3));
    ASSERT_TRUE(t.run() == Status::SUCCESS) << what;
    t.set_input("w", c.second, w);
    const Status status = t.run();
    if (c.refused) {
      ::qvd::test::expect_status(status, Status::INVALID_ARGS, "the kernel was chosen for", what);
      continue;
    }
    ASSERT_TRUE(status == Status::SUCCESS) << what << ": " << status.information();
    OpTester fresh(c.type);
    make(fresh);
    fresh.input("w", c.second, w);
    ASSERT_TRUE(fresh.run() == Status::SUCCESS) << what;
    EXPECT_EQ(t.shape(), fresh.shape()) << what;
    EXPECT_EQ(t.values(), fresh.values()) << what;
  }
}

std::vector<float> cumsum(const std::vector<index_t>& shape, const std::vector<float>& x, int axis,
                          bool exclusive, bool reverse) {
  testing::OpTester t;
  register_cumsum(t.registry());
  t.add_input<float>("x", shape, x);
  auto op = t.op("Cumsum", "cs").input("x").output("y").arg("axis", axis).arg("exclusive", exclusive)
                .arg("reverse", reverse);
  EXPECT_EQ(t.check_and_run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), shape);
  return t.values<float>("y");
}

// The first position of either direction (the only one of a single-element
// axis) is zero when exclusive; with rows on both sides of the axis each
// row sums on its own.
TEST(CumsumLimits, ExclusiveAndReverseAtTheEdges) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    std::vector<float> x;
    int axis;
    bool exclusive, reverse;
    std::vector<float> want;
  } cases[] = {
      {"one element", {1}, {5}, 0, false, false, {5}},
      {"one element, exclusive", {1}, {5}, 0, true, false, {0}},
      {"one element, reverse", {1}, {5}, 0, false, true, {5}},
      {"one element, both", {1}, {5}, 0, true, true, {0}},
      {"axis of one between rows, both", {2, 1, 2}, {1, 2, 3, 4}, 1, true, true, {0, 0, 0, 0}},
      {"last axis, both", {2, 3}, {1, 2, 3, 4, 5, 6}, 1, true, true, {5, 3, 0, 11, 6, 0}},
      {"first axis over rows of two, both", {3, 2}, {1, 2, 3, 4, 5, 6}, 0, true, true, {8, 10, 5, 6, 0, 0}},
      {"middle axis, reverse", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, 1, false, true, {4, 6, 3, 4, 12, 14, 7, 8}},
      {"an infinity carries on", {4}, {1, kInf, 1, 1}, 0, false, false, {1, kInf, kInf, kInf}},
      {"an infinity behind, exclusive", {3}, {kInf, 1, 1}, 0, true, false, {0, kInf, kInf}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cumsum(c.shape, c.x, c.axis, c.exclusive, c.reverse), c.want) << c.what;
  }
}

// An empty dimension, on the axis or beside it, gives an empty output of
// the input's shape in either direction.
TEST(CumsumLimits, EmptyInputsGiveEmptyOutputs) {
  for (int axis : {0, 1, 2})
    for (bool reverse : {false, true})
      for (bool exclusive : {false, true}) {
        EXPECT_TRUE(cumsum({2, 0, 3}, {}, axis, exclusive, reverse).empty()) << axis << reverse << exclusive;
      }
}

// Nothing of one run reaches the next: a run with fewer frames, or with
// no more frames than the delay, sees zeros where the earlier one had values.
TEST(DelayLimits, EachRunSeesOnlyItsOwnFrames) {
  testing::OpTester t(3);
  register_delay(t.registry());
  t.add_input<float>("x", {1, 4, 1}, {1, 2, 3, 4});
  auto op = t.op("Delay", "d").input("x").output("y").arg("offset", -1);
  ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{0, 1, 2, 3}));

  const struct {
    std::vector<index_t> shape;
    std::vector<float> x, want;
  } runs[] = {
      {{1, 2, 1}, {7, 8}, {0, 7}},
      {{2, 1, 2}, {5, 6, 7, 8}, {0, 0, 0, 0}},
      {{1, 4, 1}, {9, 9, 9, 9}, {0, 9, 9, 9}},
      {{2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 1, 2, 0, 0, 5, 6}},
  };
  for (const auto& r : runs) {
    Tensor* x = t.tensor("x");
    ASSERT_EQ(x->resize(r.shape), Status::SUCCESS);
    {
      Tensor::MappingGuard guard(x);
      std::memcpy(x->mutable_data<float>(), r.x.data(), r.x.size() * sizeof(float));
    }
    ASSERT_EQ(t.run_again(), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), r.shape);
    EXPECT_EQ(t.values<float>("y"), r.want) << ::testing::PrintToString(r.shape);
  }
}

// Frames of no values, or no frames, are empty outputs of the input's shape.
TEST(DelayLimits, EmptyFramesGiveEmptyOutputs) {
  for (const std::vector<index_t>& shape :
       {std::vector<index_t>{1, 3, 0}, std::vector<index_t>{1, 0, 2}, std::vector<index_t>{0, 3, 2}}) {
    testing::OpTester t(3);
    register_delay(t.registry());
    t.add_input<float>("x", shape, {});
    auto op = t.op("Delay", "d").input("x").output("y").arg("offset", -1);
    ASSERT_EQ(t.check_and_run(op), Status::SUCCESS) << ::testing::PrintToString(shape);
    EXPECT_EQ(t.tensor("y")->shape(), shape);
    EXPECT_TRUE(t.values<float>("y").empty());
  }
}

// Layout operators on tensors with an empty dimension: an empty output, or
// a status where the empty dimension leaves no valid layout; never a read
// or write outside the tensors.
TEST(LayoutLimits, EmptyDimensions) {
  const struct {
    const char* what;
    const char* type;
    void (*reg)(OpRegistry*);
    std::vector<index_t> in;
    std::vector<std::pair<std::string, int64_t>> ints;
    std::vector<std::pair<std::string, std::vector<int64_t>>> lists;
    Status::Code code;
    std::vector<index_t> out;
  } cases[] = {
      {"shuffle of no channels", "ChannelShuffle", register_channel_shuffle, {1, 0, 2, 2}, {{"group", 2}}, {},
       Status::SUCCESS, {1, 0, 2, 2}},
      {"shuffle of empty planes", "ChannelShuffle", register_channel_shuffle, {1, 4, 0, 2}, {{"group", 2}}, {},
       Status::SUCCESS, {1, 4, 0, 2}},
      {"shuffle, one group per channel", "ChannelShuffle", register_channel_shuffle, {1, 4, 1, 1},
       {{"group", 4}}, {}, Status::SUCCESS, {1, 4, 1, 1}},
      {"depth to space of an empty row", "DepthToSpace", register_depth_to_space, {1, 4, 0, 3},
       {{"block_size", 2}}, {}, Status::SUCCESS, {1, 1, 0, 6}},
      {"depth to space of no channels", "DepthToSpace", register_depth_to_space, {1, 0, 2, 2},
       {{"block_size", 2}}, {}, Status::SUCCESS, {1, 0, 4, 4}},
      {"batch to space of no channels", "BatchToSpaceND", register_batch_to_space, {4, 0, 1, 1}, {},
       {{"block_shape", {2, 2}}, {"crops", {0, 0, 0, 0}}}, Status::SUCCESS, {1, 0, 2, 2}},
      {"batch to space of no batch", "BatchToSpaceND", register_batch_to_space, {0, 1, 1, 1}, {},
       {{"block_shape", {2, 2}}, {"crops", {0, 0, 0, 0}}}, Status::INVALID_ARGS, {}},
      {"batch to space of empty rows", "BatchToSpaceND", register_batch_to_space, {4, 1, 0, 1}, {},
       {{"block_shape", {2, 2}}, {"crops", {0, 0, 0, 0}}}, Status::INVALID_ARGS, {}},
      {"batch to space, batch not in blocks", "BatchToSpaceND", register_batch_to_space, {6, 1, 1, 1}, {},
       {{"block_shape", {2, 2}}, {"crops", {0, 0, 0, 0}}}, Status::INVALID_ARGS, {}},
      {"batch to space, crops past the image", "BatchToSpaceND", register_batch_to_space, {4, 1, 1, 1}, {},
       {{"block_shape", {2, 2}}, {"crops", {1, 1, 0, 0}}}, Status::INVALID_ARGS, {}},
  };
  for (const auto& c : cases) {
    testing::OpTester t(2);
    c.reg(t.registry());
    t.add_input<float>("x", c.in, std::vector<float>(count(c.in), 1.f));
    auto op = t.op(c.type, "op").input("x").output("y");
    for (const auto& [name, value] : c.ints) op.arg(name, value);
    for (const auto& [name, value] : c.lists) op.arg(name, value);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    if (c.code == Status::SUCCESS) {
      EXPECT_EQ(t.tensor("y")->shape(), c.out) << c.what;
    }
  }
}

// A crop window of an empty reference dimension gives an empty output; one
// that starts past the data fails with a status.
TEST(LayoutLimits, CropToAnEmptyWindow) {
  const struct {
    std::vector<index_t> ref;
    std::vector<int64_t> offset;
    Status::Code code;
    std::vector<index_t> out;
  } cases[] = {
      {{1, 2, 0, 2}, {-1, -1, 4, 0}, Status::SUCCESS, {1, 2, 0, 2}},
      {{1, 2, 0, 2}, {-1, -1, 5, 0}, Status::INVALID_ARGS, {}},
      {{1, 2, 2, 2}, {-1, -1, 0, 2147483647}, Status::INVALID_ARGS, {}},
  };
  for (const auto& c : cases) {
    testing::OpTester t(1);
    register_crop(t.registry());
    t.add_input<float>("x", {1, 2, 4, 4}, std::vector<float>(32, 1.f));
    t.add_input<float>("r", c.ref, {});
    auto op = t.op("Crop", "crop").inputs({"x", "r"}).output("y").arg("offset", c.offset);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << ::testing::PrintToString(c.offset) << status.information();
    if (c.code == Status::SUCCESS) {
      EXPECT_EQ(t.tensor("y")->shape(), c.out);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
