// Damaged arguments in a model end in a status when the engine is created,
// never in a fatal check of an operator's constructor or run.
#include <gtest/gtest.h>

#include <functional>

#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

using testing::OpBuilder;

// The parentheses after new float[n] set the values to zero; without them the buffer would be
// uninitialised.
std::shared_ptr<float> zeros(size_t n) {
  return std::shared_ptr<float>(new float[n](), std::default_delete<float[]>());
}

// x [1, 2, 8, 8] -> one operator -> y, with the weights a layer reads.
std::vector<uint8_t> one_op(const std::string& type, const std::function<void(OpBuilder&)>& args,
                            std::vector<std::string> inputs = {"x"}) {
  testing::NetBuilder net;
  net.input("x", {1, 2, 8, 8}, NCHW);
  // 2 * 2 * 3 * 3 = 36 values. Both weights are in every model, but an operator reads them only if
  // `inputs` names them.
  net.weight("w", {2, 2, 3, 3}, std::vector<float>(36, 0.5f));
  net.weight("b", {2}, {0.f, 1.f});
  OpBuilder op = net.op(type, "op");
  for (const std::string& in : inputs) op.input(in);
  op.output("y", {1, 2, 8, 8});
  // Runs after the inputs and the output are set, so a case adds only its arguments.
  args(op);
  net.output("y", {1, 2, 8, 8}, NCHW);
  return net.build();
}

// A model is built in full when the table is initialised; `what` names the case in the trace of a
// failure.
struct BadArgs {
  const char* what;
  std::vector<uint8_t> model;
};

