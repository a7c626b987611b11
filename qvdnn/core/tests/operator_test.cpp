/*
 * Covers the path from an operator definition to a running operator: registration under a key,
 * lookup and creation, binding of tensors, and the reading of arguments. The registry tests use a
 * stub operator, while the operator tests run a scaling operator through OpTester, which supplies
 * registry and workspace. Argument readers are tried both through an operator and straight on a
 * definition, including duplicates, defaults and values that don't fit the requested type. Broken
 * preconditions end the process with a message, so those cases are death tests that match its
 * text.
 */
#include <gtest/gtest.h>

#include <map>

#include "qvdnn/core/operator.h"
#include "qvdnn/core/registry.h"
#include "qvdnn/core/workspace.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/op_tester.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

// A stub whose run() does no work: the registry tests need something to create, not something to
// compute.
class HalfAwareOp : public Operator {
 public:
  explicit HalfAwareOp(OpBuildContext* c) : Operator(c) {}
  Status run(OpContext*) override { return Status::SUCCESS; }
};

TEST(OpRegistryTest, KeysAndCreation) {
  // Type, device and data type are joined into one string, so each combination has a creator slot
  // of its own. The death tests and the type table below depend on this exact spelling.
  EXPECT_EQ(OpRegistry::op_key("Conv2D", CPU, DT_FLOAT), "Conv2D_CPUT_DT_FLOAT");
  EXPECT_EQ(OpRegistry::op_key("Conv2D", CPU, DT_UINT8), "Conv2D_CPUT_DT_UINT8");

  OpRegistry registry;
  registry.register_op("Op", CPU, DT_FLOAT, make_op_creator<HalfAwareOp>());
  registry.register_op("Op", CPU, DT_INT32, make_op_creator<HalfAwareOp>());
  // Both registrations land in one record for "Op": the device set holds CPU once, while the
  // creators are kept per data type.
  EXPECT_EQ(registry.registrations().at("Op")->devices, (std::set<DeviceType>{CPU}));
  EXPECT_EQ(registry.registrations().at("Op")->creators.size(), 2u);
  // Nothing was registered for DT_HALF. It is found because half falls back to the float creator,
  // and the creation below with T set to DT_HALF takes the same route.
  EXPECT_TRUE(registry.has_creator("Op", CPU, DT_HALF));
  EXPECT_FALSE(registry.has_creator("Op", CPU, DT_UINT8));
  EXPECT_FALSE(registry.has_creator("Other", CPU, DT_FLOAT));

  testing::NetBuilder b;
  b.op("Op", "half").arg("T", static_cast<int>(DT_HALF));
  Workspace ws;
  OpBuildContext context(&ws);
  // The context gets its own copy of the definition, so the edits further down change what the
  // registry looks up without touching the builder's net.
  context.set_operator_def(std::make_shared<OperatorDef>(*b.net_def().op[0]));
  EXPECT_NE(registry.create_operator(&context, CPU), nullptr);

  // A death test runs its statement in a child process, so the refused registration leaves this
  // registry unchanged for the checks that follow.
  EXPECT_DEATH(registry.register_op("Op", CPU, DT_FLOAT, make_op_creator<HalfAwareOp>()),
               "Check failed: creators.count\\(key\\) == 0 Key already registered: Op_CPUT_DT_FLOAT");
  // The only argument is "T", so this edit changes the data type looked up. No uint8 creator
  // exists, and the message names the missing key.
  context.operator_def()->arg[0]->i = DT_UINT8;
  EXPECT_DEATH(registry.create_operator(&context, CPU), "Key not registered: Op_CPUT_DT_UINT8");
  // T still names an unregistered data type, yet the message is about the operator type: that
  // check comes before the key lookup.
  context.operator_def()->type = "Nope";
  EXPECT_DEATH(registry.create_operator(&context, CPU),
               "Check failed: registry_.count\\(op_type\\) != 0 Nope operation is not registered.");
}

