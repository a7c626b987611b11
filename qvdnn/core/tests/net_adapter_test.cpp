/*
 * Checks how a model's net is rewritten for the CPU: the order of its inputs, the arguments and
 * shapes of its operators, and the transposes placed between them. The fixture's adapt() writes a
 * built net to bytes, unpacks it twice, loads the weights into the workspace and lets the adapter
 * fill the second net from the first. The tests then inspect that second net. Registry, device and
 * workspace belong to the fixture, so separate tests start fresh while repeated adapt() calls
 * within one test share them. The device selection rules are tested directly, without a fixture.
 */
#include <gtest/gtest.h>

#include "qvdnn/core/net_adapter.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

class NetAdapterTest : public ::testing::Test {
 protected:
  // The test operators are registered before "Need", which borrows their ScaleOp as its
  // implementation but adds an order rule of its own.
  NetAdapterTest() : pool_(1, CPU_BIND_NONE), device_(1, CPU_BIND_NONE, &pool_) {
    testing::register_test_ops(&registry_);
    // "Need" wants its first input in NHWC whatever the operator's order.
    registry_.register_op("Need", CPU, DT_FLOAT, make_op_creator<testing::ScaleOp>());
    registry_.register_traits(OpTraitsBuilder("Need").set_input_order_selector([](OpTraitsContext* c) {
      // One entry per input is returned, and NONE asks for no conversion. With inputs n and w the
      // result is {NHWC, NONE}, so only n can get a transpose. Writing orders[0] requires at least
      // one input.
      std::vector<DataOrder> orders(c->operator_def()->input.size(), NONE);
      orders[0] = NHWC;
      return orders;
    }));
  }

  // Adapts a copy of the net as the engine does: the target starts as the
  // model without operators.
  NetDef adapt(const NetDef& model, Status* status = nullptr) {
    std::vector<uint8_t> bytes = write_net_def(model);
    NetDef full, target;
    unpack_net_def(get_root_net_def(bytes.data()), &full);
    // The second unpacking gives the target its own operator list, so clearing it leaves the
    // operators of full in place for the adapter to walk.
    unpack_net_def(get_root_net_def(bytes.data()), &target);
    target.op.clear();
    EXPECT_EQ(ws_.load_model_tensor(full, &device_, full.weights.data()), Status::SUCCESS);
    // Moving the vector hands over its buffer without relocating it, so pointers taken during
    // loading stay valid after full is destroyed at the return.
    weights_ = std::move(full.weights);  // the weight tensors borrow these bytes
    NetAdapter adapter(&registry_, &ws_);
    Status s = adapter.adapt_net_def(&full, &device_, &target);
    // Without a status pointer the result is dropped and the target is returned all the same, so a
    // test that expects a refusal has to pass one.
    if (status != nullptr) *status = s;
    return target;
  }

  // The pool must stay declared before the device: members are constructed in declaration order,
  // and the device receives the pool's address.
  ThreadPool pool_;
  CPUDevice device_;
  OpRegistry registry_;
  Workspace ws_;
  std::vector<uint8_t> weights_;
};

// A float NHWC input of (1, 4, 5, 3) turns into NCHW (1, 3, 4, 5), while a quantized net goes the
// other way and ends in NHWC. An input of order NONE, or one with three dimensions, keeps both its
// order and its dims.
TEST_F(NetAdapterTest, FloatInputsBecomeNchwOnTheCpu) {
  struct Case {
    bool quantized;
    DataOrder order;
    std::vector<int64_t> dims;
    DataOrder want_order;
    std::vector<int64_t> want_dims;
  } cases[] = {
      {false, NHWC, {1, 4, 5, 3}, NCHW, {1, 3, 4, 5}},
      {true, NHWC, {1, 4, 5, 3}, NHWC, {1, 4, 5, 3}},
      {true, NCHW, {1, 3, 4, 5}, NHWC, {1, 4, 5, 3}},
      {false, NONE, {1, 4, 5, 3}, NONE, {1, 4, 5, 3}},
      {false, NHWC, {4, 5, 3}, NHWC, {4, 5, 3}},
  };
  for (const Case& c : cases) {
    testing::NetBuilder b;
    if (c.quantized) b.net_arg("quantize_flag", 1);
    b.input("x", c.dims, c.order);
    b.op("Scale", "s").input("x").output("y");
    NetDef target = adapt(b.net_def());
    EXPECT_EQ(target.input_info[0]->data_format, c.want_order);
    EXPECT_EQ(target.input_info[0]->dims, c.want_dims);
  }
}

