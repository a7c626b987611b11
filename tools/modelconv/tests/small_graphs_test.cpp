// Small hand-made tfjs graphs, one per conversion path that the public
// networks do not reach, checked against the reference on random inputs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/modelconv/modelconv.h"
#include "tools/modelconv/tests/net_runner.h"

namespace modelconv {
namespace {

using nlohmann::json;

// Base64 of the attribute strings the graphs use.
const char* const kSame = "U0FNRQ==";
const char* const kValid = "VkFMSUQ=";
const char* const kExplicit = "RVhQTElDSVQ=";
const char* const kReflect = "UkVGTEVDVA==";
const char* const kSymmetric = "U1lNTUVUUklD";

// Writes an integer list attribute the way protobuf's JSON form does, with 64-bit numbers as
// strings: {1, 2} becomes {"list": {"i": ["1", "2"]}}.
json ints(std::vector<int64_t> v) {
  json l = json::array();
  for (int64_t x : v) l.push_back(std::to_string(x));
  return {{"list", {{"i", l}}}};
}
// Expects text that is already in base64; nothing is encoded here.
json str(const char* b64) { return {{"s", b64}}; }

// A graph being written: nodes, and weights with random or given values.
class Graph {
 public:
  // Each graph starts with its input, a placeholder named "x". The cases and the test refer to it
  // by that name.
  explicit Graph(std::vector<int64_t> input_shape) : shape_(std::move(input_shape)) {
    json dims = json::array();
    for (int64_t d : shape_) dims.push_back({{"size", std::to_string(d)}});
    nodes_.push_back({{"name", "x"}, {"op", "Placeholder"}, {"attr", {{"shape", {{"shape", {{"dim", dims}}}}}}}});
  }
  // Adds a constant node together with its data and returns its name. An empty `values` asks for
  // random numbers; otherwise the caller has to give as many as the shape holds, and a scalar,
  // with shape {}, holds one.
  std::string weight(const std::string& name, std::vector<int64_t> shape, std::vector<float> values = {}) {
    int64_t n = 1;
    for (int64_t d : shape) n *= d;
    if (values.empty()) {
      std::uniform_real_distribution<float> d(-1.f, 1.f);
      for (int64_t i = 0; i < n; ++i) values.push_back(d(gen_));
    }
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    // The manifest carries no offsets: a weight is found by its place in the shard. Bytes and
    // specs therefore have to be appended in the same order, here and in `int_weight`.
    bytes_.insert(bytes_.end(), p, p + values.size() * 4);
    specs_.push_back({{"name", name}, {"shape", shape}, {"dtype", "float32"}});
    nodes_.push_back({{"name", name}, {"op", "Const"}});
    return name;
  }
  // For sizes, paddings and axes, whose values steer the operation; that is why there is no random
  // fill.
  std::string int_weight(const std::string& name, std::vector<int64_t> shape, std::vector<int32_t> values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    bytes_.insert(bytes_.end(), p, p + values.size() * 4);
    specs_.push_back({{"name", name}, {"shape", shape}, {"dtype", "int32"}});
    nodes_.push_back({{"name", name}, {"op", "Const"}});
    return name;
  }
  std::string node(const std::string& name, const std::string& op, std::vector<std::string> inputs,
                   json attr = json::object()) {
    nodes_.push_back({{"name", name}, {"op", op}, {"input", inputs}, {"attr", attr}});
    return name;
  }
  // Writes model.json and its shard into a fresh folder; returns the JSON path.
  std::string write() {
    char pattern[] = "/tmp/modelconv-graph-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    json j = {{"format", "graph-model"},
              {"modelTopology", {{"node", nodes_}, {"library", json::object()}, {"versions", {{"producer", 440}}}}},
              {"weightsManifest", json::array({{{"paths", {"w.bin"}}, {"weights", specs_}}})}};
    // The temporary streams close at the end of their statements, so both files are complete when
    // the path is returned.
    std::ofstream(dir + "/model.json") << j.dump();
    std::ofstream(dir + "/w.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    return dir + "/model.json";
  }
  const std::vector<int64_t>& shape() const { return shape_; }

