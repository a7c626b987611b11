// A model written and read back keeps every field the engine uses, and a copy
// of an operator (the adapter works on copies) keeps them too.
#include <gtest/gtest.h>

#include "qvdnn/core/net_def.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

TEST(ModelReaderTest, FieldsSurviveWritingReadingAndCopying) {
  testing::NetBuilder net;
  net.net_arg("quantize_flag", 1);
  net.input("x", {1, 3, 2, 4}, NHWC, DT_UINT8);
  const uint8_t bytes[3] = {0, 128, 255};
  // The builder hands back the stored record, so the quantization fields set below end up in the
  // written model. A scale of 0.25 and a zero point of 128 can't be mistaken for zero-initialised
  // fields after reading.
  ConstTensor* w = net.weight_record("w", DT_UINT8, {3}, bytes, sizeof bytes);
  w->quantized = true;
  w->scale = 0.25f;
  w->zero_point = 128;
  // Two outputs need two entries in each per-output list, and the entries differ so that a swapped
  // or repeated element shows up. The chain ends in def() because device_type is assigned directly
  // on the definition.
  net.op("Conv2D", "c")
      .inputs({"x", "w"})
      .output("y", {1, 3, 2, 4})
      .output("z", {2})
      .output_type(DT_UINT8)
      .output_type(DT_INT32)
      .quantize_info(0.5f, 7, -1.5f, 2.5f)
      .quantize_info(2.f, 0, 0.f, 9.f)
      .arg("alpha", 0.75f)
      .arg("strides", std::vector<int64_t>{2, 1})
      .def()
      ->device_type = GPU;
  net.output("y", {1, 3, 2, 4}, NCHW, DT_UINT8);
  net.net_def().data_type = DT_UINT8;
  const std::vector<uint8_t> model = net.build();
  // A failed check must stop the test here, since get_root_net_def then reads the same bytes as a
  // net.
  ASSERT_EQ(verify_model_buffer(model.data(), model.size()), Status::SUCCESS);
  NetDef read;
  unpack_net_def(get_root_net_def(model.data()), &read);

  EXPECT_EQ(read.data_type, DT_UINT8);
  ASSERT_EQ(read.tensors.size(), 1u);
  EXPECT_TRUE(read.tensors[0]->quantized);
  // Exact float comparison is sound: 0.25, like the 0.5, 0.75, 1.5 and 2.5 used below, has an
  // exact binary form.
  EXPECT_EQ(read.tensors[0]->scale, 0.25f);
  EXPECT_EQ(read.tensors[0]->zero_point, 128);
  EXPECT_EQ(read.tensors[0]->data_type, DT_UINT8);
  ASSERT_EQ(read.input_info.size(), 1u);
  EXPECT_EQ(read.input_info[0]->data_format, NHWC);
  EXPECT_EQ(read.input_info[0]->data_type, DT_UINT8);
  EXPECT_EQ(read.output_info[0]->data_format, NCHW);

  ASSERT_EQ(read.op.size(), 1u);
  const OperatorDef copy(*read.op[0]);
  // Both objects go through the same checks. A field lost by the copy constructor fails only under
  // the "copy" trace, while one lost in writing or reading fails under both.
  for (const OperatorDef* op : {static_cast<const OperatorDef*>(read.op[0].get()), &copy}) {
    SCOPED_TRACE(op == &copy ? "copy" : "read");
    EXPECT_EQ(op->device_type, GPU);
    EXPECT_EQ(op->output_type, (std::vector<int32_t>{DT_UINT8, DT_INT32}));
    ASSERT_EQ(op->quantize_info.size(), 2u);
    EXPECT_EQ(op->quantize_info[0]->scale, 0.5f);
    EXPECT_EQ(op->quantize_info[0]->zero_point, 7);
    EXPECT_EQ(op->quantize_info[0]->min_value, -1.5f);
    EXPECT_EQ(op->quantize_info[0]->max_value, 2.5f);
    EXPECT_EQ(op->quantize_info[1]->max_value, 9.f);
    ASSERT_EQ(op->arg.size(), 2u);
    EXPECT_EQ(op->arg[0]->f, 0.75f);
    EXPECT_EQ(op->arg[1]->ints, (std::vector<int64_t>{2, 1}));
    ASSERT_EQ(op->output_shape.size(), 2u);
    EXPECT_EQ(op->output_shape[0]->dims, (std::vector<int64_t>{1, 3, 2, 4}));
  }
}

}  // namespace
}  // namespace qvd
