#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <numeric>
#include <thread>

#include "qvdnn/library/engine_impl.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/port/env.h"
#include "qvdnn/port/file_system.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

// The engine as a client drives it wrongly: calls out of order or twice,
// inputs that do not fit the model, odd configurations, several engines at
// once. Every case either gets its status or stops with its check; none may
// touch memory it does not own.

namespace qvd {
namespace {

std::unique_ptr<Engine::Impl> make_engine(int threads = 1, int policy = CPU_BIND_FAST_FIRST) {
  auto registry = std::make_unique<OpRegistry>();
  testing::register_test_ops(registry.get());
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(threads, policy);
  return std::make_unique<Engine::Impl>(config, std::move(registry));
}

std::shared_ptr<float> floats(std::vector<float> v) {
  float* p = new float[v.empty() ? 1 : v.size()];
  std::copy(v.begin(), v.end(), p);
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

std::vector<float> iota(size_t n, float from = 0.f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<float> values(const EngineTensor& t, size_t n) {
  return std::vector<float>(t.data().get(), t.data().get() + n);
}

// x -> Scale(factor) -> y, with a weight the net does not read so that the
// weight bytes are in use.
std::vector<uint8_t> scale_model(float factor, std::vector<int64_t> shape = {1, 4}) {
  testing::NetBuilder net;
  net.input("x", shape, NONE);
  net.weight("w", {2}, {5.f, 6.f});
  net.op("Scale", "s").input("x").output("y", shape).arg("factor", factor);
  net.output("y", shape);
  return net.build();
}

// x (NHWC) -> Scale -> y (NCHW): the input and output changes of layout run
// on the engine's thread pool.
std::vector<uint8_t> image_model() {
  testing::NetBuilder net;
  net.input("x", {1, 4, 4, 3}, NHWC);
  net.op("Scale", "s").input("x").output("y", {1, 4, 4, 3}).arg("order", static_cast<int>(AUTO)).arg("factor", 2.f);
  net.output("y", {1, 4, 4, 3}, NCHW);
  return net.build();
}

using Tensors = std::map<std::string, EngineTensor>;

TEST(EngineMisuseDeathTest, RunBeforeInitStops) {
  auto engine = make_engine();
  Tensors inputs{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
  Tensors outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  EXPECT_DEATH(engine->run(inputs, &outputs, nullptr), "the engine was not initialised");
}

// A client that drives the handle itself and goes on after a failed init
// must not run a half-built net: here every block fails, so the net is made
// but its planned outputs are not.
void run_after_failed_init(const std::vector<uint8_t>& model) {
  auto engine = make_engine();
  if (engine->init(model.data(), model.size(), {"x"}, {"y"}) != Status::OUT_OF_RESOURCES) std::exit(1);
  Tensors inputs{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
  Tensors outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  engine->run(inputs, &outputs, nullptr);
}

TEST(EngineMisuseDeathTest, RunAfterAFailedInitStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<uint8_t> model = scale_model(2.f);
  setenv("QVD_RUNTIME_FAILURE_RATIO", "2", 1);
  EXPECT_DEATH(run_after_failed_init(model), "the engine was not initialised");
  unsetenv("QVD_RUNTIME_FAILURE_RATIO");
}

TEST(EngineMisuseTest, SecondInitIsRefusedAndTheFirstModelStays) {
  const std::vector<uint8_t> doubling = scale_model(2.f);
  const std::vector<uint8_t> tripling = scale_model(3.f);
  auto engine = make_engine();
  ASSERT_EQ(engine->init(doubling.data(), doubling.size(), {"x"}, {"y"}), Status::SUCCESS);
  EXPECT_EQ(engine->init(tripling.data(), tripling.size(), {"x"}, {"y"}), Status::INVALID_ARGS);
  Tensors inputs{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
  Tensors outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
  EXPECT_EQ(values(outputs.at("y"), 4), (std::vector<float>{2, 4, 6, 8}));
}

// Inputs that do not fit fail the run with a status, leave the client's
// output as it was, and the next good run works.
TEST(EngineMisuseTest, InputsThatDoNotFitAreStatuses) {
  testing::NetBuilder net;
  net.input("x", {1, 4}, NONE);
  net.input("unused", {1, 4}, NONE);
  net.op("Scale", "s").input("x").output("y", {1, 4}).arg("factor", 2.f);
  net.output("y", {1, 4});
  const std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  struct Case {
    const char* what;
    std::string name;
    std::vector<int64_t> shape;
    size_t buffer;
    Status::Code expected;
  } cases[] = {
      {"declared but not asked for at creation", "unused", {1, 4}, 4, Status::INVALID_ARGS},
      {"shape beyond the buffer", "x", {1, 8}, 4, Status::INVALID_ARGS},
      {"negative dimension", "x", {-1, 4}, 4, Status::INVALID_ARGS},
      {"both dimensions negative", "x", {-2, -2}, 4, Status::INVALID_ARGS},
      {"dimensions past 32 bits", "x", {int64_t{1} << 33, int64_t{1} << 33}, 4, Status::INVALID_ARGS},
      // More than the model declares: its output cannot be handed out.
      {"larger than declared", "x", {1, 8}, 8, Status::INVALID_ARGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineTensor input(c.shape, floats(iota(c.buffer, 1.f)), NONE);
    input.inner()->buffer_size = static_cast<int64_t>(c.buffer);  // what the client really holds
    Tensors inputs{{c.name, input}};
    Tensors outputs{{"y", EngineTensor({1, 4}, floats({-1, -1, -1, -1}), NONE)}};
    EXPECT_EQ(engine->run(inputs, &outputs, nullptr).code(), c.expected);
    EXPECT_EQ(values(outputs.at("y"), 4), (std::vector<float>{-1, -1, -1, -1}));
    EXPECT_EQ(outputs.at("y").shape(), (std::vector<int64_t>{1, 4}));

    Tensors good{{"x", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
    ASSERT_EQ(engine->run(good, &outputs, nullptr), Status::SUCCESS);
    EXPECT_EQ(values(outputs.at("y"), 4), (std::vector<float>{2, 4, 6, 8}));
  }
}

TEST(EngineMisuseDeathTest, AnInputTheModelDoesNotHaveStops) {
  const std::vector<uint8_t> model = scale_model(2.f);
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  Tensors inputs{{"z", EngineTensor({1, 4}, floats({1, 2, 3, 4}), NONE)}};
  Tensors outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  EXPECT_DEATH(engine->run(inputs, &outputs, nullptr), "'z' does not belong to model's inputs: \\[x\\]");
}

// An input or output name the model lacks, at creation: a null engine and
// a status, once logged, through the public entry.
TEST(EngineMisuseTest, UnknownNamesAtCreationGiveANullEngine) {
  testing::NetBuilder net;
  net.input("x", {1, 2}, NONE);
  net.output("x", {1, 2}, NONE);
  const std::vector<uint8_t> model = net.build();
  struct Case {
    std::vector<std::string> inputs, outputs;
    const char* words;
  } cases[] = {
      {{"x", "nope"}, {"x"}, "'nope' does not belong to model's inputs: [x]"},
      {{"x"}, {"nope"}, "'nope' does not belong to model's outputs [x]"},
  };
  for (const Case& c : cases) {
    Status status;
    ::testing::internal::CaptureStdout();
    auto engine = create_engine_from_buffer(model.data(), model.size(), c.inputs, c.outputs, EngineConfig(CPU), &status);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine, nullptr) << c.words;
    EXPECT_EQ(status, Status::INVALID_ARGS) << c.words;
    EXPECT_NE(log.find(c.words), std::string::npos) << log;
    const size_t first = log.find("Initial Network Failed");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Initial Network Failed", first + 1), std::string::npos) << log;
  }
}

TEST(EngineMisuseTest, NoModelBytesGiveANullEngine) {
  Status status;
  ::testing::internal::CaptureStdout();
  auto engine = create_engine_from_buffer(nullptr, 0, {"x"}, {"y"}, EngineConfig(CPU), &status);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(status, Status::INVALID_ARGS);
}

// Client shapes past 32 bits of elements saturate their buffer size, and
// such an input is refused, not read.
TEST(EngineTensorLimitsTest, HugeShapesSaturate) {
  const struct {
    std::vector<int64_t> shape;
    int64_t buffer_size;
  } cases[] = {
      {{1 << 24}, 1 << 24},
      {{65536, 65536}, INT32_MAX},
      {{46341, 46341}, INT32_MAX},
      {{int64_t{1} << 40, 1}, INT32_MAX},
      {{-65536, 65536}, INT32_MIN},
      {{-1, 4}, -4},
      {{0, int64_t{1} << 40}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EngineTensor(c.shape, floats({0}), NONE).inner()->buffer_size, c.buffer_size)
        << ::testing::PrintToString(c.shape);
  }
  const std::vector<uint8_t> model = scale_model(2.f);
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  Tensors inputs{{"x", EngineTensor({65536, 65536}, floats({1, 2, 3, 4}), NONE)}};
  Tensors outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
  EXPECT_EQ(engine->run(inputs, &outputs, nullptr), Status::INVALID_ARGS);
}

// The caller may free the model bytes once the engine is made, and the
// client's tensors are its own: they outlive the engine.
TEST(EngineLifetimeTest, ModelBytesMayGoAndClientTensorsOutliveTheEngine) {
  testing::NetBuilder net;
  net.input("x", {1, 2}, NONE);
  net.weight("w", {2}, {10.f, 20.f});
  net.op("Add", "a").inputs({"x", "w"}).output("y", {1, 2});
  net.output("y", {1, 2});
  std::vector<uint8_t> model = net.build();
  auto impl = make_engine();
  ASSERT_EQ(impl->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  std::fill(model.begin(), model.end(), 0xAB);
  model.clear();
  model.shrink_to_fit();

  Tensors inputs{{"x", EngineTensor({1, 2}, floats({1, 2}), NONE)}};
  Tensors outputs{{"y", EngineTensor({1, 2}, floats({0, 0}), NONE)}};
  ASSERT_EQ(impl->run(inputs, &outputs, nullptr), Status::SUCCESS);
  const std::shared_ptr<float> kept = outputs.at("y").data();
  impl.reset();
  EXPECT_EQ(kept.get()[0], 11.f);
  EXPECT_EQ(kept.get()[1], 22.f);
  EXPECT_EQ(outputs.at("y").shape(), (std::vector<int64_t>{1, 2}));
}

// Repeated runs give the same result; a larger input grows the input tensor
// and a smaller one after it still gets its own result.
TEST(EngineLifetimeTest, RunsRepeatAndShapesMayChange) {
  testing::NetBuilder net;
  net.input("x", {1, 4}, NONE);
  net.op("Scale", "s").input("x").output("y", {1, 4}).arg("factor", 2.f);
  net.output("y", {-1, -1});
  const std::vector<uint8_t> model = net.build();
  auto engine = make_engine();
  ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
  const std::vector<int64_t> sizes[] = {{1, 4}, {1, 4}, {1, 64}, {1, 2}, {1, 64}, {1, 4}};
  for (const auto& shape : sizes) {
    const size_t n = static_cast<size_t>(shape[1]);
    Tensors inputs{{"x", EngineTensor(shape, floats(iota(n, 1.f)), NONE)}};
    Tensors outputs{{"y", EngineTensor({1, 64}, floats(std::vector<float>(64, -1.f)), NONE)}};
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS) << n;
    EXPECT_EQ(outputs.at("y").shape(), shape);
    std::vector<float> want = iota(n, 1.f);
    for (float& v : want) v *= 2;
    EXPECT_EQ(values(outputs.at("y"), n), want) << n;
  }
}

// Any thread count and policy a client may store gives a working engine with
// the same results.
TEST(EngineConfigTest, AnyThreadCountAndPolicyWorks) {
  const std::vector<uint8_t> model = image_model();
  const struct {
    int threads;
    int policy;
  } cases[] = {{0, 0}, {-1, 0}, {-7, 3}, {1, 1}, {3, 2}, {INT_MAX, 3}, {INT_MIN, 1}, {4, 99}, {4, -3}};
  std::vector<float> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, policy " << c.policy);
    auto engine = make_engine(c.threads, c.policy);
    ASSERT_EQ(engine->init(model.data(), model.size(), {"x"}, {"y"}), Status::SUCCESS);
    Tensors inputs{{"x", EngineTensor({1, 4, 4, 3}, floats(iota(48)), NHWC)}};
    Tensors outputs{{"y", EngineTensor({1, 4, 4, 3}, floats(std::vector<float>(48)), NHWC)}};
    ASSERT_EQ(engine->run(inputs, &outputs, nullptr), Status::SUCCESS);
    const std::vector<float> got = values(outputs.at("y"), 48);
    if (first.empty()) first = got;
    EXPECT_EQ(got, first);
    EXPECT_EQ(got[47], 94.f);
  }
}

// Engines are independent: several from one model bytes and from others,
// interleaved, one dropped in between, and run on threads of their own.
TEST(EngineLifetimeTest, EnginesSideBySide) {
  const std::vector<uint8_t> doubling = scale_model(2.f);
  const std::vector<uint8_t> image = image_model();
  auto a = make_engine(2);
  auto b = make_engine(3);
  auto c = make_engine(1);
  ASSERT_EQ(a->init(doubling.data(), doubling.size(), {"x"}, {"y"}), Status::SUCCESS);
  ASSERT_EQ(b->init(doubling.data(), doubling.size(), {"x"}, {"y"}), Status::SUCCESS);
  ASSERT_EQ(c->init(image.data(), image.size(), {"x"}, {"y"}), Status::SUCCESS);

  auto run_scale = [](Engine::Impl* engine, float from) {
    Tensors inputs{{"x", EngineTensor({1, 4}, floats(iota(4, from)), NONE)}};
    Tensors outputs{{"y", EngineTensor({1, 4}, floats({0, 0, 0, 0}), NONE)}};
    if (engine->run(inputs, &outputs, nullptr) != Status::SUCCESS) return std::vector<float>{};
    return values(outputs.at("y"), 4);
  };
  auto run_image = [](Engine::Impl* engine) {
    Tensors inputs{{"x", EngineTensor({1, 4, 4, 3}, floats(iota(48)), NHWC)}};
    Tensors outputs{{"y", EngineTensor({1, 4, 4, 3}, floats(std::vector<float>(48)), NHWC)}};
    if (engine->run(inputs, &outputs, nullptr) != Status::SUCCESS) return std::vector<float>{};
    return values(outputs.at("y"), 48);
  };
  std::vector<float> image_want = iota(48);
  for (float& v : image_want) v *= 2;

  EXPECT_EQ(run_scale(a.get(), 1), (std::vector<float>{2, 4, 6, 8}));
  EXPECT_EQ(run_scale(b.get(), 10), (std::vector<float>{20, 22, 24, 26}));
  EXPECT_EQ(run_image(c.get()), image_want);
  a.reset();
  EXPECT_EQ(run_scale(b.get(), 1), (std::vector<float>{2, 4, 6, 8}));
  EXPECT_EQ(run_image(c.get()), image_want);

  bool b_ok = true, c_ok = true;
  std::thread tb([&] {
    for (int i = 0; i < 200 && b_ok; ++i) {
      std::vector<float> want = iota(4, static_cast<float>(i));
      for (float& v : want) v *= 2;
      b_ok = run_scale(b.get(), static_cast<float>(i)) == want;
    }
  });
  std::thread tc([&] {
    for (int i = 0; i < 200 && c_ok; ++i) c_ok = run_image(c.get()) == image_want;
  });
  tb.join();
  tc.join();
  EXPECT_TRUE(b_ok);
  EXPECT_TRUE(c_ok);
}

// Every allocation fails: the public entry gives a null engine, the status
// and one "Initial Network Failed".
int creation_without_memory() {
  testing::NetBuilder net;
  net.input("x", {1, 4}, NONE);
  net.op("Activation", "r").input("x").output("y", {1, 4}).arg("activation", "RELU");
  net.output("y", {1, 4});
  const std::vector<uint8_t> model = net.build();
  Status status;
  ::testing::internal::CaptureStdout();
  auto engine = create_engine_from_buffer(model.data(), model.size(), {"x"}, {"y"}, EngineConfig(CPU), &status);
  const std::string log = ::testing::internal::GetCapturedStdout();
  if (engine != nullptr) return 1;
  if (status != Status::OUT_OF_RESOURCES) return 2;
  const size_t first = log.find("Initial Network Failed");
  if (first == std::string::npos || log.find("Initial Network Failed", first + 1) != std::string::npos) return 3;
  return 0;
}

TEST(EngineOutOfMemoryTest, PublicCreationGivesANullEngine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QVD_RUNTIME_FAILURE_RATIO", "2", 1);
  EXPECT_EXIT(std::exit(creation_without_memory()), ::testing::ExitedWithCode(0), "");
  unsetenv("QVD_RUNTIME_FAILURE_RATIO");
}

// A model read through the port's file system: a missing path or a folder
// is an error and stores no region; an empty file is an empty region, which
// no engine is made from.
TEST(EngineModelFileTest, MissingFolderAndEmptyFiles) {
  port::FileSystem* fs = port::env()->file_system();
  const std::string dir = ::testing::TempDir() + "qvdnn_model_file_test";
  const std::string empty = dir + "/empty.qvd";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && : > '" + empty + "'").c_str()), 0);
  const struct {
    std::string path;
    Status::Code expected;
  } cases[] = {{dir + "/missing.qvd", Status::RUNTIME_ERROR}, {dir, Status::RUNTIME_ERROR}};
  for (const auto& c : cases) {
    auto* kept = new port::ReadOnlyMemoryRegion(nullptr, 0);
    std::unique_ptr<port::ReadOnlyMemoryRegion> region(kept);
    EXPECT_EQ(fs->new_read_only_memory_region(c.path, &region), c.expected) << c.path;
    EXPECT_EQ(region.get(), kept) << c.path;
  }
  std::unique_ptr<port::ReadOnlyMemoryRegion> region;
  ASSERT_EQ(fs->new_read_only_memory_region(empty, &region), Status::SUCCESS);
  EXPECT_EQ(region->length(), 0);
  Status status;
  ::testing::internal::CaptureStdout();
  auto engine = create_engine_from_buffer(static_cast<const unsigned char*>(region->data()),
                                          static_cast<size_t>(region->length()), {"x"}, {"y"}, EngineConfig(CPU),
                                          &status);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(status, Status::INVALID_ARGS);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace qvd
