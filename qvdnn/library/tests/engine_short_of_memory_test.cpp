// Runs while memory is short: wherever the room runs out (a tensor's block,
// an operator's scratch rows on a pool thread), the run answers its status
// and the engine runs the next input as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/testing/ShortOfMemory.h"
#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

using Tensors = std::map<std::string, EngineTensor>;

std::shared_ptr<float> ramp(size_t n) {
  float* p = new float[n];
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<float>(i % 17) * 0.25f;
  return std::shared_ptr<float>(p, std::default_delete<float[]>());
}

// A padded 3 x 3 depthwise layer over planes of up to `width` columns: each
// of its pool tasks copies a band of padded rows, grown to the widest input
// seen so far.
std::vector<uint8_t> depthwise_model(int64_t width) {
  testing::NetBuilder net;
  net.input("x", {1, 1, 8, width}, NCHW);
  net.weight("w", {1, 1, 3, 3}, {0.5f, 1.f, 0.5f, 1.f, 2.f, 1.f, 0.5f, 1.f, 0.5f});
  net.op("DepthwiseConv2d", "dw").input("x").input("w").output("y", {1, 1, 8, width})
      .arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1);
  net.output("y", {1, 1, 8, width}, NCHW);
  return net.build();
}

// A client's tensors for a plane of `width` columns, made before memory is short.
struct Io {
  explicit Io(int64_t width)
      : n(static_cast<size_t>(8 * width)),
        in{{"x", EngineTensor({1, 1, 8, width}, ramp(n), NCHW)}},
        out{{"y", EngineTensor({1, 1, 8, width}, ramp(n), NCHW)}} {}
  std::vector<float> values() const { return {out.at("y").data().get(), out.at("y").data().get() + n}; }
  size_t n;
  Tensors in, out;
};

// A narrow run warms the engine up (threads started, tensors planned); with
// `room_mb` left, a wide run answers its status; the narrow run then gives
// the same values as before. The process's exit code says which step failed.
int wide_run_short_of_memory(size_t room_mb) {
  constexpr int64_t kNarrow = 64, kWide = int64_t{1} << 17;  // a wide plane: 4 MB
  const std::vector<uint8_t> model = depthwise_model(kWide);
  EngineConfig config(CPU);
  config.set_cpu_thread_policy(4, 0);
  Status status;
  auto engine = create_engine_from_buffer(model.data(), model.size(), {"x"}, {"y"}, config, &status);
  Io narrow(kNarrow), wide(kWide);
  if (!engine || engine->run(narrow.in, &narrow.out) != Status::SUCCESS) return 10;
  const std::vector<float> before = narrow.values();
  if (!BoundAddressSpaceTo(room_mb)) return 11;
  const Status answer = engine->run(wide.in, &wide.out);
  if (answer != Status::SUCCESS && answer != Status::OUT_OF_RESOURCES) return 12;
  std::fill(narrow.out.at("y").data().get(), narrow.out.at("y").data().get() + narrow.n, -1.f);
  if (engine->run(narrow.in, &narrow.out) != Status::SUCCESS) return 13;
  return narrow.values() == before ? 0 : 14;
}

// The rooms step from 1 MB to more than the wide run needs. (With none at
// all, a pool thread that first meets a kernel's thread-local rows cannot
// even record their destructor, which glibc answers with an abort.)
TEST(EngineShortOfMemoryDeathTest, ARunAnswersItsStatusAndTheNextRunsAsBefore) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "the address space cannot be bounded here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (size_t room_mb : {1, 2, 3, 4, 6, 8, 12, 16}) {
    SCOPED_TRACE(std::to_string(room_mb) + " MB");
    EXPECT_EXIT(_exit(wide_run_short_of_memory(room_mb)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace qvd