TEST(OperatorArgs, DamagedArgumentsFailTheCreationWithAStatus) {
  // Gives the layer its filter and bias, so that what `more` adds is the damage. Capturing `more`
  // by reference is enough because one_op calls the inner function before it returns.
  auto conv = [](const std::function<void(OpBuilder&)>& more) {
    return one_op("Conv2D", [&](OpBuilder& op) {
      op.arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1);
      more(op);
    }, {"x", "w", "b"});
  };
  const BadArgs cases[] = {
      {"unknown activation", conv([](OpBuilder& op) { op.arg("activation", "SWISH"); })},
      {"PRELU fused into a layer", conv([](OpBuilder& op) { op.arg("activation", "PRELU"); })},
      {"one stride", one_op("Conv2D", [](OpBuilder& op) { op.arg("strides", std::vector<int64_t>{1}); },
                            {"x", "w", "b"})},
      {"zero stride", conv([](OpBuilder& op) { op.arg("strides", std::vector<int64_t>{0, 1}); })},
      {"64-bit stride", conv([](OpBuilder& op) { op.arg("strides", std::vector<int64_t>{int64_t{1} << 40, 1}); })},
      {"dilated and strided", conv([](OpBuilder& op) {
         // Strides of 2 x 2 together with a dilation of 2 on the first side: it is the combination
         // that is refused.
         op.arg("strides", std::vector<int64_t>{2, 2}).arg("dilations", std::vector<int64_t>{2, 1});
       })},
      {"unknown padding rule", conv([](OpBuilder& op) { op.arg("padding", 7); })},
      {"depthwise with a huge dilation", one_op("DepthwiseConv2d", [](OpBuilder& op) {
         // A filter side of 3 spans (3 - 1) * 2^30 + 1 = 2^31 + 1 rows at this dilation, which no
         // longer fits in an int32_t.
         op.arg("strides", std::vector<int64_t>{1, 1}).arg("dilations", std::vector<int64_t>{1 << 30, 1});
       }, {"x", "w"})},
      {"pooling without kernels", one_op("Pooling", [](OpBuilder& op) { op.arg("strides", std::vector<int64_t>{1, 1}); })},
      {"pooling type 3", one_op("Pooling", [](OpBuilder& op) {
         // Strides and kernels are given, which leaves the pooling type as the reason for the
         // refusal.
         op.arg("strides", std::vector<int64_t>{1, 1}).arg("kernels", std::vector<int64_t>{2, 2}).arg("pooling_type", 3);
       })},
      {"eltwise type 99", one_op("Eltwise", [](OpBuilder& op) { op.arg("type", 99); })},
      {"eltwise without a type", one_op("Eltwise", [](OpBuilder&) {})},
      {"eltwise of three inputs", one_op("Eltwise", [](OpBuilder& op) { op.arg("type", 0); }, {"x", "x", "x"})},
      {"PRELU without slopes", one_op("Activation", [](OpBuilder& op) { op.arg("activation", "PRELU"); })},
      {"resize without a size", one_op("ResizeBilinear", [](OpBuilder&) {})},
      {"resize to nothing", one_op("ResizeBilinear", [](OpBuilder& op) { op.arg("size", std::vector<int64_t>{0, 4}); })},
      // 8 x 8 declared: a size of millions of columns would be computed before
      // the output is refused as larger than declared
      {"resize wider than declared", one_op("ResizeBilinear", [](OpBuilder& op) {
         op.arg("size", std::vector<int64_t>{8, 1 << 22});
       })},
      {"bicubic resize taller than declared", one_op("ResizeBicubic", [](OpBuilder& op) {
         // One row more than the 8 declared is already refused: the declared shape is the exact
         // limit, not a rough cap on the work.
         op.arg("size", std::vector<int64_t>{9, 8});
       })},
      // Layers read their filter whatever their arguments.
      {"convolution without its filter", one_op("Conv2D", [](OpBuilder& op) { op.arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1); }, {"x"})},
      {"depthwise without its filter", one_op("DepthwiseConv2d", [](OpBuilder& op) {
         op.arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1);
       }, {"x"})},
      {"deconvolution without its filter", one_op("Deconv2D", [](OpBuilder& op) {
         op.arg("strides", std::vector<int64_t>{2, 2}).arg("padding", 1);
       }, {"x"})},
      {"fully connected without weights", one_op("FullyConnected", [](OpBuilder&) {}, {"x"})},
      // Each of these reads its first input (its second, BiasAdd) whatever its arguments.
      {"pooling without an input", one_op("Pooling", [](OpBuilder& op) {
         // The empty list replaces the default {"x"}. The net still declares x, but the operator
         // doesn't read it.
         op.arg("kernels", std::vector<int64_t>{2, 2}).arg("strides", std::vector<int64_t>{1, 1}).arg("pooling_type", 1);
       }, {})},
      {"activation without an input", one_op("Activation", [](OpBuilder& op) { op.arg("activation", "RELU"); }, {})},
      {"resize without an input", one_op("ResizeBilinear", [](OpBuilder& op) { op.arg("size", std::vector<int64_t>{8, 8}); }, {})},
      {"AddN without an input", one_op("AddN", [](OpBuilder&) {}, {})},
      {"Concat without an input", one_op("Concat", [](OpBuilder& op) { op.arg("axis", 1); }, {})},
      {"Softmax without an input", one_op("Softmax", [](OpBuilder&) {}, {})},
      {"BiasAdd without its bias", one_op("BiasAdd", [](OpBuilder&) {}, {"x"})},
      // The uint8 kernels stop on a dilation.
      {"uint8 convolution dilated", conv([](OpBuilder& op) {
         op.arg("T", int{DT_UINT8}).arg("dilations", std::vector<int64_t>{2, 2});
       })},
      {"uint8 pooling dilated", one_op("Pooling", [](OpBuilder& op) {
         // Only the second side is dilated, so a check of the first side alone would let this
         // model through.
         op.arg("T", int{DT_UINT8}).arg("kernels", std::vector<int64_t>{2, 2}).arg("strides", std::vector<int64_t>{1, 1});
         op.arg("dilations", std::vector<int64_t>{1, 2}).arg("pooling_type", 1);
       })},
      // Pad stops without eight paddings, and on a type it does not know.
      {"pad without paddings", one_op("Pad", [](OpBuilder&) {})},
      {"pad of six paddings", one_op("Pad", [](OpBuilder& op) { op.arg("paddings", std::vector<int64_t>(6, 0)); })},
      {"pad of a negative padding", one_op("Pad", [](OpBuilder& op) {
         // The count of eight is right here, so the sign of the seventh value has to be looked at.
         op.arg("paddings", std::vector<int64_t>{0, 0, 0, 0, 0, 0, -1, 0});
       })},
      {"pad type 3", one_op("Pad", [](OpBuilder& op) {
         // Eight zeros are valid paddings, which leaves the pad type to be refused.
         op.arg("paddings", std::vector<int64_t>(8, 0)).arg("pad_type", 3);
       })},
  };
  for (const BadArgs& c : cases) {
    SCOPED_TRACE(c.what);
    Status status;
    auto engine = create_engine_from_buffer(c.model.data(), c.model.size(), {"x"}, {"y"}, EngineConfig(CPU), &status);
    // An expectation instead of an assertion lets the loop go on, so one run reports every failing
    // case.
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(status.code(), Status::INVALID_ARGS);
  }
}

