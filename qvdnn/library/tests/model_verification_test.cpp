/*
 * Checks that creating an engine from a byte buffer gives either an engine that runs or a null
 * pointer with a fitting status. The first test builds a small net and runs it, which shows that
 * the base of the other cases is sound. The second damages fresh copies of that net, or its bytes,
 * and collects each buffer with the status it must give. A single loop at its end tries the whole
 * table, so a new case needs only a push_back before that loop.
 */
#include <gtest/gtest.h>

#include "qvdnn/library/qvdnn.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

using testing::passthrough_net;

// The net's one tensor name serves as input and output, so a run must hand the input values
// through unchanged.
std::shared_ptr<Engine> create(const std::vector<uint8_t>& model, Status* status) {
  return create_engine_from_buffer(model.data(), model.size(), {"x"}, {"x"}, EngineConfig(CPU), status);
}

TEST(ModelVerificationTest, WellFormedModelBuildsAndRuns) {
  std::vector<uint8_t> model = passthrough_net().build();
  // Starts as a failure, so the SUCCESS expected below must have been written by the creation.
  Status status(Status::RUNTIME_ERROR);
  auto engine = create(model, &status);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(status, Status::SUCCESS);
  // The array deleter is needed because shared_ptr<float> would otherwise release the array with
  // plain delete.
  std::shared_ptr<float> in(new float[4]{1, 2, 3, 4}, std::default_delete<float[]>());
  std::shared_ptr<float> out(new float[4]{}, std::default_delete<float[]>());
  std::map<std::string, EngineTensor> inputs{{"x", EngineTensor({1, 2, 2, 1}, in, NONE)}};
  std::map<std::string, EngineTensor> outputs{{"x", EngineTensor({1, 2, 2, 1}, out, NONE)}};
  ASSERT_EQ(engine->run(inputs, &outputs), Status::SUCCESS);
  EXPECT_EQ(out.get()[3], 4.f);
}

TEST(ModelVerificationTest, BadModelsGiveANullEngineAndAStatus) {
  const std::vector<uint8_t> good = passthrough_net().build();
  struct Case {
    const char* what;
    std::vector<uint8_t> model;
    Status::Code code;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, Status::INVALID_ARGS});
  cases.push_back({"three bytes", {1, 2, 3}, Status::INVALID_ARGS});
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), Status::INVALID_ARGS});
  std::vector<uint8_t> garbage(good.size());
  // A fixed pattern makes a failure repeatable: i = 7 gives 270, which is stored as 14. The length
  // is that of the good model, so the size alone can't give the garbage away.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  cases.push_back({"garbage", garbage, Status::INVALID_ARGS});
  {
    auto net = passthrough_net();
    net.net_def().tensors[0]->offset = 4;  // window ends past the weight bytes
    cases.push_back({"weight window", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    // With 12 bytes there is room for the window at offset 2, which leaves the alignment as the
    // reason to refuse it.
    net.net_def().weights.resize(12);
    net.net_def().tensors[0]->offset = 2;  // inside the bytes, between two floats
    cases.push_back({"misaligned weight", net.build(), Status::INVALID_ARGS});
  }
  // Bytes dequantised at load: value - zero point.
  auto byte_weights = [](int32_t zero_point) {
    auto net = passthrough_net();
    auto& w = *net.net_def().tensors[0];
    w.data_type = DT_UINT8;
    w.quantized = true;
    w.scale = 0.5f;
    w.zero_point = zero_point;
    return net.build();
  };
  // A zero point must lie in 0 to 255. INT32_MIN also overflows the subtraction: 0 - INT32_MIN is
  // 2147483648, one more than an int32_t holds.
  for (int32_t zero_point : {256, -1, INT32_MIN}) {
    cases.push_back({"byte zero point", byte_weights(zero_point), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    net.net_def().tensors[0]->data_size = 3;
    cases.push_back({"data size", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    net.net_def().tensors[0]->data_type = 9;
    cases.push_back({"weight type", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    net.net_def().tensors[0]->dims = {-2, -1};
    // -2 * -1 is 2, which equals this data size, so comparing the product with the size isn't
    // enough: the sign of each dimension counts.
    net.net_def().tensors[0]->data_size = 2;
    cases.push_back({"negative dims", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    // 2^20 * 2^20 is 2^40 elements, too many for a 32-bit count.
    net.net_def().input_info[0]->dims = {1 << 20, 1 << 20};
    cases.push_back({"huge input", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    // The 2^30 elements fit in an int32_t, but their 2^32 bytes do not.
    net.net_def().input_info[0]->dims = {1, 1 << 20, 1 << 10};  // 4 GiB of floats, no operator
    cases.push_back({"input beyond the memory cap", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    // The low 32 bits of 2^40 are zero, so a plain narrowing would turn this order into a
    // valid-looking 0. The type is unknown as well: INVALID_ARGS instead of UNSUPPORTED shows that
    // the order is refused before the operator is looked up.
    net.op("NoSuchOperator", "n").input("x").output("y", {1}).arg("order", int64_t{1} << 40);
    cases.push_back({"order beyond 32 bits", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    net.op("NoSuchOperator", "n").input("x").output("y", {1}).output_type(DT_HALF);
    cases.push_back({"half output", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    // Input and output shape are in order here, so the lookup of the type is reached and gives the
    // table's one UNSUPPORTED.
    net.op("NoSuchOperator", "n").input("x").output("y", {1, 2, 2, 1});
    cases.push_back({"unknown operator", net.build(), Status::UNSUPPORTED});
  }
  {
    auto net = passthrough_net();
    net.op("NoSuchOperator", "n").input("never_made").output("y", {1});
    cases.push_back({"dangling input", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    // Two outputs but one shape: shapes must be given for all outputs of an operator or for none.
    net.op("NoSuchOperator", "n").input("x").output("y", {1}).output("z");
    cases.push_back({"partial output shapes", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    net.net_arg("quantize_flag", 1).net_arg("quantize_flag", 1);
    cases.push_back({"duplicate net argument", net.build(), Status::INVALID_ARGS});
  }
  {
    auto net = passthrough_net();
    net.net_def().input_info[0]->name = "other";
    cases.push_back({"missing input name", net.build(), Status::INVALID_ARGS});
  }
  for (int32_t zero_point : {0, 255}) {  // the ends a byte can hold load
    const std::vector<uint8_t> model = byte_weights(zero_point);
    Status status;
    EXPECT_NE(create(model, &status), nullptr) << zero_point << ": " << status.information();
  }
  for (const Case& c : cases) {
    Status status;
    ::testing::internal::CaptureStdout();
    auto engine = create(c.model, &status);
    // Ends the capture before the expectations, so that their own failure messages reach the
    // console. Nothing between the two calls may leave the loop body early, or stdout would stay
    // captured.
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine, nullptr) << c.what;
    EXPECT_EQ(status, c.code) << c.what << "\n" << log;
    EXPECT_NE(log.find("Initial Network Failed"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace qvd
