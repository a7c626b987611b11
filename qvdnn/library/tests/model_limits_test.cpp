// The model checks at their edges: each limit has a row that just passes and
// one that just fails. A model that passes the checks but names an operator
// no registry has is refused as unsupported, after the checks, so that code
// tells a row that passed the checks from one they refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

using testing::passthrough_net;

// The status starts as RUNTIME_ERROR, which no row expects, so a creation that never sets it is
// noticed. Input and output are both x, the one tensor the passthrough net hands through. What the
// engine prints is captured and dropped, and so is the engine itself.
Status create_status(const std::vector<uint8_t>& model) {
  Status status(Status::RUNTIME_ERROR);
  ::testing::internal::CaptureStdout();
  create_engine_from_buffer(model.data(), model.size(), {"x"}, {"x"}, EngineConfig(CPU), &status);
  ::testing::internal::GetCapturedStdout();
  return status;
}

// Adds an operator that is well formed apart from its type, and returns its builder so that a row
// can attach the argument or output under test.
testing::OpBuilder unknown_op(testing::NetBuilder* net) {
  return net->op("NoSuchOperator", "n").input("x").output("y", {1});
}

// Held in 64 bits so that kMax32 + 1 and kMin32 - 1 are real values just outside the 32-bit range
// and do not overflow.
constexpr int64_t kMax32 = INT32_MAX;
constexpr int64_t kMin32 = INT32_MIN;

// Each row makes one change to a net that loads as it stands, so the status can be put down to
// that change. A row that adds the unknown operator can at best reach UNSUPPORTED; the others can
// reach SUCCESS.
TEST(ModelLimitsTest, EachLimitHoldsAtItsEdge) {
  const Status::Code kPasses = Status::UNSUPPORTED;  // checked, then refused for the unknown operator
  const struct {
    const char* what;
    std::function<void(testing::NetBuilder*)> change;
    Status::Code code;
  } cases[] = {
      {"32-bit integer weights", [](testing::NetBuilder* n) { n->weight_int32("i", {2}, {7, -7}); }, Status::SUCCESS},
      {"half weights", [](testing::NetBuilder* n) {
         const uint16_t h[2] = {0x3c00, 0x4000};
         n->weight_record("h", DT_HALF, {2}, h, sizeof h);
       }, Status::SUCCESS},
      // Only bytes have a zero point to check.
      {"a zero point on 32-bit integers", [](testing::NetBuilder* n) {
         // 1000 does not fit in a byte, so a check meant for byte weights would refuse this row if
         // it were applied to every type.
         const int32_t v[1] = {5};
         n->weight_record("i", DT_INT32, {1}, v, sizeof v)->zero_point = 1000;
       }, Status::SUCCESS},
      {"an empty weight at the end of the bytes", [](testing::NetBuilder* n) {
         // The weight takes no bytes, so starting exactly where the bytes end still keeps it
         // inside them.
         auto& t = n->net_def().tensors[0];
         t->dims = {0};
         t->data_size = 0;
         t->offset = 8;
       }, Status::SUCCESS},
      {"two weights of one name", [](testing::NetBuilder* n) { n->weight("w", {1}, {3.f}); }, Status::INVALID_ARGS},
      {"a 32-bit integer input", [](testing::NetBuilder* n) { n->net_def().input_info[0]->data_type = DT_INT32; },
       Status::SUCCESS},
      {"an input declared twice", [](testing::NetBuilder* n) { n->input("x", {1, 2, 2, 1}, NONE); },
       Status::SUCCESS},
      {"an input of a weight's name", [](testing::NetBuilder* n) { n->input("w", {2}, NONE); },
       Status::INVALID_ARGS},
      {"a half input", [](testing::NetBuilder* n) { n->net_def().input_info[0]->data_type = DT_HALF; },
       Status::INVALID_ARGS},
      {"a weight before the bytes", [](testing::NetBuilder* n) { n->net_def().tensors[0]->offset = -4; },
       Status::INVALID_ARGS},
      {"an argument of INT32_MAX", [](testing::NetBuilder* n) { unknown_op(n).arg("a", kMax32); }, kPasses},
      {"an argument of INT32_MIN", [](testing::NetBuilder* n) { unknown_op(n).arg("a", kMin32); }, kPasses},
      {"an argument past INT32_MAX", [](testing::NetBuilder* n) { unknown_op(n).arg("a", kMax32 + 1); },
       Status::INVALID_ARGS},
      {"an argument below INT32_MIN", [](testing::NetBuilder* n) { unknown_op(n).arg("a", kMin32 - 1); },
       Status::INVALID_ARGS},
      {"a list at both ends of 32 bits",
       [](testing::NetBuilder* n) { unknown_op(n).arg("a", std::vector<int64_t>{kMin32, kMax32}); }, kPasses},
      {"a list past INT32_MAX",
       [](testing::NetBuilder* n) { unknown_op(n).arg("a", std::vector<int64_t>{0, kMax32 + 1}); },
       Status::INVALID_ARGS},
      {"a list below INT32_MIN",
       [](testing::NetBuilder* n) { unknown_op(n).arg("a", std::vector<int64_t>{kMin32 - 1}); },
       Status::INVALID_ARGS},
      // Read as a 32-bit value when the net is set up.
      {"a quantize flag past 32 bits", [](testing::NetBuilder* n) { n->net_arg("quantize_flag", kMax32 + 2); },
       Status::INVALID_ARGS},
      {"output types for every output", [](testing::NetBuilder* n) {
         // The helper's operator already has the output y, so z makes two, and two types match
         // them. The next row gives one type for the same two outputs.
         unknown_op(n).output("z", {1}).output_type(DT_FLOAT).output_type(DT_INT32);
       }, kPasses},
      {"output types for some outputs", [](testing::NetBuilder* n) {
         unknown_op(n).output("z", {1}).output_type(DT_FLOAT);
       }, Status::INVALID_ARGS},
      {"quantize info for some outputs", [](testing::NetBuilder* n) {
         unknown_op(n).output("z", {1}).quantize_info(0.5f, 3);
       }, Status::INVALID_ARGS},
      {"T of 32-bit integers", [](testing::NetBuilder* n) { unknown_op(n).arg("T", static_cast<int>(DT_INT32)); },
       kPasses},
      {"T of no type", [](testing::NetBuilder* n) { unknown_op(n).arg("T", static_cast<int>(DT_INVALID)); },
       Status::INVALID_ARGS},
      {"T past the types", [](testing::NetBuilder* n) { unknown_op(n).arg("T", 5); }, Status::INVALID_ARGS},
      {"an operator writing the model's input", [](testing::NetBuilder* n) {
         // The name and the dimensions are those of the model's input, so the clash of names is
         // the only thing to refuse.
         n->op("NoSuchOperator", "n").input("x").output("x", {1, 2, 2, 1});
       }, Status::INVALID_ARGS},
      // Outputs are planned as floats: 24 bytes and 2^29 - 6 floats are 2^31 bytes.
      {"planned tensors of 2 GiB", [](testing::NetBuilder* n) {
         // 4 * (2^29 - 6) is 2147483624; the 24 other bytes bring it to 2147483648, exactly 2 GiB,
         // which is still allowed. One float more, in the next row, is refused.
         n->op("NoSuchOperator", "n").input("x").output("y", {(int64_t{1} << 29) - 6});
       }, kPasses},
      {"planned tensors of 2 GiB and 4 bytes", [](testing::NetBuilder* n) {
         n->op("NoSuchOperator", "n").input("x").output("y", {(int64_t{1} << 29) - 5});
       }, Status::INVALID_ARGS},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so that changes do not add up from one row to the next.
    testing::NetBuilder net = passthrough_net();
    c.change(&net);
    EXPECT_EQ(create_status(net.build()), c.code) << c.what;
  }
}

