// What a profiled run reports of each operator's geometry (the benchmark
// labels layers by it), and an operator whose set-up fails.
#include <gtest/gtest.h>

#include "qvdnn/core/net.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

// Does nothing: only its arguments and inputs matter here.
class NoOp : public Operator {
 public:
  explicit NoOp(OpBuildContext* context) : Operator(context) {}
  Status run(OpContext*) override { return Status::SUCCESS; }
};

// Its set-up fails; counts the set-ups of the operators built alike.
class FailInitOp : public Operator {
 public:
  explicit FailInitOp(OpBuildContext* context) : Operator(context) {}
  Status init(OpInitContext* context) override {
    ++inits;
    RETURN_IF_ERROR(Operator::init(context));
    return get_arg<bool>("fail", false) ? Status(Status::UNSUPPORTED) : Status(Status::SUCCESS);
  }
  Status run(OpContext*) override { return Status::SUCCESS; }
  static int inits;
};
int FailInitOp::inits = 0;

// One net over its own workspace.
struct NetUnderTest {
  NetUnderTest() : pool_(1, CPU_BIND_NONE), device_(1, CPU_BIND_NONE, &pool_) {
    for (const char* type : {"Conv2D", "Deconv2D", "DepthwiseConv2d", "DepthwiseDeconv2d", "Pooling", "MatMul",
                             "FullyConnected", "Other"})
      registry_.register_op(type, CPU, DT_FLOAT, make_op_creator<NoOp>());
    registry_.register_op("FailInit", CPU, DT_FLOAT, make_op_creator<FailInitOp>());
  }

  // Builds the net over the weights x {2, 3, 4} and w {8, 3, 5, 5} and sets
  // it up; the weight tensors borrow weights_.
  Status set_up(testing::NetBuilder* b) {
    b->weight("x", {2, 3, 4}, std::vector<float>(24, 1.f));
    b->weight("w", {8, 3, 5, 5}, std::vector<float>(600, 1.f));
    for (auto& op : b->net_def().op) op->device_type = CPU;
    std::vector<uint8_t> bytes = write_net_def(b->net_def());
    unpack_net_def(get_root_net_def(bytes.data()), &net_def_);
    EXPECT_EQ(ws_.load_model_tensor(net_def_, &device_, net_def_.weights.data()), Status::SUCCESS);
    net_ = std::make_unique<SerialNet>(&registry_, &net_def_, &ws_, &device_, &opt_);
    EXPECT_EQ(ws_.pre_allocate_output_tensor(net_def_, &opt_, &device_), Status::SUCCESS);
    return net_->init();
  }

  ThreadPool pool_;
  CPUDevice device_;
  OpRegistry registry_;
  NetDef net_def_;
  Workspace ws_;
  MemoryOptimizer opt_;
  std::unique_ptr<SerialNet> net_;
};

TEST(SerialNetProfileTest, EachTypeReportsItsKernelStridesAndPadding) {
  using Ints = std::vector<int64_t>;
  using Int32s = std::vector<int32_t>;
  const Ints filter = {8, 3, 5, 5};
  const struct Case {
    const char* type;
    bool with_args;       // strides {2, 1}, padding 1, padding_values {1, 2}, dilations {3, 3}, kernels {3, 3}
    bool transpose_a;
    Ints kernels;
    int32_t padding_type;
    Int32s strides, padding_values, dilations;
  } cases[] = {
      {"Conv2D", true, false, filter, 1, {2, 1}, {1, 2}, {3, 3}},
      {"Conv2D", false, false, filter, -1, {}, {}, {}},
      {"Deconv2D", true, false, filter, 1, {2, 1}, {1, 2}, {3, 3}},
      {"DepthwiseConv2d", true, false, filter, 1, {2, 1}, {1, 2}, {3, 3}},
      {"DepthwiseDeconv2d", true, false, filter, 1, {2, 1}, {1, 2}, {3, 3}},
      // A pooling's window is its argument, not an input's shape.
      {"Pooling", true, false, {3, 3}, 1, {2, 1}, {1, 2}, {3, 3}},
      // A product reports its left operand, its last two dimensions swapped when transposed.
      {"MatMul", true, false, {2, 3, 4}, -1, {}, {}, {}},
      {"MatMul", true, true, {2, 4, 3}, -1, {}, {}, {}},
      {"FullyConnected", true, false, filter, -1, {}, {}, {}},
      {"Other", true, false, {}, -1, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.with_args ? " with arguments" : "") + (c.transpose_a ? " transposed" : ""));
    testing::NetBuilder b;
    testing::OpBuilder op = b.op(c.type, "op");
    op.inputs({"x", "w"}).output("y", {1});
    if (c.with_args) {
      op.arg("strides", Ints{2, 1}).arg("padding", 1).arg("padding_values", Ints{1, 2}).arg("dilations", Ints{3, 3});
      op.arg("kernels", Ints{3, 3});
    }
    op.arg("transpose_a", c.transpose_a);
    NetUnderTest net;
    ASSERT_EQ(net.set_up(&b), Status::SUCCESS);
    RunMetadata meta;
    ASSERT_EQ(net.net_->run(&meta), Status::SUCCESS);
    ASSERT_EQ(meta.op_profiles.size(), 1u);
    const OpProfile& p = meta.op_profiles[0];
    EXPECT_EQ(p.operator_name, "op");
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.conv_pool.kernels, c.kernels);
    EXPECT_EQ(p.conv_pool.padding_type, c.padding_type);
    EXPECT_EQ(p.conv_pool.strides, c.strides);
    EXPECT_EQ(p.conv_pool.padding_values, c.padding_values);
    EXPECT_EQ(p.conv_pool.dilations, c.dilations);
    EXPECT_LE(p.timing.start_us, p.timing.end_us);
  }
}

// The first operator whose set-up fails ends the net's set-up with its
// status; the operators after it are not set up.
TEST(SerialNetProfileTest, AFailedSetUpStopsAtItsOperator) {
  testing::NetBuilder b;
  b.op("FailInit", "first").input("x").output("a", {1});
  b.op("FailInit", "second").input("a").output("b", {1}).arg("fail", true);
  b.op("FailInit", "third").input("b").output("c", {1});
  FailInitOp::inits = 0;
  ::testing::internal::CaptureStdout();
  NetUnderTest net;
  const Status status = net.set_up(&b);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, Status::UNSUPPORTED);
  EXPECT_EQ(FailInitOp::inits, 2);
  EXPECT_NE(log.find("op->init(&init_context) failed with error: Unsupported"), std::string::npos) << log;
}

}  // namespace
}  // namespace qvd