// Every operator writes its first output: one that has none beside one that
// makes the net's output is refused, whatever its type.
TEST(OperatorArgs, AnOperatorWithoutOutputsFailsTheCreation) {
  for (const char* type : {"Activation", "AddN", "Pooling", "Softmax"}) {
    SCOPED_TRACE(type);
    testing::NetBuilder net;
    net.input("x", {1, 2, 8, 8}, NCHW);
    // Makes the net's output y, so the net is complete without the second operator and can't be
    // refused for a missing result.
    net.op("Activation", "kept").input("x").output("y", {1, 2, 8, 8}).arg("activation", "RELU");
    OpBuilder dangling = net.op(type, "dangling");
    // All four types get the same arguments: `activation` is there for Activation, and the
    // kernels, strides and pooling type for Pooling. A missing argument is then no reason to
    // refuse them.
    dangling.input("x").arg("activation", "RELU").arg("kernels", std::vector<int64_t>{2, 2});
    dangling.arg("strides", std::vector<int64_t>{1, 1}).arg("pooling_type", 1);
    net.output("y", {1, 2, 8, 8}, NCHW);
    const std::vector<uint8_t> model = net.build();
    Status status;
    auto engine = create_engine_from_buffer(model.data(), model.size(), {"x"}, {"y"}, EngineConfig(CPU), &status);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(status.code(), Status::INVALID_ARGS);
    // Damaged arguments give INVALID_ARGS too, so the text is needed to pin the reason, for
    // example "op dangling (AddN) has no output".
    EXPECT_NE(status.information().find("op dangling (" + std::string(type) + ") has no output"), std::string::npos)
        << status.information();
  }
}

// The size a resize declares, in the model's data order or the engine's.
TEST(OperatorArgs, ResizeToTheDeclaredSizeIsCreated) {
  for (const char* type : {"ResizeBilinear", "ResizeBicubic"}) {
    // 8 x 8 is the output shape one_op declares. This is the accepted side of the limit that the 9
    // x 8 case above exceeds, and it guards against a check that refuses every resize.
    const std::vector<uint8_t> model = one_op(type, [](OpBuilder& op) { op.arg("size", std::vector<int64_t>{8, 8}); });
    Status status;
    auto engine = create_engine_from_buffer(model.data(), model.size(), {"x"}, {"y"}, EngineConfig(CPU), &status);
    EXPECT_NE(engine, nullptr) << type << ": " << status.information();
  }
}

// A window far larger than its input would run for minutes: the run is
// refused instead; the same window over a small output runs.
TEST(OperatorArgs, PoolingWorkIsBoundedByItsSizes) {
  // Input and output are 512 x 512 in both rounds; only the window differs. With 512 * 512 = 2^18
  // outputs, the 8 x 8 window costs at most 2^18 * 64 = 2^24 reads. The large one covers the whole
  // input wherever it stands, and even clipped to it would cost up to 2^18 * 2^18 = 2^36.
  for (auto [kernel, ok] : {std::pair<int64_t, bool>{8, true}, {1 << 20, false}}) {
    testing::NetBuilder net;
    net.input("x", {1, 1, 512, 512}, NCHW);
    net.op("Pooling", "pool").input("x").output("y", {1, 1, 512, 512})
        .arg("strides", std::vector<int64_t>{1, 1}).arg("kernels", std::vector<int64_t>{kernel, kernel})
        .arg("padding", 1).arg("pooling_type", 2);
    net.output("y", {1, 1, 512, 512}, NCHW);
    const std::vector<uint8_t> model = net.build();
    Status status;
    auto engine = create_engine_from_buffer(model.data(), model.size(), {"x"}, {"y"}, EngineConfig(CPU), &status);
    // Creation must succeed for both windows, since the bound on the work is applied by run. This
    // has to be an assertion because the engine is dereferenced below.
    ASSERT_NE(engine, nullptr);
    // The buffers must hold as many floats as the shape says, 1 * 1 * 512 * 512. Their values
    // don't matter, as only the status is compared.
    std::map<std::string, EngineTensor> in{{"x", EngineTensor({1, 1, 512, 512}, zeros(512 * 512), NCHW)}};
    std::map<std::string, EngineTensor> out{{"y", EngineTensor({1, 1, 512, 512}, zeros(512 * 512), NCHW)}};
    EXPECT_EQ(engine->run(in, &out).code(), ok ? Status::SUCCESS : Status::INVALID_ARGS) << kernel;
  }
}

}  // namespace
}  // namespace qvd