// A client's model bytes may sit at any address (read from a file into a
// buffer at an offset, say); the engine reads them where they are aligned.
TEST(ModelLimitsTest, AModelAtAnyAddressLoadsAndRuns) {
  testing::NetBuilder net = passthrough_net();
  const std::vector<uint8_t> model = net.build();
  // Eight-byte words make the start aligned to 8, so adding shift gives an address with exactly
  // that remainder. The two extra words leave room for the largest shift: a model of 17 bytes gets
  // 17 / 8 + 2 = 4 words, 32 bytes, and needs at most 17 + 7 = 24.
  std::vector<uint64_t> storage(model.size() / 8 + 2);
  for (size_t shift = 0; shift < 8; ++shift) {
    unsigned char* at = reinterpret_cast<unsigned char*>(storage.data()) + shift;
    // The engine may read the model in place, so these bytes must stay unchanged while it lives.
    // It is local to the loop body and is gone before the next shift writes over them.
    std::memcpy(at, model.data(), model.size());
    Status status(Status::RUNTIME_ERROR);
    ::testing::internal::CaptureStdout();
    auto engine = create_engine_from_buffer(at, model.size(), {"x"}, {"x"}, EngineConfig(CPU), &status);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(engine, nullptr) << shift << ": " << status.information();
    std::shared_ptr<float> in(new float[4]{1, 2, 3, 4}, std::default_delete<float[]>());
    // The output starts as zeros and is a separate buffer from the input, so 1, 2, 3, 4 can only
    // be there if the run delivered them.
    std::shared_ptr<float> out(new float[4]{}, std::default_delete<float[]>());
    std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 2, 2, 1}, in, NONE)}};
    std::map<std::string, EngineTensor> outputs{{"x", EngineTensor({1, 2, 2, 1}, out, NONE)}};
    ASSERT_EQ(engine->run(inputs, &outputs), Status::SUCCESS) << shift;
    EXPECT_EQ(std::vector<float>(out.get(), out.get() + 4), (std::vector<float>{1, 2, 3, 4})) << shift;
  }
}

}  // namespace
}  // namespace qvd
