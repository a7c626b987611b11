// The layout changes at a net's edges keep the tensors' types and shapes:
// a transpose the adapter inserts carries its producer's type, and an
// output whose layout is to change must have the four dimensions it needs.
#include <gtest/gtest.h>

#include "qvdnn/core/net_adapter.h"
#include "qvdnn/library/engine_impl.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

TEST(NetAdapterTypesTest, AnInsertedTransposeHasItsProducersType) {
  // The producer of the tensor "Need" reads: the net's input, or an
  // operator (order AUTO, so NCHW on the CPU) that types its output apart
  // from its "T".
  for (bool from_op : {false, true}) {
    for (DataType dt : {DT_FLOAT, DT_INT32}) {
      SCOPED_TRACE(std::string(from_op ? "operator output " : "net input ") + std::to_string(dt));
      ThreadPool pool(1, CPU_BIND_NONE);
      CPUDevice device(1, CPU_BIND_NONE, &pool);
      OpRegistry registry;
      testing::register_test_ops(&registry);
      // "Need" wants its input in NHWC; a float net's input is NCHW on the CPU.
      registry.register_op("Need", CPU, DT_FLOAT, make_op_creator<testing::ScaleOp>());
      registry.register_traits(OpTraitsBuilder("Need").set_input_order_selector(
          [](OpTraitsContext*) { return std::vector<DataOrder>{NHWC}; }));
      testing::NetBuilder b;
      if (from_op) {
        b.input("x", {1, 4, 5, 3});
        b.op("Scale", "p").input("x").output("n", {1, 4, 5, 3}).output_type(dt).arg("order", static_cast<int>(AUTO));
      } else {
        b.input("n", {1, 4, 5, 3}, NHWC, dt);
      }
      b.op("Need", "need").input("n").output("y", {1, 4, 5, 3});
      NetDef target;
      std::vector<uint8_t> bytes = write_net_def(b.net_def());
      unpack_net_def(get_root_net_def(bytes.data()), &target);
      target.op.clear();
      Workspace ws;
      NetAdapter adapter(&registry, &ws);
      ASSERT_EQ(adapter.adapt_net_def(&b.net_def(), &device, &target), Status::SUCCESS);
      ASSERT_EQ(target.op.size(), from_op ? 3u : 2u);
      const OperatorDef& t = *target.op[from_op ? 1 : 0];
      EXPECT_EQ(t.type, "transpose");
      EXPECT_EQ(ArgAccessor(t).get_single<int>("T", -1), dt);
      EXPECT_EQ(t.output_shape[0]->dims, (std::vector<int64_t>{1, 4, 5, 3}));  // from NCHW (1, 3, 4, 5)
    }
  }
}

std::shared_ptr<float> zeros(size_t n) {
  return std::shared_ptr<float>(new float[n](), std::default_delete<float[]>());
}

// A damaged model declares a four-dimensional NCHW output that its operator
// makes flat: handing it back in NHWC is a status, not the end of the
// process in a check of the shape.
TEST(EngineOutputShapeTest, AnOutputToTransposeMustHaveFourDimensions) {
  testing::NetBuilder net;
  net.input("x", {2});
  net.op("Scale", "s").input("x").output("y", {1, 1, 1, 2}).arg("order", static_cast<int>(NCHW));
  net.output("y", {1, 1, 1, 2}, NCHW);
  std::vector<uint8_t> model = net.build();
  auto registry = std::make_unique<OpRegistry>();
  testing::register_test_ops(registry.get());
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(1, CPU_BIND_NONE);
  Engine::Impl engine(config, std::move(registry));
  ASSERT_EQ(engine.init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::shared_ptr<float> x = zeros(2);
  x.get()[0] = 1.f;
  x.get()[1] = 2.f;
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({2}, x, NONE)}};
  const struct {
    std::vector<int64_t> shape;
    DataOrder order;
    Status::Code status;
  } cases[] = {
      {{1, 1, 2, 1}, NHWC, Status::RUNTIME_ERROR},  // a layout change the tensor cannot take
      {{1, 1, 1, 2}, NCHW, Status::SUCCESS},        // the model's layout: copied as it is
      {{2}, NHWC, Status::SUCCESS},                 // not four dimensions: no change either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape) + " " + std::to_string(c.order));
    std::map<std::string, EngineTensor> outputs{{"y", EngineTensor(c.shape, zeros(2), c.order)}};
    ::testing::internal::CaptureStdout();
    const Status status = engine.run(inputs, &outputs, nullptr);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << log;
    if (c.status == Status::SUCCESS) {
      EXPECT_EQ(outputs.at("y").data().get()[1], 2.f);
    } else {
      EXPECT_NE(log.find("Output y has shape [2], not four dimensions"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace qvd
