/*
 * Keeps one table of the operator types with their element types and checks the default registry
 * against it from several sides. The table must follow the order of the operator list, its keys
 * must match the registered creators in both directions, and its placer flag decides which devices
 * are expected for a type. A new operator or element type therefore needs a change in the table as
 * well as in the registry.
 */
#include "qvdnn/core/registry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace qvd {
namespace ops {
namespace {

// One operator type as it should be registered.
struct Row {
  const char* type;
  std::vector<DataType> types;
  // True for a type that brings its own device placer, false for one that uses the default placer.
  bool placer;
};

// The element types registered per operator type, in the list's order.
const std::vector<Row>& registration_table() {
  // Built on the first call and then shared by reference among the tests.
  static const std::vector<Row> rows = {
      {"Activation", {DT_FLOAT}, true},
      {"AddN", {DT_FLOAT}, true},
      {"ArgMax", {DT_FLOAT}, false},
      {"BatchNorm", {DT_FLOAT}, false},
      {"BatchToSpaceND", {DT_FLOAT, DT_UINT8}, false},
      {"BiasAdd", {DT_FLOAT}, true},
      {"Cast", {DT_FLOAT, DT_INT32}, false},
      {"ChannelShuffle", {DT_FLOAT}, true},
      {"Concat", {DT_FLOAT, DT_INT32, DT_UINT8}, true},
      {"Conv2D", {DT_FLOAT, DT_UINT8}, false},
      {"Crop", {DT_FLOAT}, true},
      {"Cumsum", {DT_FLOAT}, false},
      {"Deconv2D", {DT_FLOAT}, false},
      {"DepthToSpace", {DT_FLOAT}, false},
      {"DepthwiseConv2d", {DT_FLOAT, DT_UINT8}, false},
      {"DepthwiseDeconv2d", {DT_FLOAT}, false},
      {"DynamicLSTM", {DT_FLOAT}, false},
      {"Eltwise", {DT_FLOAT, DT_INT32, DT_UINT8}, false},
      {"ExpandDims", {DT_FLOAT, DT_INT32}, false},
      {"ExtractPooling", {DT_FLOAT}, false},
      {"Fill", {DT_FLOAT}, false},
      {"FullyConnected", {DT_FLOAT, DT_UINT8}, false},
      {"Gather", {DT_FLOAT, DT_UINT8}, false},
      {"Identity", {DT_FLOAT, DT_INT32}, false},
      {"Delay", {DT_FLOAT}, false},
      {"InferConv2dShape", {DT_FLOAT, DT_INT32}, false},
      {"KaldiBatchNorm", {DT_FLOAT}, false},
      {"LocalResponseNorm", {DT_FLOAT}, false},
      {"LSTMNonlinear", {DT_FLOAT}, false},
      {"MatMul", {DT_FLOAT, DT_UINT8}, false},
      {"OneHot", {DT_FLOAT}, false},
      {"Pad", {DT_FLOAT}, false},
      {"PadContext", {DT_FLOAT}, false},
      {"PNorm", {DT_FLOAT}, false},
      {"Pooling", {DT_FLOAT, DT_UINT8}, false},
      {"Reduce", {DT_FLOAT, DT_UINT8}, true},
      {"PriorBox", {DT_FLOAT}, false},
      {"reshape", {DT_FLOAT, DT_INT32}, false},
      {"ResizeBicubic", {DT_FLOAT}, false},
      {"ResizeBilinear", {DT_FLOAT, DT_UINT8}, false},
      {"ResizeNearestNeighbor", {DT_FLOAT}, false},
      {"Reverse", {DT_FLOAT}, false},
      {"ScalarMath", {DT_FLOAT, DT_INT32}, false},
      {"Shape", {DT_FLOAT}, false},
      {"Slice", {DT_FLOAT}, false},
      {"Softmax", {DT_FLOAT, DT_UINT8}, true},
      {"SpaceToBatchND", {DT_FLOAT, DT_UINT8}, false},
      {"SpaceToDepth", {DT_FLOAT}, false},
      {"Splice", {DT_FLOAT}, false},
      {"str_split", {DT_FLOAT}, true},
      {"Stack", {DT_FLOAT, DT_INT32}, false},
      {"StridedSlice", {DT_FLOAT, DT_INT32}, false},
      {"SqrDiffMean", {DT_FLOAT}, false},
      {"Squeeze", {DT_FLOAT, DT_UINT8}, true},
      {"SumGroup", {DT_FLOAT}, false},
      {"TargetRMSNorm", {DT_FLOAT}, false},
      {"transpose", {DT_FLOAT}, false},
      {"Unstack", {DT_FLOAT, DT_INT32}, false},
      {"Unsqueeze", {DT_FLOAT, DT_INT32}, false},
      {"dequantize", {DT_UINT8, DT_INT32}, false},
      {"quantize", {DT_UINT8}, false},
  };
  return rows;
}

// The list file is included with a macro that keeps just the type name of each entry and adds a
// comma, so the array holds the names in list order.
const char* const kListedTypes[] = {
#define QVD_OP_TYPE(file, type) type,
#include "qvdnn/core/op_types.def"
#undef QVD_OP_TYPE
};

TEST(OpRegistryTable, FollowsTheOperatorList) {
  const auto& rows = registration_table();
  // Must stop the test on a mismatch, as the loop indexes both sequences with the same i.
  ASSERT_EQ(rows.size(), std::size(kListedTypes));
  // Compares the characters, since both sides are C strings and == would compare pointers.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_STREQ(rows[i].type, kListedTypes[i]) << i;
}

// Goes from table to registry for absent creators, then from registry to table for unexpected
// ones. Either pass alone would let one kind of difference through.
TEST(OpRegistryTable, HoldsExactlyTheTableKeys) {
  const auto& rows = registration_table();
  size_t registrations = 0;
  for (const Row& r : rows) registrations += r.types.size();
  // A fixed total over all rows, to be raised or lowered with each element type added to or taken
  // from the table. A type with {DT_FLOAT, DT_UINT8} counts as two.
  EXPECT_EQ(registrations, 88u);

  DefaultOpRegistry registry;
  std::set<std::string> expected_keys;
  // Collected first and reported together, so one failure names all absent keys.
  std::vector<std::string> missing;
  for (const Row& r : rows) {
    for (DataType dt : r.types) {
      const std::string key = OpRegistry::op_key(r.type, CPU, dt);
      expected_keys.insert(key);
      if (!registry.has_creator(r.type, CPU, dt)) missing.push_back(key);
    }
  }
  for (const auto& [type, registration] : registry.registrations()) {
    // Every registered type lists the CPU as its one device, also those whose placer offers the
    // GPU.
    EXPECT_EQ(registration->devices, std::set<DeviceType>{CPU}) << type;
    for (const auto& [key, creator] : registration->creators) {
      EXPECT_TRUE(expected_keys.count(key)) << "unexpected registration " << key;
    }
  }
  std::string missing_keys;
  for (const std::string& key : missing) missing_keys += " " + key;
  EXPECT_TRUE(missing.empty()) << "missing registrations:" << missing_keys;
  // Also catches a type registered without any creator, which the loop over creators passes by.
  EXPECT_EQ(registry.registrations().size(), rows.size());
}

// The second registry is built while the first is alive and must be just as full, so building one
// may not use up the registrations.
TEST(OpRegistryTable, TwoRegistriesAreIndependent) {
  DefaultOpRegistry first;
  DefaultOpRegistry second;
  EXPECT_EQ(first.registrations().size(), second.registrations().size());
  EXPECT_TRUE(second.has_creator("Conv2D", CPU, DT_FLOAT));
}

TEST(OpRegistryTable, TraitsOfTheFloatCoreTypes) {
  DefaultOpRegistry registry;
  // One definition and one context serve all rows, with only the type name changing between them.
  // The definition has an output name but no output shapes.
  OperatorDef def;
  def.output = {"y"};
  OpTraitsContext context(nullptr, nullptr);
  context.reset(&def);
  for (const Row& r : registration_table()) {
    // An absent type is reported by the key test above, so it is skipped here.
    if (!registry.has_op_type(r.type)) continue;
    def.type = r.type;
    // Without output shapes every placer offers the GPU too; the default
    // placer offers only the registered CPU.
    const std::set<DeviceType> want =
        r.placer ? std::set<DeviceType>{CPU, GPU} : std::set<DeviceType>{CPU};
    // For example, Reduce has a placer and must give CPU and GPU, while ArgMax has none and must
    // give the CPU alone.
    EXPECT_EQ(registry.devices_for(r.type, &context), want) << r.type;
  }
}

}  // namespace
}  // namespace ops
}  // namespace qvd