 private:
  std::vector<int64_t> shape_;
  json nodes_ = json::array();
  json specs_ = json::array();
  std::vector<uint8_t> bytes_;
  // Seeded per graph, so a case gets the same weights whatever ran before it. Adding a random
  // weight early in a case changes the ones drawn after it.
  std::mt19937 gen_{42};
};

// Strides and dilations follow NHWC order, as in {1, height, width, 1}. Explicit paddings are
// eight numbers, a before and after pair per dimension. The pooling cases use these attributes too
// and add their window size.
json conv_attr(std::vector<int64_t> strides, const char* padding, std::vector<int64_t> explicit_pads = {}) {
  json a = {{"strides", ints(strides)}, {"padding", str(padding)}, {"data_format", str("TkhXQw==")},
            {"dilations", ints({1, 1, 1, 1})}};
  if (!explicit_pads.empty()) a["explicit_paddings"] = ints(explicit_pads);
  return a;
}

struct Case {
  const char* what;
  std::vector<int64_t> input;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*build)(Graph&);
  std::vector<int64_t> output;  // NHWC, as the graph computes it
};

const Case kCases[] = {
    {"conv, explicit padding the engine splits otherwise", {1, 7, 6, 3},
     [](Graph& g) {
       g.weight("w", {3, 3, 3, 4});
       // Pads 2 rows on top and 1 column on the right. Height gives (7 + 2 - 3) / 2 + 1 = 4 and
       // width (6 + 1 - 3) / 2 + 1 = 3. SAME would put one row on each side instead.
       g.node("y", "Conv2D", {"x", "w"}, conv_attr({1, 2, 2, 1}, kExplicit, {0, 0, 2, 0, 0, 1, 0, 0}));
     },
     {1, 4, 3, 4}},
    {"conv 5x5 stride 2 SAME, odd size, bias and relu6 folded", {1, 9, 11, 2},
     [](Graph& g) {
       g.weight("w", {5, 5, 2, 3});
       g.weight("b", {3});
       // SAME rounds the size up: 9 / 2 gives 5 and 11 / 2 gives 6.
       g.node("c", "Conv2D", {"x", "w"}, conv_attr({1, 2, 2, 1}, kSame));
       g.node("a", "BiasAdd", {"c", "b"});
       g.node("y", "Relu6", {"a"});
     },
     {1, 5, 6, 3}},
    {"depthwise with multiplier 2, fused conv with PReLU", {1, 8, 8, 3},
     [](Graph& g) {
       // Three input channels times a multiplier of 2 make six, which is the input depth of the
       // filter "w" below.
       g.weight("dw", {3, 3, 3, 2});
       g.node("d", "DepthwiseConv2dNative", {"x", "dw"}, conv_attr({1, 1, 1, 1}, kSame));
       g.weight("w", {1, 1, 6, 4});
       g.weight("b", {4});
       g.weight("alpha", {4});
       json a = conv_attr({1, 1, 1, 1}, kValid);
       a["fused_ops"] = {{"list", {{"s", {"Qmlhc0FkZA==", "UHJlbHU="}}}}};
       // Counts the inputs after the filter: here the bias and the PReLU slopes, in that order.
       a["num_args"] = {{"i", "2"}};
       g.node("y", "_FusedConv2D", {"d", "w", "b", "alpha"}, a);
     },
     {1, 8, 8, 4}},
    {"fused conv 1 x 2 strides SAME with relu6, fused depthwise with leaky relu", {1, 6, 6, 3},
     [](Graph& g) {
       g.weight("w", {3, 3, 3, 4});
       g.weight("b", {4});
       json a = conv_attr({1, 1, 2, 1}, kSame);
       a["fused_ops"] = {{"list", {{"s", {"Qmlhc0FkZA==", "UmVsdTY="}}}}};
       a["num_args"] = {{"i", "1"}};
       g.node("c", "_FusedConv2D", {"x", "w", "b"}, a);
       g.weight("dw", {3, 3, 4, 1});
       // The mostly negative biases shift values to the side where the slope of 0.15 applies: -2
       // becomes -0.3.
       g.weight("db", {4}, {-3.f, -1.f, 0.5f, -2.f});
       json d = conv_attr({1, 1, 1, 1}, kSame);
       d["fused_ops"] = {{"list", {{"s", {"Qmlhc0FkZA==", "TGVha3lSZWx1"}}}}};
       d["num_args"] = {{"i", "1"}};
       d["leakyrelu_alpha"] = {{"f", 0.15}};
       g.node("y", "FusedDepthwiseConv2dNative", {"c", "dw", "db"}, d);
     },
     {1, 6, 3, 4}},
    {"max and average pooling, SAME on odd sizes", {1, 7, 5, 2},
     [](Graph& g) {
       json a = conv_attr({1, 2, 2, 1}, kSame);
       a["ksize"] = ints({1, 3, 3, 1});
       g.node("m", "MaxPool", {"x"}, a);
       // Sizes go from 7 x 5 to 4 x 3 to 2 x 2. At the border TensorFlow averages over the real
       // cells only, leaving the padding out of the divisor.
       g.node("y", "AvgPool", {"m"}, a);
     },
     {1, 2, 2, 2}},
    {"transposed convolution, stride 2 SAME to an odd size", {1, 4, 5, 3},
     [](Graph& g) {
       // The output size has to be given, because with stride 2 both 7 x 9 and 8 x 10 would come
       // from a 4 x 5 input. The filter lists its output channels before its input channels.
       g.int_weight("size", {4}, {1, 7, 9, 2});
       g.weight("w", {3, 3, 2, 3});
       g.node("y", "Conv2DBackpropInput", {"size", "w", "x"}, conv_attr({1, 2, 2, 1}, kSame));
     },
     {1, 7, 9, 2}},
    {"half-pixel bilinear doubling", {1, 5, 3, 2},
     [](Graph& g) {
       g.int_weight("size", {2}, {10, 6});
       g.node("y", "ResizeBilinear", {"x", "size"}, {{"half_pixel_centers", {{"b", true}}}, {"align_corners", {{"b", false}}}});
     },
     {1, 10, 6, 2}},
    {"constants on either side of sub, div, min, max", {1, 4, 4, 3},
     [](Graph& g) {
       g.weight("s", {}, {0.75f});
       g.weight("k", {3}, {2.f, -3.f, 0.5f});
       // Sub and RealDiv depend on the order of their operands, so the constant stands on the left
       // in some nodes and on the right in others. For x = 0.25 in the first channel: 0.75 - 0.25
       // = 0.5, divided by 2 is 0.25, 2 - 0.25 = 1.75, and neither bound changes it.
       g.node("a", "Sub", {"s", "x"});
       g.node("b", "RealDiv", {"a", "k"});
       g.node("c", "Sub", {"k", "b"});
       g.node("d", "Maximum", {"c", "s"});
       g.node("y", "Minimum", {"d", "k"});
     },
     {1, 4, 4, 3}},
    {"channel broadcast between two tensors, squared difference, tanh", {1, 6, 6, 4},
     [](Graph& g) {
       json a = conv_attr({1, 6, 6, 1}, kValid);
       // The window covers the whole 6 x 6 image, so the pool leaves one value per channel, which
       // the Mul spreads over all positions.
       a["ksize"] = ints({1, 6, 6, 1});
       g.node("p", "AvgPool", {"x"}, a);
       g.node("m", "Mul", {"x", "p"});
       g.node("q", "SquaredDifference", {"m", "x"});
       g.node("y", "Tanh", {"q"});
     },
     {1, 6, 6, 4}},
    {"pads: constant, reflect, symmetric, concat on channels", {1, 4, 5, 2},
     [](Graph& g) {
       // One before and after pair per NHWC dimension: height 4 + 1 + 2 = 7, width 5 + 0 + 1 = 6.
       // The other paddings must also reach 7 x 6, or the three tensors could not be joined on
       // channels.
       g.int_weight("p1", {4, 2}, {0, 0, 1, 2, 0, 1, 0, 0});
       g.weight("v", {}, {0.5f});
       g.node("a", "PadV2", {"x", "p1", "v"});
       g.int_weight("p2", {4, 2}, {0, 0, 2, 1, 1, 0, 0, 0});
       // Reflect leaves the border row out and symmetric repeats it: two rows ahead of a, b, c are
       // c, b in the first mode and b, a in the second.
       g.node("b", "MirrorPad", {"x", "p2"}, {{"mode", str(kReflect)}});
       g.node("c", "MirrorPad", {"x", "p2"}, {{"mode", str(kSymmetric)}});
       g.int_weight("axis", {}, {3});
       g.node("y", "ConcatV2", {"a", "b", "c", "axis"}, {{"N", {{"i", "3"}}}});
     },
     {1, 7, 6, 6}},
    {"channel padding and AddN", {1, 4, 4, 2},
     [](Graph& g) {
       g.int_weight("p", {4, 2}, {0, 0, 0, 0, 0, 0, 0, 3});
       g.node("a", "Pad", {"x", "p"});
       g.node("r", "Relu", {"a"});
       // The same tensor enters twice, so the sum is 2a + relu(a): -1 gives -2 and 1 gives 3.
       g.node("y", "AddN", {"a", "r", "a"}, {{"N", {{"i", "3"}}}});
     },
     {1, 4, 4, 5}},
    {"dilated conv, VALID, sigmoid", {1, 9, 10, 2},
     [](Graph& g) {
       g.weight("w", {3, 3, 2, 3});
       json a = conv_attr({1, 1, 1, 1}, kValid);
       // Replaces the default of 1. A 3 x 3 filter with dilation 2 spans 5 cells, so 9 x 10
       // shrinks to 5 x 6.
       a["dilations"] = ints({1, 2, 2, 1});
       g.node("c", "Conv2D", {"x", "w"}, a);
       g.node("y", "Sigmoid", {"c"});
     },
     {1, 5, 6, 3}},
    {"transposed convolution, strides 1 x 2 with unequal paddings", {1, 4, 5, 3},
     [](Graph& g) {
       g.int_weight("size", {4}, {1, 4, 10, 2});
       g.weight("w", {3, 5, 2, 3});
       // Total padding in width is (5 - 1) * 2 + 5 - 10 = 3, split into 1 and 2. In height it is
       // (4 - 1) * 1 + 3 - 4 = 2, one on each side.
       g.node("y", "Conv2DBackpropInput", {"size", "w", "x"}, conv_attr({1, 1, 2, 1}, kSame));
     },
     {1, 4, 10, 2}},
    // A convolution read twice keeps its bias and activation apart; a bias
    // after an activation stays an addition; relu6 and leaky relu alone.
    {"what may not fold into a convolution", {1, 5, 4, 3},
     [](Graph& g) {
       g.weight("w", {3, 3, 3, 4});
       g.weight("b", {4});
       g.node("c", "Conv2D", {"x", "w"}, conv_attr({1, 1, 1, 1}, kSame));
       g.node("a", "BiasAdd", {"c", "b"});
       g.node("r", "Relu", {"c"});
       g.node("s", "AddV2", {"a", "r"});
       g.weight("w2", {1, 1, 4, 4}, {2.f, -1.f, 1.5f, 0.5f, -2.f, 1.f, 0.5f, 2.5f, 1.f, 2.f, -1.5f, 1.f,
                                     0.5f, -0.5f, 2.f, -2.f});
       g.weight("b2", {4});
       g.node("d", "Conv2D", {"s", "w2"}, conv_attr({1, 1, 1, 1}, kValid));
       // The bias is the first operand here, and "d" is read again by the Relu6 below.
       g.node("e", "AddV2", {"b2", "d"});
       g.node("q", "Relu6", {"d"});
       g.node("f", "AddV2", {"e", "q"});
       g.node("l", "LeakyRelu", {"f"}, {{"alpha", {{"f", 0.3}}}});
       g.weight("w3", {1, 1, 4, 4});
       g.weight("b3", {4});
       g.node("h", "Conv2D", {"l", "w3"}, conv_attr({1, 1, 1, 1}, kValid));
       g.node("k", "Relu", {"h"});
       // Adding after the Relu differs from adding before it: for -1 and a bias of 0.5 this gives
       // 0.5, while a bias inside the convolution would give 0.
       g.node("y", "BiasAdd", {"k", "b3"});
     },
     {1, 5, 4, 4}},
    {"concat on height, then on width by a negative axis", {1, 3, 2, 2},
     [](Graph& g) {
       g.node("r", "Relu", {"x"});
       g.int_weight("h", {}, {1});
       g.node("a", "ConcatV2", {"x", "r", "h"}, {{"N", {{"i", "2"}}}});
       // Counted from the end, -2 of four dimensions is the width. The heights join to 3 + 3 = 6
       // and the widths to 2 + 2 = 4.
       g.int_weight("w", {}, {-2});
       g.node("y", "ConcatV2", {"a", "a", "w"}, {{"N", {{"i", "2"}}}});
     },
     {1, 6, 4, 2}},
};

TEST(SmallGraphs, MatchTheReference) {
  const std::string why = testing::reference_missing();
  if (!why.empty()) GTEST_SKIP() << why;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Graph g(c.input);
    c.build(g);
    const std::string path = g.write();
    ConvertResult r;
    std::string error;
    ASSERT_TRUE(convert_file(path, {}, &r, &error)) << error;
    int64_t n = 1;
    for (int64_t d : c.input) n *= d;
    // Seeded anew for each case, so its input does not depend on its place in the table.
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> dist(-2.f, 2.f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = dist(gen);
    std::vector<std::string> names;
    auto want = testing::run_reference(path, x, c.input, &error, &names);
    ASSERT_EQ(want.size(), 1u) << error;
    ASSERT_EQ(r.outputs.size(), 1u);
    const auto& d = r.outputs[0].shape;
    // Guards the reads of d[0] to d[3] that follow.
    ASSERT_EQ(d.size(), 4u);
    // The declared shape sizes the engine's buffers and the caller's.
    EXPECT_EQ(d, (std::vector<int64_t>{c.output[0], c.output[3], c.output[1], c.output[2]}));
    // The declared shape is NCHW and the engine is asked for NHWC: {1, 4, 4, 3} becomes {1, 4, 3,
    // 4}, the layout in which the reference returns its values.
    testing::EngineRun run = testing::run_engine(r.model, {"x"}, {c.input}, {x}, {r.outputs[0].name},
                                                 {{d[0], d[2], d[3], d[1]}}, 2);
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.outputs[0].size(), want[0].size());
    // This bound is absolute, without the scaling by the largest value that the network tests
    // apply.
    EXPECT_LE(testing::max_abs_diff(run.outputs[0], want[0]), 1e-5);
    // Cuts the file name off to get the folder that `write` made. A failed ASSERT returns before
    // this point, which leaves the graph on disk.
    std::system(("rm -rf '" + path.substr(0, path.rfind('/')) + "'").c_str());
  }
}

}  // namespace
}  // namespace modelconv
