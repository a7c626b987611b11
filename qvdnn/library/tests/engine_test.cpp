/*
 * Serializes small nets in memory, runs them through the engine's implementation and compares the
 * values, shapes and statuses that come back. The usual path is the same throughout: an engine is
 * made with the test operators, init takes the model's bytes with the names of its inputs and
 * outputs, and run reads the client's tensors from one map and fills those of another. init has to
 * succeed before run, and the model's vector is declared ahead of the engine so that it outlives
 * it. Checks that end the process, or that need settings in place from its start, run as death
 * tests in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

#include "qvdnn/library/engine_impl.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

// The registry is filled before it is moved, because the engine owns it from then on. MatMul is
// registered to create a ScaleOp, so a net can hold an operator of that type name without a matrix
// product being computed; the metadata test needs the name and the arguments, not the result.
std::unique_ptr<Engine::Impl> make_engine(int threads = 1) {
  auto registry = std::make_unique<OpRegistry>();
  testing::register_test_ops(registry.get());
  registry->register_op("MatMul", CPU, DT_FLOAT, make_op_creator<testing::ScaleOp>());
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(threads, CPU_BIND_FAST_FIRST);
  return std::make_unique<Engine::Impl>(config, std::move(registry));
}

// Copies the values into an array that the returned pointer owns. The array deleter is needed
// because a shared_ptr<float> made from a plain pointer would call delete, not delete[]. An empty
// vector still gets one element, so the pointer refers to a real float.
std::shared_ptr<float> floats(std::vector<float> v) {
  float* p = new float[v.empty() ? 1 : v.size()];
  std::copy(v.begin(), v.end(), p);
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

// Each value equals its own index, so after a change of layout a value tells which input position
// it came from. The counts used here are small enough for a float to hold every index exactly.
std::vector<float> iota(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.f);
  return v;
}

// The count comes from the caller and is not checked against the tensor's shape, so n must not
// exceed the floats its buffer holds.
std::vector<float> values(const EngineTensor& t, size_t n) {
  return std::vector<float>(t.data().get(), t.data().get() + n);
}

// x (NHWC in the model) -> Scale(order AUTO) -> y, optionally times a factor.
std::vector<uint8_t> image_model(std::vector<int64_t> nhwc, DataOrder input_format, float factor = 1.f) {
  testing::NetBuilder net;
  net.input("x", nhwc, input_format);
  // The output keeps the NHWC dimensions although its layout is given as NCHW. For {1, 4, 5, 3} a
  // run makes planes of {1, 3, 4, 5}: other dimensions, but the same 60 elements.
  std::vector<int64_t> out = nhwc;
  net.op("Scale", "s").input("x").output("y", out).arg("order", static_cast<int>(AUTO)).arg("factor", factor);
  net.output("y", out, NCHW);
  return net.build();
}

// The factors multiply to 2 * 3 * 0.5 = 3, so 1, 2, 3, 4 must come out as 3, 6, 9, 12. A skipped
// or repeated operator would change that product.
TEST(EngineTest, ChainOfScalesRunsEndToEnd) {
  testing::NetBuilder net;
  net.input("x", {1, 4}, NONE);
  net.op("Scale", "s1").input("x").output("a", {1, 4}).arg("factor", 2.f);
  net.op("Scale", "s2").input("a").output("b", {1, 4}).arg("factor", 3.f);
  net.op("Scale", "s3").input("b").output("y", {1, 4}).arg("factor", 0.5f);
  net.output("y", {1, 4});
  std::vector<uint8_t> model = net.build();

  auto engine = make_engine(3);
  // The input is named twice on purpose: a repeated name must not make init fail.
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x", "x"}, {"y"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  // The second run uses the same engine and the same maps, so it fails if the first one leaves
  // scaled values behind in a tensor that is read again.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    EXPECT_EQ(values(outputs.at("y"), 4), (std::vector<float>{3, 6, 9, 12}));
    EXPECT_EQ(outputs.at("y").shape(), (std::vector<int64_t>{1, 4}));
  }
}

// Models of other makers: operators written for another device run on this engine's (the adapter
// places them), and an output declared without dimensions is bounded by the client's buffer only.
TEST(EngineTest, ForeignDevicesAndUndeclaredOutputShapesRun) {
  // Each case departs from an ordinary model in one respect only: the first in the operator's
  // device, the second in the output's declared dimensions.
  struct Case {
    const char* what;
    int32_t device;
    std::vector<int64_t> declared;
  } cases[] = {{"written for the GPU", GPU, {1, 4}}, {"no output dimensions", CPU, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::NetBuilder net;
    net.input("x", {1, 4}, NONE);
    // The device is written into the finished operator record, while make_engine always configures
    // a CPU engine, so the two disagree when init reads the model.
    net.op("Scale", "s").input("x").output("y", {1, 4}).arg("factor", 2.f).def()->device_type = c.device;
    net.output("y", c.declared);
    std::vector<uint8_t> model = net.build();
    auto engine = make_engine();
    const Status made = engine->init(model.data(), model.size(), {"x"}, {"y"});
    EXPECT_EQ(made, Status::SUCCESS);
    // A failed init leaves nothing to run, so this case ends here. With an ASSERT the whole test
    // would end and the other case would go untried.
    if (made != Status::SUCCESS) continue;
    std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
    std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
    EXPECT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    EXPECT_EQ(values(outputs.at("y"), 4), (std::vector<float>{2, 4, 6, 8}));
  }
}

// In the client's image the value at row h, column w, channel c is (h * 5 + w) * 3 + c; in planes
// its index is c * 20 + h * 5 + w. Index 1 is therefore column 1 of channel 0, value 3, and index
// 20 is the first pixel of channel 1, value 1.
TEST(EngineTest, ClientNhwcImageBecomesPlanesAndComesBack) {
  std::vector<uint8_t> model = image_model({1, 4, 5, 3}, NHWC);
  auto engine = make_engine(3);
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  const std::vector<float> in = iota(60);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 4, 5, 3}, floats(in), NHWC)}};
  std::map<std::string, EngineTensor> planar{{"y", EngineTensor({1, 3, 4, 5}, floats(std::vector<float>(60)), NCHW)}};
  ASSERT_EQ(engine->run(inputs, &planar, nullptr), Status::SUCCESS);
  // The engine's own tensor is looked at as well as the output, since a right output alone would
  // not show in which layout the operators worked.
  const Tensor* x = engine->workspace()->get_tensor("x");
  EXPECT_EQ(x->shape(), (std::vector<index_t>{1, 3, 4, 5}));
  EXPECT_EQ(x->data_format(), NCHW);
  std::vector<float> y = values(planar.at("y"), 60);
  EXPECT_EQ(y[0], 0.f);
  EXPECT_EQ(y[1], 3.f);   // channel 0, next pixel
  EXPECT_EQ(y[20], 1.f);  // channel 1 plane
  EXPECT_EQ(planar.at("y").shape(), (std::vector<int64_t>{1, 3, 4, 5}));

  // The way back: with a factor of 1, changing to planes and then to interleaved pixels must
  // return the input exactly. The engine is the one that has just given planes, so the output
  // layout has to follow the client's tensor in each run.
  std::map<std::string, EngineTensor> interleaved{{"y", EngineTensor({1, 4, 5, 3}, floats(std::vector<float>(60)), NHWC)}};
  ASSERT_EQ(engine->run(inputs, &interleaved, nullptr), Status::SUCCESS);
  EXPECT_EQ(values(interleaved.at("y"), 60), in);
  EXPECT_EQ(interleaved.at("y").shape(), (std::vector<int64_t>{1, 4, 5, 3}));
}

// The model declares {1, 2, 2, 3} but the client brings {1, 3, 2, 2}, and the engine's tensor
// takes the client's shape both times. Only the recorded layout differs: NCHW where the model
// names an image layout, NONE where it names none. The values stay in order either way, because
// planes need no reordering and the output asks for no layout.
TEST(EngineTest, NchwInputIsCopiedAndNoneFormatTakesDataAsIs) {
  for (DataOrder model_format : {NHWC, NONE}) {
    std::vector<uint8_t> model = image_model({1, 2, 2, 3}, model_format);
    auto engine = make_engine();
    ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    const std::vector<float> in = iota(12);
    std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 3, 2, 2}, floats(in), NCHW)}};
    std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 3, 2, 2}, floats(std::vector<float>(12)), NONE)}};
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    EXPECT_EQ(values(outputs.at("y"), 12), in);
    EXPECT_EQ(engine->workspace()->get_tensor("x")->data_format(), model_format == NONE ? NONE : NCHW);
    EXPECT_EQ(engine->workspace()->get_tensor("x")->shape(), (std::vector<index_t>{1, 3, 2, 2}));
  }
}

// Each run takes the layout its client tensor names, whatever the runs
// before it took: a run with a tensor that names none must not keep later
// images from becoming planes.
TEST(EngineTest, EachRunTakesItsOwnClientLayout) {
  // The factor of 2 tells a computed result from an input that was merely copied through.
  const std::vector<uint8_t> model = image_model({1, 4, 4, 3}, NHWC, 2.f);
  struct Call {
    std::vector<int64_t> shape;
    DataOrder order;
  };
  // Every call carries 48 values, so one output buffer size serves them all. The order matters:
  // NHWC images come both before and after tensors without a layout, one of those flat and one
  // with four dimensions.
  const Call calls[] = {{{1, 4, 4, 3}, NHWC}, {{1, 48}, NONE}, {{1, 4, 4, 3}, NHWC},
                        {{1, 3, 4, 4}, NCHW}, {{1, 4, 4, 3}, NONE}, {{1, 4, 4, 3}, NHWC}};
  // Runs one call with buffers of its own. A failed run gives an empty vector and leaves the shape
  // unset, which the caller has to tell apart from a result of 48 values.
  auto run = [](Engine::Impl* engine, const Call& c, std::vector<int64_t>* shape) {
    std::map<std::string, EngineTensor> inputs{{"x", EngineTensor(c.shape, floats(iota(48)), c.order)}};
    std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 3, 4, 4}, floats(std::vector<float>(48)), NCHW)}};
    if (engine->run(inputs, &outputs, nullptr) != Status::SUCCESS) return std::vector<float>{};
    *shape = outputs.at("y").shape();
    return values(outputs.at("y"), 48);
  };
  auto engine = make_engine(2);
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    // A new engine that sees only call i gives the answer without any history. The shared engine
    // has already taken calls 0 to i - 1, so a difference between the two comes from state kept
    // across runs.
    auto fresh = make_engine(2);
    ASSERT_EQ(fresh->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    std::vector<int64_t> got_shape, want_shape;
    const std::vector<float> want = run(fresh.get(), calls[i], &want_shape);
    // Needed before the comparison: if both engines failed, two empty vectors would be equal and
    // the check below would pass.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(run(engine.get(), calls[i], &got_shape), want);
    EXPECT_EQ(got_shape, want_shape);
  }
  // An image after the unlaid-out runs still comes back as planes.
  std::vector<int64_t> shape;
  const std::vector<float> y = run(engine.get(), calls[5], &shape);
  EXPECT_EQ(shape, (std::vector<int64_t>{1, 3, 4, 4}));
  ASSERT_EQ(y.size(), 48u);
  EXPECT_EQ(y[1], 6.f);    // channel 0, next pixel: input 3, doubled
  EXPECT_EQ(y[16], 2.f);   // channel 1 plane: input 1, doubled
}

// Two planes of 16 go in and interleaved pixels come out, so pixel i must fill places 2 * i and 2
// * i + 1 with 0 and 1. When the client's shape has three dimensions there is no NHWC image to
// build, and the planes are copied as they are.
TEST(EngineTest, TwoChannelMapsInterleaveUnlessTheClientShapeIsNot4D) {
  std::vector<uint8_t> model = image_model({1, 4, 4, 2}, NHWC);
  auto engine = make_engine(3);
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::vector<float> planes(32);
  for (int i = 0; i < 16; ++i) {
    planes[i] = 0.f;        // channel 0
    planes[16 + i] = 1.f;   // channel 1
  }
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 2, 4, 4}, floats(planes), NCHW)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 4, 4, 2}, floats(std::vector<float>(32)), NHWC)}};
  ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
  std::vector<float> y = values(outputs.at("y"), 32);
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(y[2 * i], 0.f);
    ASSERT_EQ(y[2 * i + 1], 1.f);
  }
  EXPECT_EQ(outputs.at("y").shape(), (std::vector<int64_t>{1, 4, 4, 2}));

  // {1, 16, 2} has room for the same 32 values and still names NHWC, so the number of dimensions
  // is all that differs from the run above. The shape is overwritten with that of the planes
  // actually delivered.
  std::map<std::string, EngineTensor> flat{{"y", EngineTensor({1, 16, 2}, floats(std::vector<float>(32)), NHWC)}};
  ASSERT_EQ(engine->run(inputs, &flat, nullptr), Status::SUCCESS);
  EXPECT_EQ(values(flat.at("y"), 32), planes);
  EXPECT_EQ(flat.at("y").shape(), (std::vector<int64_t>{1, 2, 4, 4}));
}

// A damaged model whose operators make more than its outputs declare gets a
// status, also when it declares an empty output and the client sized its
// buffer by that (the client's buffer check would end the process).
TEST(EngineTest, OutputsLargerThanDeclaredAreRefused) {
  const std::vector<int64_t> made = {1, 2, 2, 3};
  // The operator makes 12 elements each time. {1, 3, 2, 1} declares 6 and is refused; {1, -1, 2,
  // 2} leaves the count open and passes. In {1, -1, 0, 2} the zero settles the count at 0 whatever
  // the unknown dimension is, so that row is refused too.
  struct Case {
    std::vector<int64_t> declared;
    Status::Code expected;
  } cases[] = {
      {{1, 3, 2, 2}, Status::SUCCESS},
      {{1, -1, 2, 2}, Status::SUCCESS},  // unknown: no bound
      {{1, 3, 2, 1}, Status::INVALID_ARGS},
      {{1, 0, 2, 2}, Status::INVALID_ARGS},
      {{1, -1, 0, 2}, Status::INVALID_ARGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.declared));
    testing::NetBuilder net;
    net.input("x", made, NHWC);
    net.op("Scale", "s").input("x").output("y", made).arg("order", static_cast<int>(AUTO)).arg("factor", 1.f);
    net.output("y", c.declared, NCHW);
    std::vector<uint8_t> model = net.build();
    auto engine = make_engine();
    ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    std::map<std::string, EngineTensor> inputs{{"x", EngineTensor(made, floats(iota(12)), NHWC)}};
    // Sized by the declaration where it is known, as a client would.
    bool known = true;
    // The product also takes in negative dimensions, so it means something only while known is
    // true, and it is used only then.
    int64_t n = 1;
    for (int64_t d : c.declared) {
      known = known && d >= 0;
      n *= d;
    }
    // With an unknown dimension the client offers a flat buffer of 12, enough for all that is
    // made. A refusal of {1, -1, 0, 2} must then come from the declaration and not from a small
    // buffer.
    const std::vector<int64_t> shape = known ? c.declared : std::vector<int64_t>{12};
    std::map<std::string, EngineTensor> outputs{
        {"y", EngineTensor(shape, floats(std::vector<float>(known ? std::max<size_t>(1, static_cast<size_t>(n)) : 12)),
                           NONE)}};
    EXPECT_EQ(engine->run(inputs, &outputs, nullptr).code(), c.expected);
  }
}

// A buffer too small for the result, or a layout it cannot be given in,
// fails the run and is left as it was: a model that declares an unknown
// output size may make more than the client sized for, copied as it is or
// changed into the client's layout.
TEST(EngineTest, OutputBufferMustHoldTheResult) {
  // One engine serves all the cases in turn, so the interleaved case that succeeds also shows that
  // the refusal before it did no lasting harm.
  std::vector<uint8_t> model = image_model({1, 2, 2, 3}, NHWC);
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 2, 2, 3}, floats(iota(12)), NHWC)}};
  // The buffer field is the number of floats allocated and equals the product of the shape. The
  // result has 12, so 11 is one short for a plain copy and 8 is short for the change into NHWC.
  // The OIHW row has room for all 12, which leaves the layout as the only ground for refusal.
  struct Case {
    std::vector<int64_t> shape;
    DataOrder order;
    size_t buffer;
    Status::Code expected;
  } cases[] = {
      {{12}, NONE, 12, Status::SUCCESS},
      {{11}, NONE, 11, Status::INVALID_ARGS},
      {{1, 2, 2, 3}, NHWC, 12, Status::SUCCESS},
      {{1, 2, 2, 2}, NHWC, 8, Status::INVALID_ARGS},
      // A layout the model's planes cannot be changed into.
      {{1, 3, 2, 2}, OIHW, 12, Status::INVALID_ARGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    // The input holds 0 to 11 and the factor is 1, so -1 can never be a result. Any element
    // written before the run was refused would show.
    std::map<std::string, EngineTensor> outputs{{"y", EngineTensor(c.shape, floats(std::vector<float>(c.buffer, -1.f)), c.order)}};
    EXPECT_EQ(engine->run(inputs, &outputs, nullptr).code(), c.expected);
    if (c.expected != Status::SUCCESS) {
      EXPECT_EQ(outputs.at("y").shape(), c.shape);
      EXPECT_EQ(values(outputs.at("y"), c.buffer), std::vector<float>(c.buffer, -1.f));
    }
  }
}

// A missing output map or a name the model does not have ends the process, unlike the failures
// that come back as a status. Each call dies in a child process, so the engine here can be used
// for the next one. The square brackets are escaped because the expected message is a regular
// expression.
TEST(EngineDeathTest, OutputsMustBeTheModels) {
  std::vector<uint8_t> model = image_model({1, 2, 2, 3}, NHWC);
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 2, 2, 3}, floats(iota(12)), NHWC)}};
  EXPECT_DEATH(engine->run(inputs, nullptr, nullptr), "'outputs' Must not be NULL");
  std::map<std::string, EngineTensor> unknown{{"nope", EngineTensor({12}, floats(std::vector<float>(12)), NONE)}};
  EXPECT_DEATH(engine->run(inputs, &unknown, nullptr), "'nope' does not belong to model's outputs: \\[y\\]");
}

TEST(EngineTest, RunFailuresAreStatusesAndTheEngineStaysUsable) {
  testing::NetBuilder net;
  net.input("x", {2});
  net.op("Scale", "ok").input("x").output("a", {2});
  net.op("Fail", "bad").input("a").output("y", {2});
  net.output("y", {2});
  net.output("a", {2});
  std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y", "a"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({2}, floats({1, 2}), NONE)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({2}, floats({0, 0}), NONE)}};
  RunMetadata meta;
  EXPECT_EQ(engine->run(inputs, &outputs, &meta), Status::RUNTIME_ERROR);
  // The net stops at the operator that fails, so the metadata holds one profile although the net
  // has two operators.
  EXPECT_EQ(meta.op_profiles.size(), 1u);
  // This tensor has no buffer, which alone would give INVALID_ARGS. The operators run first, so
  // their failure is what the status reports.
  std::map<std::string, EngineTensor> no_data{{"a", EngineTensor()}};
  EXPECT_EQ(engine->run(inputs, &no_data, nullptr), Status::RUNTIME_ERROR);
}

// Every operator succeeds here, so the missing buffer itself decides the status. The same engine
// must then accept a proper buffer.
TEST(EngineTest, OutputWithoutDataIsInvalid) {
  std::vector<uint8_t> model = image_model({1, 1, 1, 2}, NONE);
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({2}, floats({1, 2}), NONE)}};
  std::map<std::string, EngineTensor> no_data{{"y", EngineTensor()}};
  EXPECT_EQ(engine->run(inputs, &no_data, nullptr), Status::INVALID_ARGS);
  std::map<std::string, EngineTensor> ok{{"y", EngineTensor({2}, floats({0, 0}), NONE)}};
  EXPECT_EQ(engine->run(inputs, &ok, nullptr), Status::SUCCESS);
}

TEST(EngineTest, RunMetadataProfilesEveryOperator) {
  testing::NetBuilder net;
  net.input("x", {2, 3, 4});
  net.op("Scale", "s").input("x").output("a", {2, 3, 4});
  // The input is {2, 3, 4}; with transpose_a its last two dimensions change places, which is where
  // the {2, 4, 3} expected of the profile comes from.
  net.op("MatMul", "m").input("a").output("b", {2, 3, 4}).arg("transpose_a", true);
  net.op("Scale", "t").input("b").output("y", {2, 3, 4});
  net.output("y", {2, 3, 4});
  std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({2, 3, 4}, floats(iota(24)), NONE)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({2, 3, 4}, floats(iota(24)), NONE)}};
  RunMetadata meta;
  ASSERT_EQ(engine->run(inputs, &outputs, &meta), Status::SUCCESS);
  // One profile for each operator, in the order they ran: s, m, t. The checks below go by
  // position.
  ASSERT_EQ(meta.op_profiles.size(), 3u);
  EXPECT_EQ(meta.op_profiles[0].operator_name, "s");
  EXPECT_EQ(meta.op_profiles[1].type, "MatMul");
  EXPECT_EQ(meta.op_profiles[1].conv_pool.kernels, (std::vector<int64_t>{2, 4, 3}));
  // A Scale without a padding argument reports -1, so a reader of the profile can tell that there
  // was none.
  EXPECT_EQ(meta.op_profiles[0].conv_pool.padding_type, -1);
  EXPECT_EQ(meta.op_profiles[2].output_shapes, (std::vector<std::vector<int64_t>>{{2, 3, 4}}));
}

TEST(EngineTest, TensorRangeLog) {
  testing::NetBuilder net;
  net.input("x", {3});
  net.op("Scale", "s").input("x").output("y", {3});
  // The last two numbers, 0 and 2, return as the bounds in z's log line. y carries no such range,
  // so its line shows the smallest and largest values found, -1.5 and 2.
  net.op("Scale", "q").input("y").output("z", {3}).quantize_info(1.f, 0, 0.f, 2.f);
  net.output("z", {3});
  std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"z"}), Status::SUCCESS);
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({3}, floats({-1.5f, 2.f, 0.25f}), NONE)}};
  std::map<std::string, EngineTensor> outputs{{"z", EngineTensor({3}, floats({0, 0, 0}), NONE)}};
  for (const char* off : {"0", "00", ""}) {
    // The variable changes between runs of one engine, and the last run must log where these did
    // not. The setting therefore has to be looked up again after init, not kept from the time the
    // engine was made.
    setenv("QVD_LOG_TENSOR_RANGE", off, 1);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Tensor range"), std::string::npos) << off;
  }
  setenv("QVD_LOG_TENSOR_RANGE", "1", 1);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
  const std::string log = ::testing::internal::GetCapturedStdout();
  // Unset before the log is examined: an ASSERT that fails further down returns from the test, and
  // later tests would then log their ranges too.
  unsetenv("QVD_LOG_TENSOR_RANGE");
  EXPECT_NE(log.find("] Tensor range @@y@@-1.5,2\n"), std::string::npos) << log;
  // Histogram over [0, 2): -1.5 -> bin 0, 0.25 -> bin 256, 2.0 -> bin 2047.
  const size_t at = log.find("Tensor range @@z@@0,2@@[1, 0");
  ASSERT_NE(at, std::string::npos) << log;
  // The search starts at the matched line, so brackets printed earlier in the log are not taken
  // for the start of the histogram. What remains is the text between the two brackets.
  std::string hist = log.substr(log.find('[', at) + 1);
  hist = hist.substr(0, hist.find(']'));
  std::vector<int> counts;
  // atoi stops at the comma and the next number begins two characters after it: in "1, 0, 5" pos
  // goes 0, 3, 6. With no comma left, pos moves to the end and the loop stops.
  for (size_t pos = 0; pos < hist.size();) {
    counts.push_back(std::atoi(hist.c_str() + pos));
    size_t comma = hist.find(", ", pos);
    pos = comma == std::string::npos ? hist.size() : comma + 2;
  }
  // 2048 bins over a width of 2 give 1024 bins to the unit. 0.25 * 1024 is 256; 2 * 1024 is 2048,
  // one past the last bin, so it counts in 2047, and the negative value counts in bin 0.
  ASSERT_EQ(counts.size(), 2048u);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[256], 1);
  EXPECT_EQ(counts[2047], 1);
}

// Runs in the child of a death test, where a failed EXPECT would not reach the parent. The result
// is therefore returned for the exit code, and missing lines go to stderr, which the parent prints
// when the exit code is wrong.
bool verbose_run_logs_phases() {
  testing::NetBuilder net;
  net.input("x", {2});
  net.op("Scale", "first").input("x").output("a", {2});
  net.op("Scale", "second").input("a").output("y", {2});
  net.output("y", {2});
  std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  bool ok = engine->init(model.data(), model.size(), {"x"}, {"y"}) == Status::SUCCESS;
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({2}, floats({1, 2}), NONE)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({2}, floats({0, 0}), NONE)}};
  ::testing::internal::CaptureStdout();
  ok = ok && engine->run(inputs, &outputs, nullptr) == Status::SUCCESS;
  const std::string log = ::testing::internal::GetCapturedStdout();
  // The latency lines are matched only up to the number, which differs from run to run. Each
  // search starts at the top of the log, so the order of the lines is not checked.
  for (const char* line : {"] Running net started\n", "] Running operator first<1, Scale, 1> started\n",
                           "] Running operator second<1, Scale, 1> latency: ", "] Running net latency: "}) {
    if (log.find(line) == std::string::npos) {
      fprintf(stderr, "missing %s in %s", line, log.c_str());
      ok = false;
    }
  }
  return ok;
}

// Verbose levels are read once per process, so this runs in a fresh one.
TEST(EngineVerboseTest, RunLogsItsPhases) {
  // In this style the child starts the test program again instead of going on from a fork, so it
  // reads its settings anew. The variable has to be set before EXPECT_EXIT for the child to see
  // it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QVD_CPP_MIN_VLOG_LEVEL", "1", 1);
  EXPECT_EXIT(std::exit(verbose_run_logs_phases() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  unsetenv("QVD_CPP_MIN_VLOG_LEVEL");
}

// True only for the one status expected: an engine that is made after all, or that fails for
// another reason, gives false and so exit code 1.
bool creation_reports_out_of_memory() {
  testing::NetBuilder net;
  net.input("x", {4});
  net.op("Scale", "s").input("x").output("y", {4});
  net.output("y", {4});
  std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  return engine->init(model.data(), model.size(), {"x"}, {"y"}) == Status::OUT_OF_RESOURCES;
}

// Every allocation fails: the planned blocks cannot be had and creation says
// so instead of aborting.
TEST(EngineOutOfMemoryTest, CreationReportsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QVD_RUNTIME_FAILURE_RATIO", "2", 1);
  EXPECT_EXIT(std::exit(creation_reports_out_of_memory() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  // Only the child was to run with failing allocations; the parent goes on to other tests and must
  // not pass the setting on to their children.
  unsetenv("QVD_RUNTIME_FAILURE_RATIO");
}

// A run whose larger input cannot be had fails; the next run, with the input the engine was made
// for, must not take the block that was never had for one big enough.
int run_after_a_failed_growth() {
  // The return value becomes the exit code and names the step that went wrong: 1 for init, 2 for a
  // large run that did not report the shortage, 3 for a small run that failed, 4 for wrong values.
  testing::NetBuilder net;
  net.input("x", {1, 4}, NONE);
  net.op("Scale", "s").input("x").output("y", {1, 4}).arg("factor", 2.f);
  net.output("y", {1, 4});
  std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  if (engine->init(model.data(), model.size(), {"x"}, {"y"}) != Status::SUCCESS) return 1;
  // 4096 floats take 16384 bytes, above the limit of 4096 bytes that the test sets, while the 4
  // floats of the small input take 16. The output buffer has room for 4 values only, which is
  // enough because the large run must fail before it has a result to deliver.
  std::map<std::string, EngineTensor> big{{"x", EngineTensor({1, 4096}, floats(iota(4096)), NONE)}};
  std::map<std::string, EngineTensor> outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  if (engine->run(big, &outputs, nullptr) != Status::OUT_OF_RESOURCES) return 2;
  std::map<std::string, EngineTensor> small{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
  if (engine->run(small, &outputs, nullptr) != Status::SUCCESS) return 3;
  return values(outputs.at("y"), 4) == std::vector<float>{2, 4, 6, 8} ? 0 : 4;
}

TEST(EngineOutOfMemoryTest, TheEngineStaysUsableAfterAFailedGrowth) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QVD_MAX_BUFFER_BYTES", "4096", 1);
  EXPECT_EXIT(std::exit(run_after_a_failed_growth()), ::testing::ExitedWithCode(0), "");
  unsetenv("QVD_MAX_BUFFER_BYTES");
}

TEST(EngineTensorTest, BufferSizeAndChecks) {
  // 1 * 3 * 512 * 512 = 786432. An empty shape is a product of no factors, so the next check
  // expects 1 and not 0.
  EXPECT_EQ(EngineTensor({1, 3, 512, 512}, floats({0}), NCHW).inner()->buffer_size, 786432);
  EXPECT_EQ(EngineTensor({}, floats({0}), NONE).inner()->buffer_size, 1);
  EngineTensor a({2, 2}, floats({1, 2, 3, 4}), NHWC);
  EngineTensor b;
  b = a;
  // Assignment shares the client's buffer instead of copying the floats, so both tensors see
  // whatever is written to it.
  EXPECT_EQ(b.data(), a.data());
  EXPECT_EQ(b.inner()->buffer_size, 4);
  // The cast makes a value that is none of the four layouts the constructor accepts.
  EXPECT_DEATH(EngineTensor({1}, floats({0}), static_cast<DataOrder>(3)),
               "Check failed: order == DataOrder::NONE \\|\\| order == DataOrder::NHWC \\|\\| order == "
               "DataOrder::NCHW \\|\\| order == DataOrder::OIHW Only support NONE, NHWC, NCHW and OIHW formats of input.");
  EXPECT_DEATH(EngineTensor({1}, nullptr, NONE), "'data.get\\(\\)' Must not be NULL");
  EngineConfig config(CPU);
  // The values before any thread policy is set; the setter then has to store both of its
  // arguments, not just the count.
  EXPECT_EQ(config.num_threads(), -1);
  EXPECT_EQ(config.cpu_affinity_policy(), 0);
  EXPECT_EQ(config.set_cpu_thread_policy(4, 3), Status::SUCCESS);
  EXPECT_EQ(config.num_threads(), 4);
  EXPECT_EQ(config.cpu_affinity_policy(), 3);
  EXPECT_DEATH(Engine(EngineConfig(GPU)), "'device_' Must not be NULL");
}

}  // namespace
}  // namespace qvd