TEST_F(NetAdapterTest, AutoOrderAndHalfTypeAreResolved) {
  testing::NetBuilder b;
  b.input("x", {1, 4, 5, 3}, NHWC);
  b.op("Scale", "s").input("x").output("y", {1, 4, 5, 3}).output("z", {4, 5, 3})
      .arg("order", static_cast<int>(AUTO)).arg("T", static_cast<int>(DT_HALF));
  NetDef target = adapt(b.net_def());
  ASSERT_EQ(target.op.size(), 1u);
  const OperatorDef& op = *target.op[0];
  ArgAccessor args(op);
  EXPECT_EQ(args.get_single<int>("order", 0), NCHW);
  EXPECT_EQ(args.get_single<int>("T", 0), DT_FLOAT);
  // The net never sets this argument, so the default of -1 would show if the adapter had not added
  // it.
  EXPECT_EQ(args.get_single<int>("output_mem_type", -1), CPU_BUFFER);
  EXPECT_EQ(op.device_type, CPU);
  // The declared four-dimensional shape follows the resolved order, from (1, 4, 5, 3) to (1, 3, 4,
  // 5). The second output has three dimensions and stays as declared.
  EXPECT_EQ(op.output_shape[0]->dims, (std::vector<int64_t>{1, 3, 4, 5}));
  EXPECT_EQ(op.output_shape[1]->dims, (std::vector<int64_t>{4, 5, 3}));
}

// The producer's AUTO order resolves to NCHW, but both readers want n in NHWC. The first reader
// causes a transpose, and the second finds n_order_1 already there, which gives four operators
// rather than five.
TEST_F(NetAdapterTest, TransposesAreInsertedOnceAndShared) {
  testing::NetBuilder b;
  b.input("x", {1, 4, 5, 3}, NHWC);
  b.weight("w", {1, 3, 4, 5}, std::vector<float>(60, 1.f));
  b.op("Scale", "producer").input("x").output("n", {1, 4, 5, 3}).arg("order", static_cast<int>(AUTO));
  b.op("Need", "first").inputs({"n", "w"}).output("a", {1, 4, 5, 3});
  b.op("Need", "second").inputs({"n", "w"}).output("b", {1, 4, 5, 3});
  NetDef target = adapt(b.net_def());
  ASSERT_EQ(target.op.size(), 4u);
  EXPECT_EQ(target.op[0]->name, "producer");
  const OperatorDef& t = *target.op[1];
  EXPECT_EQ(t.name, "qvd_node_n_order_1");
  EXPECT_EQ(t.type, "transpose");
  EXPECT_EQ(t.input, (std::vector<std::string>{"n"}));
  EXPECT_EQ(t.output, (std::vector<std::string>{"n_order_1"}));
  // Output axis k takes input axis dims[k], so {0, 2, 3, 1} turns (1, 3, 4, 5) into (1, 4, 5, 3).
  EXPECT_EQ(ArgAccessor(t).get_repeated<int64_t>("dims", {}), (std::vector<int64_t>{0, 2, 3, 1}));
  EXPECT_EQ(ArgAccessor(t).get_single<int>("order", 0), NHWC);
  EXPECT_EQ(t.output_shape[0]->dims, (std::vector<int64_t>{1, 4, 5, 3}));  // from NCHW (1, 3, 4, 5)
  EXPECT_EQ(target.op[2]->input, (std::vector<std::string>{"n_order_1", "w"}));
  EXPECT_EQ(target.op[3]->input, (std::vector<std::string>{"n_order_1", "w"}));

  const std::string dump = net_def_debug_string(target);
  EXPECT_NE(dump.find("\n{\n  name: first\n  type: Need\n  backend: CPU\n  data type: DT_FLOAT\n"
                      "  data data_order: NONE\n  memory type: CPU_BUFFER\n  inputs: [n_order_1, w, ]\n"
                      "  outputs: [a, ]\n  output shapes: [(1,4,5,3,) ]\n}"),
            std::string::npos)
      << dump;
}

TEST_F(NetAdapterTest, UnsupportedOrderChangeIsRefused) {
  testing::NetBuilder b;
  b.input("x", {1, 4, 5, 3}, OIHW);
  b.op("Need", "n").input("x").output("y", {1, 4, 5, 3});
  ::testing::internal::CaptureStdout();
  // The captured text is fetched before any assertion runs, so a failure message still reaches the
  // console.
  Status status;
  adapt(b.net_def(), &status);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, Status::INVALID_ARGS);
  EXPECT_NE(log.find("Encounter unsupported data data_order transpose from 101 to 1"), std::string::npos);
}

TEST(NetAdapterSelectDeviceTest, Rules) {
  testing::NetBuilder b;
  OperatorDef* conv = b.op("Conv2D", "c").def();
  OperatorDef* act = b.op("Activation", "a").def();
  // The requested device is kept only if it is in the first list. The last list matters for
  // Activation, which moves to the CPU when given {GPU, CPU}, but not for Conv2D, which stays on
  // the GPU even with {CPU}. An empty last list leaves the request alone.
  EXPECT_EQ(NetAdapter::select_device(conv, GPU, {CPU}, {}), CPU);
  EXPECT_EQ(NetAdapter::select_device(conv, CPU, {CPU, GPU}, {GPU}), CPU);
  EXPECT_EQ(NetAdapter::select_device(conv, GPU, {CPU, GPU}, {CPU}), GPU);
  EXPECT_EQ(NetAdapter::select_device(act, GPU, {CPU, GPU}, {GPU, CPU}), CPU);
  EXPECT_EQ(NetAdapter::select_device(act, GPU, {CPU, GPU}, {}), GPU);
}

}  // namespace
}  // namespace qvd
