/*
 * Runs ChannelShuffle on inputs whose values equal their positions, so that the output shows where
 * each value came from, and checks the refusal of bad groups and shapes. The shuffle helper serves
 * those tests. The last test runs no operator: it asks the registry which devices it offers for a
 * definition that changes from case to case.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_channel_shuffle(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

// values stays empty unless status is SUCCESS.
struct Result {
  Status status;
  std::vector<float> values;
};

Result shuffle(const std::vector<index_t>& shape, int group) {
  OpTester t;
  qvd::ops::register_channel_shuffle(t.registry());
  size_t n = 1;
  for (index_t d : shape) n *= d;
  std::vector<float> x(n);
  std::iota(x.begin(), x.end(), 0.f);
  t.add_input<float>("x", shape, x);
  auto op = t.op("ChannelShuffle", "cs").input("x").output("y").arg("group", group);
  Result r{t.check_and_run(op), {}};
  if (r.status == Status::SUCCESS) r.values = t.values<float>("y");
  return r;
}

}  // namespace

TEST(ChannelShuffle, ChannelOrder) {
  // C = 6, plane of 2: output channels from input channels 0, 3, 1, 4, 2, 5.
  const Result r = shuffle({1, 6, 1, 2}, 2);
  // Channel c holds {2c, 2c + 1}, so the second output plane {6, 7} is input channel 3, the first
  // of the second group.
  EXPECT_EQ(r.values, (std::vector<float>{0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11}));
  const Result two = shuffle({2, 6, 1, 1}, 3);
  // Three groups of two, {0, 1}, {2, 3} and {4, 5}, give their first members and then their second
  // ones. The second image repeats the order with 6 added.
  EXPECT_EQ(two.values, (std::vector<float>{0, 2, 4, 1, 3, 5, 6, 8, 10, 7, 9, 11}));
  std::vector<float> same(24);
  std::iota(same.begin(), same.end(), 0.f);
  // A single group leaves the channels where they are.
  EXPECT_EQ(shuffle({1, 6, 2, 2}, 1).values, same);
}

TEST(ChannelShuffle, GroupBelowOneIsRefused) {
  EXPECT_EQ(shuffle({1, 6, 1, 1}, 0).status, Status::INVALID_ARGS);
  // 6 % -2 is 0, so a test of divisibility alone would let this group through.
  EXPECT_EQ(shuffle({1, 6, 1, 1}, -2).status, Status::INVALID_ARGS);
}

// Shapes of a damaged model fail with a status.
TEST(ChannelShuffle, DamagedShapesFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    int group;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"six channels in two groups", {1, 6, 1, 1}, 2, Status::SUCCESS, ""},
      {"five channels in two groups", {1, 5, 1, 1}, 2, Status::INVALID_ARGS,
       "input channels must be an integral multiple of group. 5"},
      {"3-D input", {1, 6, 2}, 2, Status::INVALID_ARGS, "3 dimensions, not 4"},
      {"group of 0", {1, 6, 1, 1}, 0, Status::INVALID_ARGS, "\"group\" = 0 is out of range"},
  };
  for (const auto& c : cases) {
    const Status status = shuffle(c.shape, c.group).status;
    expect_status(status, c.code, c.message, c.what);
  }
}

TEST(ChannelShuffle, GroupPlacer) {
  qvd::OpRegistry registry;
  qvd::ops::register_channel_shuffle(&registry);
  qvd::OperatorDef def;
  def.type = "ChannelShuffle";
  def.output = {"y"};
  qvd::OpTraitsContext context(nullptr, nullptr);
  // The context is bound to def once, and the loop below edits def in place, so devices_for has to
  // see each change through that pointer.
  context.reset(&def);
  const std::set<qvd::DeviceType> both{qvd::CPU, qvd::GPU}, cpu{qvd::CPU};
  // With no output shape recorded yet, both devices are offered.
  EXPECT_EQ(registry.devices_for("ChannelShuffle", &context), both);
  struct Case {
    std::vector<int64_t> shape;
    int group;
    std::set<qvd::DeviceType> want;
  };
  // The first case keeps the GPU. Each of the others changes one thing, the group to 2, the last
  // dimension to 24 or the rank to two, and is left with the CPU.
  for (const Case& c : {Case{{1, 8, 8, 32}, 4, both}, Case{{1, 8, 8, 32}, 2, cpu}, Case{{1, 8, 8, 24}, 4, cpu},
                        Case{{8, 32}, 4, cpu}}) {
    def.output_shape.clear();
    def.output_shape.push_back(std::make_unique<qvd::OutputShape>(qvd::OutputShape{c.shape}));
    // Without clearing, the group of the previous case would still be in the definition beside the
    // new one.
    def.arg.clear();
    qvd::testing::OpBuilder(&def).arg("group", c.group);
    EXPECT_EQ(registry.devices_for("ChannelShuffle", &context), c.want) << c.group;
  }
}