TEST(OpRegistryTest, TraitsDefaultsAndOverrides) {
  OpRegistry registry;
  // Traits alone make the type known, but with no creator the set of devices is empty. The order
  // argument is repeated for each of the three inputs, and the output memory falls back to
  // CPU_BUFFER.
  registry.register_traits(OpTraitsBuilder("NoCreators"));
  testing::NetBuilder b;
  b.op("NoCreators", "n").inputs({"a", "b", "c"}).arg("order", static_cast<int>(NCHW));
  std::unordered_map<std::string, std::vector<index_t>> shapes;
  OpTraitsContext context(nullptr, &shapes);
  context.reset(b.net_def().op[0].get());
  EXPECT_TRUE(registry.devices_for("NoCreators", &context).empty());
  EXPECT_EQ(registry.input_data_orders("NoCreators", &context), (std::vector<DataOrder>{NCHW, NCHW, NCHW}));
  registry.select_memory_types("NoCreators", &context);
  EXPECT_EQ(context.output_mem_type(), CPU_BUFFER);

  registry.register_op("NoCreators", CPU, DT_FLOAT, make_op_creator<HalfAwareOp>());
  // With no placer set, the devices come from the registered creators.
  EXPECT_EQ(registry.devices_for("NoCreators", &context), (std::set<DeviceType>{CPU}));
  // Registering traits again for the same type is allowed and takes effect at once. The placer's
  // answer is used as it is, including a GPU for which no creator was registered.
  registry.register_traits(OpTraitsBuilder("NoCreators")
                               .set_device_placer([](OpTraitsContext*) { return std::set<DeviceType>{CPU, GPU}; })
                               .set_input_data_format_selector(
                                   [](OpTraitsContext*) { return std::vector<DataOrder>{NONE, OIHW, NONE}; }));
  EXPECT_EQ(registry.devices_for("NoCreators", &context), (std::set<DeviceType>{CPU, GPU}));
  EXPECT_EQ(registry.input_data_orders("NoCreators", &context), (std::vector<DataOrder>{NONE, OIHW, NONE}));
  EXPECT_DEATH(registry.devices_for("Unknown", &context), "Unknown operation is not registered.");
  // This context was never reset to an operator, so there is no definition on which to record a
  // memory type.
  OpTraitsContext empty(nullptr, &shapes);
  EXPECT_DEATH(empty.set_output_mem_type(GPU_BUFFER), "Check failed: operator_def_ != nullptr ");
}

// What each operator type may register: whatever operator files exist must
// stay inside this table.
TEST(OpRegistryTest, DefaultRegistryStaysInsideTheTypeTable) {
  // The table is an upper limit, not a list of what must exist: an absent operator passes, while
  // an unlisted type or data type fails. A new operator or data type needs its entry here first.
  const std::map<std::string, std::set<DataType>> table{
      {"Activation", {DT_FLOAT}}, {"AddN", {DT_FLOAT}}, {"ArgMax", {DT_FLOAT}}, {"BatchNorm", {DT_FLOAT}},
      {"BatchToSpaceND", {DT_FLOAT, DT_UINT8}}, {"BiasAdd", {DT_FLOAT}}, {"Cast", {DT_FLOAT, DT_INT32}},
      {"ChannelShuffle", {DT_FLOAT}}, {"Concat", {DT_FLOAT, DT_INT32, DT_UINT8}},
      {"Conv2D", {DT_FLOAT, DT_UINT8}}, {"Crop", {DT_FLOAT}}, {"Cumsum", {DT_FLOAT}}, {"Deconv2D", {DT_FLOAT}},
      {"DepthToSpace", {DT_FLOAT}}, {"DepthwiseConv2d", {DT_FLOAT, DT_UINT8}}, {"DepthwiseDeconv2d", {DT_FLOAT}},
      {"DynamicLSTM", {DT_FLOAT}}, {"Eltwise", {DT_FLOAT, DT_INT32, DT_UINT8}},
      {"ExpandDims", {DT_FLOAT, DT_INT32}}, {"ExtractPooling", {DT_FLOAT}}, {"Fill", {DT_FLOAT}},
      {"FullyConnected", {DT_FLOAT, DT_UINT8}}, {"Gather", {DT_FLOAT, DT_UINT8}}, {"Identity", {DT_FLOAT, DT_INT32}},
      {"Delay", {DT_FLOAT}}, {"InferConv2dShape", {DT_FLOAT, DT_INT32}}, {"KaldiBatchNorm", {DT_FLOAT}},
      {"LocalResponseNorm", {DT_FLOAT}}, {"LSTMNonlinear", {DT_FLOAT}}, {"MatMul", {DT_FLOAT, DT_UINT8}},
      {"OneHot", {DT_FLOAT}}, {"Pad", {DT_FLOAT}}, {"PadContext", {DT_FLOAT}}, {"PNorm", {DT_FLOAT}},
      {"Pooling", {DT_FLOAT, DT_UINT8}}, {"Reduce", {DT_FLOAT, DT_UINT8}}, {"PriorBox", {DT_FLOAT}},
      {"reshape", {DT_FLOAT, DT_INT32}}, {"ResizeBicubic", {DT_FLOAT}}, {"ResizeBilinear", {DT_FLOAT, DT_UINT8}},
      {"ResizeNearestNeighbor", {DT_FLOAT}}, {"Reverse", {DT_FLOAT}}, {"ScalarMath", {DT_FLOAT, DT_INT32}},
      {"Shape", {DT_FLOAT}}, {"Slice", {DT_FLOAT}}, {"Softmax", {DT_FLOAT, DT_UINT8}},
      {"SpaceToBatchND", {DT_FLOAT, DT_UINT8}}, {"SpaceToDepth", {DT_FLOAT}}, {"Splice", {DT_FLOAT}},
      {"str_split", {DT_FLOAT}}, {"Stack", {DT_FLOAT, DT_INT32}}, {"StridedSlice", {DT_FLOAT, DT_INT32}},
      {"SqrDiffMean", {DT_FLOAT}}, {"Squeeze", {DT_FLOAT, DT_UINT8}}, {"SumGroup", {DT_FLOAT}},
      {"TargetRMSNorm", {DT_FLOAT}}, {"transpose", {DT_FLOAT}}, {"Unstack", {DT_FLOAT, DT_INT32}},
      {"Unsqueeze", {DT_FLOAT, DT_INT32}}, {"dequantize", {DT_UINT8, DT_INT32}}, {"quantize", {DT_UINT8}},
  };
  // A std::map silently drops a repeated key, so a duplicated row would make the count fall short
  // of the rows written.
  ASSERT_EQ(table.size(), 61u);
  DefaultOpRegistry first;
  DefaultOpRegistry second;  // a registry per engine: no duplicate keys across them
  EXPECT_EQ(first.registrations().size(), second.registrations().size());
  for (const auto& kv : first.registrations()) {
    auto row = table.find(kv.first);
    // This has to be an ASSERT, because row is dereferenced below.
    ASSERT_NE(row, table.end()) << kv.first << " is not an operator type of the engine";
    EXPECT_EQ(kv.second->devices, (std::set<DeviceType>{CPU})) << kv.first;
    std::set<std::string> allowed;
    // The allowed keys are built with the registry's own op_key, so they can be compared directly
    // with the creator keys. For Conv2D they are Conv2D_CPUT_DT_FLOAT and Conv2D_CPUT_DT_UINT8.
    for (DataType dt : row->second) allowed.insert(OpRegistry::op_key(kv.first, CPU, dt));
    for (const auto& creator : kv.second->creators) {
      EXPECT_TRUE(allowed.count(creator.first)) << creator.first;
    }
  }
}

