// Where the engine changes a client's layout and where it leaves it: a float
// model on the CPU runs on planes (NCHW), an 8-bit model on interleaved
// pixels (NHWC), and each output comes back in the layout the client asks
// for. Shapes have distinct H, W and C so that a swapped axis shows.
#include <gtest/gtest.h>

#include <cstring>

#include "qvdnn/library/engine_impl.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

constexpr int64_t kH = 2, kW = 3, kC = 4;

std::shared_ptr<float> buffer(const std::vector<float>& v) {
  float* p = new float[v.size()];
  std::copy(v.begin(), v.end(), p);
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

// Pixel (h, w) channel c holds 100 h + 10 w + c, written interleaved or as planes.
std::vector<float> image(DataOrder order) {
  std::vector<float> v;
  if (order == NHWC) {
    for (int64_t h = 0; h < kH; ++h)
      for (int64_t w = 0; w < kW; ++w)
        for (int64_t c = 0; c < kC; ++c) v.push_back(static_cast<float>(100 * h + 10 * w + c));
  } else {
    for (int64_t c = 0; c < kC; ++c)
      for (int64_t h = 0; h < kH; ++h)
        for (int64_t w = 0; w < kW; ++w) v.push_back(static_cast<float>(100 * h + 10 * w + c));
  }
  return v;
}

std::vector<int64_t> dims(DataOrder order) {
  return order == NHWC ? std::vector<int64_t>{1, kH, kW, kC} : std::vector<int64_t>{1, kC, kH, kW};
}

TEST(EngineLayoutRulesTest, EachModelKindRunsOnItsLayoutAndHandsBackTheClients) {
  struct Case {
    bool quantized;
    DataOrder client_in, client_out;
    DataOrder engine_layout;  // of the input tensor inside the engine
  } cases[] = {
      {false, NHWC, NHWC, NCHW}, {false, NHWC, NCHW, NCHW}, {false, NCHW, NHWC, NCHW},
      {true, NHWC, NHWC, NHWC},  {true, NCHW, NHWC, NHWC},  {true, NHWC, NCHW, NHWC},
      {true, NCHW, NCHW, NHWC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.quantized ? "8-bit" : "float") << " model, client "
                                      << data_order_name(c.client_in) << " -> " << data_order_name(c.client_out));
    testing::NetBuilder net;
    if (c.quantized) net.net_arg("quantize_flag", 1);
    net.input("x", dims(NHWC), NHWC);
    net.op("Scale", "s").input("x").output("y", dims(NHWC)).arg("order", static_cast<int>(AUTO));
    net.output("y", dims(NHWC), NHWC);
    const std::vector<uint8_t> model = net.build();

    auto registry = std::make_unique<OpRegistry>();
    testing::register_test_ops(registry.get());
    Engine::Impl engine(EngineConfig(CPU), std::move(registry));
    ASSERT_EQ(engine.init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    std::map<std::string, EngineTensor> inputs{{"x", EngineTensor(dims(c.client_in), buffer(image(c.client_in)), c.client_in)}};
    std::map<std::string, EngineTensor> outputs{
        {"y", EngineTensor(dims(c.client_out), buffer(std::vector<float>(kH * kW * kC)), c.client_out)}};
    ASSERT_EQ(engine.run(inputs, &outputs, nullptr), Status::SUCCESS);

    const Tensor* x = engine.workspace()->get_tensor("x");
    EXPECT_EQ(x->data_format(), c.engine_layout);
    EXPECT_EQ(x->shape(), dims(c.engine_layout));
    EXPECT_EQ(outputs.at("y").shape(), dims(c.client_out));
    const std::vector<float> want = image(c.client_out);
    EXPECT_EQ(std::vector<float>(outputs.at("y").data().get(), outputs.at("y").data().get() + want.size()), want);
  }
}

// 32-bit integer inputs (token ids, indices) pass through bit for bit.
TEST(EngineLayoutRulesTest, IntegerInputsPassThroughUnchanged) {
  testing::NetBuilder net;
  net.input("x", {1, 4}, NONE, DT_INT32);
  net.output("x", {1, 4}, NONE, DT_INT32);
  const std::vector<uint8_t> model = net.build();
  Status status(Status::RUNTIME_ERROR);
  auto engine = create_engine_from_buffer(model.data(), model.size(), {"x"}, {"x"}, EngineConfig(CPU), &status);
  ASSERT_NE(engine, nullptr) << status.information();
  const int32_t ids[4] = {1, -2, 1 << 30, 7};
  std::shared_ptr<float> in(new float[4], std::default_delete<float[]>());
  std::memcpy(in.get(), ids, sizeof ids);
  std::shared_ptr<float> out(new float[4]{}, std::default_delete<float[]>());
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 4}, in, NONE)}};
  std::map<std::string, EngineTensor> outputs{{"x", EngineTensor({1, 4}, out, NONE)}};
  ASSERT_EQ(engine->run(inputs, &outputs), Status::SUCCESS);
  int32_t got[4];
  std::memcpy(got, out.get(), sizeof got);
  EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(ids, ids + 4));
}

}  // namespace
}  // namespace qvd
