// Client tensors whose rank is not that of an image, and output declarations
// past what 64 bits can count: the engine changes the layout of four
// dimensions only, and a declaration too large to count bounds nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "qvdnn/core/net_def.h"
#include "qvdnn/library/engine_impl.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

using Tensors = std::map<std::string, EngineTensor>;

std::shared_ptr<float> filled(size_t n, float from, float step) {
  float* p = new float[n];
  for (size_t i = 0; i < n; ++i) p[i] = from + step * static_cast<float>(i);
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

std::vector<float> values(const EngineTensor& t, size_t n) {
  return std::vector<float>(t.data().get(), t.data().get() + n);
}

std::unique_ptr<Engine::Impl> make_engine() {
  auto registry = std::make_unique<OpRegistry>();
  testing::register_test_ops(registry.get());
  return std::make_unique<Engine::Impl>(EngineConfig(CPU), std::move(registry));
}

// x (declared NHWC 1x2x3x4) -> Scale(2) -> y (declared NHWC).
std::vector<uint8_t> image_model(bool quantized, std::vector<int64_t> declared_out = {1, 2, 3, 4}) {
  testing::NetBuilder net;
  if (quantized) net.net_arg("quantize_flag", 1);
  net.input("x", {1, 2, 3, 4}, NHWC);
  net.op("Scale", "s").input("x").output("y", {1, 2, 3, 4}).arg("order", static_cast<int>(AUTO)).arg("factor", 2.f);
  net.output("y", declared_out, NHWC);
  return net.build();
}

// A client tensor of another rank names a layout but is taken as it is:
// the engine's input keeps the client's shape and layout, and the result
// is its elements doubled in their own order, handed back flat.
TEST(EngineClientShapeTest, OnlyFourDimensionalInputsChangeLayout) {
  const struct {
    const char* what;
    bool quantized;
    std::vector<int64_t> shape;
    DataOrder order;
  } cases[] = {
      {"float model, interleaved pixels without a batch", false, {2, 3, 4}, NHWC},
      {"float model, five interleaved dimensions", false, {1, 1, 2, 3, 4}, NHWC},
      {"8-bit model, planes without a batch", true, {4, 2, 3}, NCHW},
      {"8-bit model, two planar dimensions", true, {4, 6}, NCHW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> model = image_model(c.quantized);
    auto engine = make_engine();
    ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    Tensors inputs{{"x", EngineTensor(c.shape, filled(24, 0.f, 1.f), c.order)}};
    Tensors outputs{{"y", EngineTensor({24}, filled(24, -1.f, 0.f), NONE)}};
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    const Tensor* x = engine->workspace()->get_tensor("x");
    EXPECT_EQ(x->shape(), c.shape);
    EXPECT_EQ(x->data_format(), c.order);
    std::vector<float> want(24);
    for (size_t i = 0; i < want.size(); ++i) want[i] = 2.f * static_cast<float>(i);
    EXPECT_EQ(values(outputs.at("y"), 24), want);
    EXPECT_EQ(outputs.at("y").shape(), c.shape);
  }
}

// An output that is not four-dimensional cannot be handed back in another
// four-dimensional layout: the run fails and the client's buffer is left
// as it was.
TEST(EngineClientShapeTest, AnOutputOfAnotherRankIsNotChangedIntoAnImageLayout) {
  const std::vector<uint8_t> model = image_model(false);
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  Tensors inputs{{"x", EngineTensor({2, 3, 4}, filled(24, 0.f, 1.f), NHWC)}};
  Tensors outputs{{"y", EngineTensor({1, 2, 3, 4}, filled(24, -1.f, 0.f), NHWC)}};
  ASSERT_NE(engine->workspace()->get_tensor("y"), nullptr);
  EXPECT_EQ(engine->run(inputs, &outputs, nullptr), Status::RUNTIME_ERROR);
  EXPECT_EQ(values(outputs.at("y"), 24), std::vector<float>(24, -1.f));
  EXPECT_EQ(outputs.at("y").shape(), (std::vector<int64_t>{1, 2, 3, 4}));
}

// A declared output whose element count does not fit 64 bits is no bound:
// the 24 elements made come back.
TEST(EngineClientShapeTest, DeclarationsPastSixtyFourBitsBoundNothing) {
  const std::vector<int64_t> declarations[] = {
      {int64_t{1} << 40, int64_t{1} << 40},
      {1, INT64_MAX, 2, 1},
      {int64_t{1} << 32, int64_t{1} << 32, 1, 1},
  };
  for (const auto& declared : declarations) {
    SCOPED_TRACE(::testing::PrintToString(declared));
    const std::vector<uint8_t> model = image_model(false, declared);
    auto engine = make_engine();
    ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    Tensors inputs{{"x", EngineTensor({1, 2, 3, 4}, filled(24, 0.f, 1.f), NHWC)}};
    Tensors outputs{{"y", EngineTensor({1, 2, 3, 4}, filled(24, -1.f, 0.f), NHWC)}};
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    EXPECT_EQ(values(outputs.at("y"), 24)[23], 46.f);
  }
}


// The inputs' declared bytes count toward the model's 2 GiB with the weight
// bytes, also when no operator follows; exactly 2 GiB is allowed.
TEST(ModelDeclaredBytesTest, InputsMeetTheLimitAtTwoGibibytes) {
  // 16 bytes of x and 8 of w beside it leave 2^31 - 24 bytes, 2^29 - 6 floats.
  const struct {
    int64_t elements;
    Status::Code code;
  } cases[] = {{(int64_t{1} << 29) - 6, Status::SUCCESS}, {(int64_t{1} << 29) - 5, Status::INVALID_ARGS}};
  for (const auto& c : cases) {
    testing::NetBuilder net = testing::passthrough_net();
    net.input("unused", {c.elements}, NONE);
    const std::vector<uint8_t> model = net.build();
    Status status(Status::RUNTIME_ERROR);
    ::testing::internal::CaptureStdout();
    create_engine_from_buffer(model.data(), model.size(), {"x"}, {"x"}, EngineConfig(CPU), &status);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.code) << c.elements;
  }
}

// A copied or assigned configuration carries every field and is a value of
// its own: changing the source later leaves it as it was.
TEST(EngineConfigCopyTest, CopiesCarryEveryFieldAndStayApart) {
  EngineConfig source(CPU);
  ASSERT_EQ(source.set_cpu_thread_policy(3, 2), Status::SUCCESS);
  EngineConfig copied(source);
  EngineConfig assigned(GPU);
  assigned = source;
  ASSERT_EQ(source.set_cpu_thread_policy(7, 1), Status::SUCCESS);
  for (const EngineConfig* c : {&copied, &assigned}) {
    EXPECT_EQ(c->num_threads(), 3);
    EXPECT_EQ(c->cpu_affinity_policy(), 2);
    EXPECT_EQ(c->device_type(), CPU);
  }
}

// The model's wide values (64-bit dimensions) are read in place, so a buffer
// that puts them off 8 bytes is refused by the check; the engine reads such
// a buffer from an aligned copy instead.
TEST(ModelBufferAlignmentTest, WideValuesOffEightBytesAreRefused) {
  testing::NetBuilder net = testing::passthrough_net();
  const std::vector<uint8_t> model = net.build();
  std::vector<uint64_t> storage(model.size() / 8 + 2);
  for (size_t shift : {0, 4}) {
    unsigned char* at = reinterpret_cast<unsigned char*>(storage.data()) + shift;
    std::memcpy(at, model.data(), model.size());
    ::testing::internal::CaptureStdout();
    const Status status = verify_model_buffer(at, model.size());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, shift == 0 ? Status::SUCCESS : Status::INVALID_ARGS) << shift;
  }
}

}  // namespace
}  // namespace qvd