// Runs one operator with a fresh output "y" and an output that is already in the workspace, then
// reads its arguments through a second, uninitialised operator.
TEST(OperatorTest, InitBindsTensorsAndReadsArguments) {
  testing::OpTester t;
  testing::register_test_ops(t.registry());
  t.add_input<float>("x", {2, 2}, {1, 2, 3, 4});
  // Created ahead of the run with a type other than the operator's float, so that a replaced or
  // retyped tensor would be noticed.
  t.workspace()->create_tensor("existing", get_cpu_allocator(), DT_INT32);
  auto op = t.op("Scale", "s").input("x").output("y", {2, 2}).output("existing").arg("factor", 2.f)
                .arg("axis", 1).arg("axis", 3).arg("name", "abc").arg("list", std::vector<int64_t>{1, 2});
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Duplicated argument axis found in operator s"), std::string::npos) << log;
  // The factor of 2 turns 1, 2, 3, 4 into 2, 4, 6, 8.
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{2, 4, 6, 8}));
  EXPECT_EQ(t.tensor("y")->configured_shape(), (std::vector<index_t>{2, 2}));
  EXPECT_EQ(t.tensor("existing")->dtype(), DT_INT32);  // reused as it was
  EXPECT_EQ(t.tensor("y")->dtype(), DT_FLOAT);

  // Argument readers on the definition itself.
  OpBuildContext context(t.workspace());
  context.set_operator_def(std::make_shared<OperatorDef>(*op.def()));
  // Built directly from the context, without the registry and without being initialised. Arguments
  // can be read at this stage, but no tensors are bound, which is why input(0) dies below although
  // the definition names "x".
  testing::ScaleOp probe(&context);
  EXPECT_EQ(probe.get_arg<int>("axis", 0), 3);
  EXPECT_EQ(probe.get_arg<std::string>("name", "x"), "abc");
  EXPECT_EQ(probe.get_arg("missing", "dflt"), "dflt");
  EXPECT_EQ(probe.get_repeated_arg<int64_t>("list"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(probe.get_repeated_arg<int>("absent", {7}), (std::vector<int>{7}));
  // The later axis value, 3, reads as true: a bool accepts nonzero integers other than 1.
  EXPECT_EQ(probe.get_arg<bool>("axis", false), true);
  EXPECT_DEATH(probe.input(0), "Check failed: idx < inputs_.size\\(\\) ");
}

TEST(OperatorDeathTest, InitFailures) {
  testing::OpTester t;
  testing::register_test_ops(t.registry());
  auto missing = t.op("Scale", "s").input("nothing").output("y");
  EXPECT_DEATH(t.run(missing), "Check failed: tensor != nullptr op Scale: Encountered a non-existing input tensor: nothing");
  t.add_input<float>("x", {1}, {1});
  // Two outputs with a single output type. The message ends with both counts and no separator, so
  // "21" means 2 and 1.
  auto types = t.op("Scale", "s2").input("x").output("a").output("b").output_type(DT_FLOAT);
  EXPECT_DEATH(t.run(types), "operator output size != operator output type size21");
}

TEST(ArgAccessorTest, NarrowingAndNetArguments) {
  testing::NetBuilder b;
  // The first value is 2^31, one more than an int32_t can hold, and the second is -2^31, the
  // lowest that still fits. They test both sides of the narrowing check.
  b.op("X", "x").arg("big", int64_t{2147483648}).arg("small", int64_t{-2147483648LL}).arg("two", 2)
      .arg("list", std::vector<int64_t>{1, int64_t{1} << 40});
  const OperatorDef& def = *b.net_def().op[0];
  ArgAccessor args(def);
  // Written as a subtraction because 2147483648 doesn't fit in a 32-bit int, and the minus sign
  // would be applied only after the literal.
  EXPECT_EQ(args.get_single<int32_t>("small", 0), -2147483647 - 1);
  EXPECT_TRUE(args.get_single<bool>("two", false));
  EXPECT_DEATH(args.get_single<int32_t>("big", 0),
               "Check failed: safe Value2147483648 of argument bigcannot be casted safe to a target type");
  // List elements are checked one by one: 1 passes, then 2^40 = 1099511627776 ends the process.
  // The wording and spacing differ from the message for a single value.
  EXPECT_DEATH(args.get_repeated<int32_t>("list", {}),
               "Check failed: safe Value 1099511627776 of argument list cannot be casted safe to a target type");

  // Only the value 1 switches quantization on, so a flag of 2 reads as false.
  b.net_arg("quantize_flag", 2);
  EXPECT_FALSE(read_quantize_flag(b.net_def()));
  b.net_def().arg[0]->i = 1;
  EXPECT_TRUE(read_quantize_flag(b.net_def()));
  // A repeated net argument is fatal, whereas a repeated operator argument is only logged.
  b.net_arg("quantize_flag", 1);
  EXPECT_DEATH(read_quantize_flag(b.net_def()), "Duplicated argument found in net def.");

  // With two "axis" arguments at the end of the list, set_int_argument changes the first match to
  // 9 and leaves the last at 1. Working on a copy keeps def as it was.
  OperatorDef twice = def;
  set_int_argument(&twice, "axis", 1);
  twice.arg.push_back(std::make_unique<Argument>(*twice.arg.back()));
  set_int_argument(&twice, "axis", 9);
  EXPECT_EQ(twice.arg[twice.arg.size() - 2]->i, 9);
  EXPECT_EQ(twice.arg.back()->i, 1);
  EXPECT_EQ(output_mem_type_key(), "output_mem_type");
}

TEST(ArgAccessorTest, LaterDuplicateWinsAndDefaults) {
  testing::NetBuilder b;
  b.op("X", "x").arg("axis", 1).arg("axis", 3).arg("f", 2.5f).arg("s", "on").arg("ints", std::vector<int64_t>{4, -5});
  ::testing::internal::CaptureStdout();
  // Duplicates are reported while the accessor is being constructed, so the capture has to start
  // before this line.
  ArgAccessor args(*b.net_def().op[0]);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Duplicated argument axis found in operator x"),
            std::string::npos);
  EXPECT_EQ(args.get_single<int32_t>("axis", 0), 3);
  EXPECT_EQ(args.get_single<float>("f", 0.f), 2.5f);
  EXPECT_EQ(args.get_single<std::string>("s", "off"), "on");
  EXPECT_EQ(args.get_repeated<int32_t>("ints", {}), (std::vector<int32_t>{4, -5}));
  EXPECT_EQ(args.get_single<int32_t>("missing", 7), 7);
  EXPECT_EQ(args.get_single<float>("missing", 0.5f), 0.5f);
  EXPECT_FALSE(args.get_single<bool>("missing", false));
  EXPECT_EQ(args.get_repeated<int32_t>("missing", {1, 2}), (std::vector<int32_t>{1, 2}));

  OperatorDef def = *b.net_def().op[0];
  // A name that isn't there yet is appended at the end, with its float field zero.
  set_int_argument(&def, "new", -4);
  ASSERT_EQ(def.arg.back()->name, "new");
  EXPECT_EQ(def.arg.back()->i, -4);
  EXPECT_EQ(def.arg.back()->f, 0.f);
  set_int_argument(&def, "f", 6);  // updates i and keeps f
  // Index 2 is "f", because both "axis" entries are still stored in front of it.
  EXPECT_EQ(def.arg[2]->i, 6);
  EXPECT_EQ(def.arg[2]->f, 2.5f);
}

}  // namespace
}  // namespace qvd
