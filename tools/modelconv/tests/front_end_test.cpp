// The tfjs reader and the converter's refusals, on small hand-made graphs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/modelconv/modelconv.h"
#include "tools/modelconv/tests/net_runner.h"
#include "tools/modelconv/tfjs_model.h"

namespace modelconv {
namespace {

// Copies `n` raw bytes of an object as they lie in memory, in the host's byte order, to stand in
// for shard contents. `n` counts bytes, not elements: two uint16 halves take 4.
std::vector<uint8_t> bytes_of(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Four weights of different widths share one shard, so each value also checks where the one before
// it ended. A linear quantisation gives stored * scale + min: q8's 255 becomes 255 * 0.5 - 1 =
// 126.5, and q16's 8 becomes 8 * 0.25 + 2 = 4.
TEST(TfjsReader, DequantisesFloat16Uint8AndUint16Weights) {
  const std::string json = R"({"modelTopology": {"node": [
      {"name": "h", "op": "Const"}, {"name": "q8", "op": "Const"}, {"name": "q16", "op": "Const"},
      {"name": "i", "op": "Const"}]},
    "weightsManifest": [{"paths": ["x.bin"], "weights": [
      {"name": "h", "shape": [2], "dtype": "float32", "quantization": {"dtype": "float16"}},
      {"name": "q8", "shape": [3], "dtype": "float32", "quantization": {"dtype": "uint8", "scale": 0.5, "min": -1}},
      {"name": "q16", "shape": [1], "dtype": "float32", "quantization": {"dtype": "uint16", "scale": 0.25, "min": 2}},
      {"name": "i", "shape": [1], "dtype": "int32"}]}]})";
  std::vector<uint8_t> w;
  const uint16_t halves[2] = {0x3c00, 0xc000};  // 1, -2
  const uint8_t q8[3] = {0, 2, 255};
  const uint16_t q16 = 8;
  const int32_t i = -7;
  // The order must follow the manifest's weights, since nothing in the data marks where one ends.
  // Here h starts at byte 0, q8 at 4, q16 at 7 and i at 9, 13 bytes in all; q16 and i therefore
  // start at odd offsets.
  for (const auto& part : {bytes_of(halves, 4), bytes_of(q8, 3), bytes_of(&q16, 2), bytes_of(&i, 4)})
    w.insert(w.end(), part.begin(), part.end());
  TfModel m;
  std::string error;
  ASSERT_TRUE(parse_tfjs_model(json, w, &m, &error)) << error;
  EXPECT_EQ(m.weights.at("h").f, (std::vector<float>{1.f, -2.f}));
  EXPECT_EQ(m.weights.at("q8").f, (std::vector<float>{-1.f, 0.f, 126.5f}));
  EXPECT_EQ(m.weights.at("q16").f, (std::vector<float>{4.f}));
  // Integer weights are kept in `i`, apart from the floats in `f`, so -7 is compared as an integer
  // without a rounding step.
  EXPECT_EQ(m.weights.at("i").i, (std::vector<int32_t>{-7}));
}

// A quantisation that leaves out its scale or minimum takes 1 and 0 for it:
// the stored integers are the values, shifted by a given minimum alone.
TEST(TfjsReader, QuantisationWithoutScaleOrMinimumTakesOneAndZero) {
  // `params` is pasted into the quantization object right after its dtype, so a non-empty one has
  // to begin with a comma. With only a minimum of -2 the stored 3 gives 3 * 1 - 2 = 1; with only a
  // scale of 0.5 the stored 200 gives 200 * 0.5 + 0 = 100.
  const struct {
    const char* type;
    const char* params;
    std::vector<float> values;  // of the stored 0, 3, 200
  } cases[] = {
      {"uint8", "", {0.f, 3.f, 200.f}},
      {"uint16", "", {0.f, 3.f, 200.f}},
      {"uint8", R"(, "min": -2)", {-2.f, 1.f, 198.f}},
      {"uint16", R"(, "min": -2)", {-2.f, 1.f, 198.f}},
      {"uint8", R"(, "scale": 0.5)", {0.f, 1.5f, 100.f}},
      {"uint16", R"(, "scale": 0.5)", {0.f, 1.5f, 100.f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.params);
    const std::string json = std::string(R"({"modelTopology": {"node": [{"name": "q", "op": "Const"}]},
      "weightsManifest": [{"paths": ["x.bin"], "weights": [
        {"name": "q", "shape": [3], "dtype": "float32", "quantization": {"dtype": ")") +
                             c.type + "\"" + c.params + "}}]}]}";
    std::vector<uint8_t> w;
    // The stored values stay below 256 so that both types can hold them. They make 3 bytes as
    // uint8 and 6 as uint16; the width must match the dtype, because the reader refuses data that
    // is too short or left over.
    for (uint16_t v : {0, 3, 200}) {
      if (std::string(c.type) == "uint8") {
        w.push_back(static_cast<uint8_t>(v));
      } else {
        const auto b = bytes_of(&v, 2);
        w.insert(w.end(), b.begin(), b.end());
      }
    }
    TfModel m;
    std::string error;
    ASSERT_TRUE(parse_tfjs_model(json, w, &m, &error)) << error;
    EXPECT_EQ(m.weights.at("q").f, c.values);
  }
}

// One input that `parse_tfjs_model` must refuse. `weight_bytes` is the length of a zero-filled
// weight buffer, as only its size matters here, and `message` need only be a part of the error.
struct BadModel {
  const char* what;
  std::string json;
  size_t weight_bytes;
  const char* message;
};

TEST(TfjsReader, RefusesMalformedModels) {
  // Four float32 values need exactly 16 bytes. The cases below give 8, which ends inside the
  // weight, and 20, which leaves 4 bytes over.
  const std::string one_weight =
      R"({"modelTopology": {"node": [{"name": "w", "op": "Const"}]},
          "weightsManifest": [{"paths": ["x.bin"], "weights": [{"name": "w", "shape": [4], "dtype": "float32"}]}]})";
  const BadModel cases[] = {
      {"not JSON", "{\"modelTopology\": ", 0, "not a JSON object"},
      {"layers model", R"({"modelTopology": {"class_name": "Sequential"}})", 0, "not a graph model"},
      {"short shard", one_weight, 8, "runs past the end"},
      // A shard longer than its weights: the manifest does not describe it.
      {"trailing bytes", one_weight, 20, "holds 4 bytes that the manifest's weights do not use"},
      {"shape as text", R"({"modelTopology": {"node": []}, "weightsManifest": [{"paths": [], "weights": [
           {"name": "w", "shape": [{"x": 1}], "dtype": "float32"}]}]})", 0, "expected an integer"},
      {"data without manifest", R"({"modelTopology": {"node": []}})", 4, "without a weightsManifest"},
      {"odd quantisation",
       R"({"modelTopology": {"node": []}, "weightsManifest": [{"paths": [], "weights": [
           {"name": "w", "shape": [1], "dtype": "float32", "quantization": {"dtype": "int4"}}]}]})",
       0, "unsupported quantisation type int4"},
      {"negative shape",
       R"({"modelTopology": {"node": []}, "weightsManifest": [{"paths": [], "weights": [
           {"name": "w", "shape": [-3], "dtype": "float32"}]}]})",
       0, "shape out of range"},
  };
  // The model and the error are new for each case, so a message cannot be left over from the one
  // before. EXPECT rather than ASSERT lets the remaining cases run after a failure.
  for (const BadModel& c : cases) {
    TfModel m;
    std::string error;
    EXPECT_FALSE(parse_tfjs_model(c.json, std::vector<uint8_t>(c.weight_bytes), &m, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// Weights in files: each manifest group's weights must use its shards'
// bytes exactly; an edit of one dtype or quantisation moves every later
// weight and is refused naming the shard.
TEST(TfjsReader, ShardsMustHoldExactlyTheManifestsWeights) {
  char pattern[] = "/tmp/modelconv-shards-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // Opening with "wb" empties an existing file, which lets the cases below rewrite model.json in
  // place. The ASSERT returns from this lambda alone: the test is marked failed but carries on.
  auto write = [&](const std::string& name, const std::string& text) {
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  };
  // Two groups with separate shards: `a_dtype` changes how many bytes a takes from the first,
  // `b_quant` how many b takes from the second. `b_quant` follows b's dtype inside the same
  // object, so it is empty or begins with a comma.
  auto manifest = [](const std::string& a_dtype, const std::string& b_quant) {
    return R"({"modelTopology": {"node": [{"name": "a", "op": "Const"}, {"name": "b", "op": "Const"}]},
      "weightsManifest": [
        {"paths": ["g1-1.bin", "g1-2.bin"], "weights": [{"name": "a", "shape": [3], "dtype": ")" + a_dtype +
           R"("}]},
        {"paths": ["g2.bin"], "weights": [{"name": "b", "shape": [2], "dtype": "float32")" + b_quant +
           "}]}]}";
  };
  // As float32, a needs 3 * 4 = 12 bytes, 8 in the first shard and 4 in the second, so its last
  // element comes from the second file. b needs 2 * 4 = 8.
  write("g1-1.bin", std::string(8, '\0'));  // a spans the two shards of its group
  write("g1-2.bin", std::string(4, '\0'));
  write("g2.bin", std::string(8, '\0'));
  // The files keep their sizes while the manifest changes. With uint8, b uses 2 of its 8 bytes and
  // leaves 6; with float16 it uses 4 and leaves 4. In that case a is int32, as wide as float32, so
  // its own group still fits. As bool, a uses 3 of 12 bytes and leaves 9, reported under the first
  // shard of the group.
  const struct {
    std::string json;
    const char* message;  // empty: loads
  } cases[] = {
      {manifest("float32", ""), ""},
      {manifest("float32", R"(, "quantization": {"dtype": "uint8", "scale": 1})"), "g2.bin holds 6 bytes"},
      {manifest("int32", R"(, "quantization": {"dtype": "float16"})"), "g2.bin holds 4 bytes"},
      {manifest("bool", ""), "g1-1.bin holds 9 bytes"},
  };
  for (const auto& c : cases) {
    write("model.json", c.json);
    TfModel m;
    std::string error;
    const bool ok = load_tfjs_model(dir + "/model.json", &m, &error);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(ok) << error;
      // Three elements show that the two shards were joined before the weight was read.
      EXPECT_EQ(m.weights.at("a").f.size(), 3u);
    } else {
      EXPECT_FALSE(ok) << c.json;
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_NE(error.find(dir), std::string::npos) << "names the file: " << error;
    }
  }
  // The folder has to exist for the last case below, which names it as a shard and expects the
  // directory message instead of the one for a missing file.
  mkdir((dir + "/sub").c_str(), 0755);
  // The path itself is judged, not just its first part: "sub/../../g2.bin" starts inside the
  // folder and then climbs out of it. An absolute path is refused even when, as here, it points at
  // a file in the model's own folder.
  const struct {
    std::string path;
    std::string message;
  } bad_paths[] = {
      {"../g2.bin", "leaves the model's folder"},
      {"sub/../../g2.bin", "leaves the model's folder"},
      {dir + "/g2.bin", "leaves the model's folder"},
      {"missing.bin", "cannot read weight shard " + dir + "/missing.bin"},
      {"sub", "cannot read weight shard " + dir + "/sub: it is a directory"},
  };
  for (const auto& c : bad_paths) {
    // The group lists no weights, yet its shard path must still be checked and the file read, so a
    // bad path is refused whether or not a weight needs it.
    write("model.json", R"({"modelTopology": {"node": []}, "weightsManifest": [{"paths": [")" + c.path +
                            R"("], "weights": []}]})");
    TfModel m;
    std::string error;
    EXPECT_FALSE(load_tfjs_model(dir + "/model.json", &m, &error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
  }
  // The loops above use EXPECT, so a failed case still reaches this removal of the temporary
  // folder.
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(TfjsReader, MissingFilesAreReported) {
  TfModel m;
  std::string error;
  EXPECT_FALSE(load_tfjs_model("/nonexistent/model.json", &m, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  // A folder opens like a file and reads as nothing.
  EXPECT_FALSE(load_tfjs_model("/tmp", &m, &error));
  // `error` was already set by the call before, so the check asks for the path and the reason,
  // which the earlier message cannot contain.
  EXPECT_NE(error.find("cannot read /tmp: it is a directory"), std::string::npos) << error;
}

// input -> <op> -> output, with an optional constant second input.
std::string one_op_graph(const std::string& op, const std::string& attr = "{}") {
  return R"({"modelTopology": {"node": [
      {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"}, {"size": "4"}, {"size": "4"}, {"size": "2"}]}}}},
      {"name": "y", "op": ")" + op + R"(", "input": ["x"], "attr": )" + attr + R"(}]}})";
}

// input -> ResizeBilinear(input, size) -> output; the size is 8 bytes of
// weights. Attributes left out are false.
std::string resize_graph(bool half_pixel, bool corners) {
  std::string attr = half_pixel ? R"("half_pixel_centers": {"b": true})" : "";
  // The comma is added only when the half-pixel attribute is there, as a leading one would make
  // the JSON invalid.
  if (corners) attr += std::string(attr.empty() ? "" : ", ") + R"("align_corners": {"b": true})";
  return R"({"modelTopology": {"node": [
      {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"}, {"size": "4"}, {"size": "4"}, {"size": "2"}]}}}},
      {"name": "size", "op": "Const"},
      {"name": "y", "op": "ResizeBilinear", "input": ["x", "size"], "attr": {)" + attr + R"(}}]},
    "weightsManifest": [{"paths": ["x.bin"], "weights": [{"name": "size", "shape": [2], "dtype": "int32"}]}]})";
}

// Each graph here is sound enough for the reader, and it is `convert_model` that must turn it
// down. A graph the reader itself refuses belongs in `RefusesMalformedModels`, since the ASSERT on
// parsing would end this test.
TEST(Converter, RefusesWhatItCannotMapNamingTheOp) {
  // An output is a node that no other reads. When a and b read only each other there is none, so
  // that graph is refused for its outputs; a cycle is named only when an output leads to it, as z
  // does to the y that reads itself. Among the sizes, 4000000000 is beyond int32 on its own, while
  // 60000 is fine as a dimension but 60000 * 60000 * 3 is 10.8 billion elements. The huge stride
  // is the largest int64, so adding anything to it would overflow.
  const struct {
    std::string json;
    const char* message;
    // Zero suits the graphs without a manifest; the resize cases override it with 8 for their size
    // weight.
    size_t weight_bytes = 0;
  } cases[] = {
      {one_op_graph("Softplus"), "unsupported op Softplus (node y)"},
      {one_op_graph("AvgPool", R"({"ksize": {"list": {"i": ["1", "2", "2", "1"]}},
          "strides": {"list": {"i": ["1", "2", "2", "1"]}}, "data_format": {"s": "TkNIVw=="}})"),
       "uses data_format NCHW"},
      {one_op_graph("MaxPool", R"({"ksize": {"list": {"i": ["1", "0", "2", "1"]}},
          "strides": {"list": {"i": ["1", "1", "1", "1"]}}, "padding": {"s": "VkFMSUQ="}})"),
       "the window must be at least 1x1"},
      {one_op_graph("AvgPool", R"({"ksize": {"list": {"i": ["1", "5", "5", "1"]}},
          "strides": {"list": {"i": ["1", "1", "1", "1"]}}, "padding": {"s": "VkFMSUQ="}})"),
       "the window does not fit the input"},
      {R"({"modelTopology": {"node": [{"name": "y", "op": "Relu", "input": ["nowhere"]}]}})",
       "reads nowhere, which no node makes"},
      {R"({"modelTopology": {"node": [
          {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"}, {"size": "4"}, {"size": "4"}, {"size": "2"}]}}}},
          {"name": "a", "op": "AddV2", "input": ["x", "b"]}, {"name": "b", "op": "Relu", "input": ["a"]},
          {"name": "y", "op": "Relu", "input": ["a"]}]}})",
       "the graph has a cycle through a"},
      {R"({"modelTopology": {"node": [{"name": "y", "op": "Relu", "input": ["y"]}, {"name": "z", "op": "Relu", "input": ["y"]}]}})",
       "the graph has a cycle through y"},
      // Nothing left to compute is not a model.
      {R"({"modelTopology": {"node": []}})", "the graph has no outputs"},
      {R"({"modelTopology": {"node": [{"name": "a", "op": "Relu", "input": ["b"]}, {"name": "b", "op": "Relu", "input": ["a"]}]}})",
       "the graph has no outputs"},
      {R"({"modelTopology": {"node": [
          {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"}, {"size": "4"}, {"size": "4"}, {"size": "2"}]}}}}]}})",
       "output x is the graph's input, with no node between them"},
      {one_op_graph("Identity"), "output y is the graph's input, with no node between them"},
      // Sizes that would overflow the shape arithmetic.
      {R"({"modelTopology": {"node": [
          {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"},
           {"size": "4000000000"}, {"size": "4000000000"}, {"size": "3"}]}}}},
          {"name": "y", "op": "Relu", "input": ["x"]}]}})",
       "has a dimension of 4000000000"},
      {R"({"modelTopology": {"node": [
          {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"},
           {"size": "60000"}, {"size": "60000"}, {"size": "3"}]}}}},
          {"name": "y", "op": "Relu", "input": ["x"]}]}})",
       "is empty or too large"},
      {one_op_graph("MaxPool", R"({"ksize": {"list": {"i": ["1", "2", "2", "1"]}},
          "strides": {"list": {"i": ["1", "9223372036854775807", "1", "1"]}}, "padding": {"s": "U0FNRQ=="}})"),
       "stride 9223372036854775807 is out of range"},
      // Only the half-pixel bilinear resize maps to the engine's.
      {resize_graph(false, false), "without half-pixel centers is not supported", 8},
      {resize_graph(true, true), "with aligned corners is not supported", 8},
      {resize_graph(false, true), "with aligned corners is not supported", 8},
  };
  for (const auto& c : cases) {
    TfModel m;
    std::string error;
    ASSERT_TRUE(parse_tfjs_model(c.json, std::vector<uint8_t>(c.weight_bytes), &m, &error)) << error;
    ConvertResult r;
    // The empty options mean `Wrap::kNone`, so the refusals come from the plain conversion and not
    // from the matting wrapper's demands on the input.
    EXPECT_FALSE(convert_model(m, {}, &r, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Rank-4 tensors are planes inside the engine; a client still exchanges
// them as NHWC, element for element.
TEST(Converter, DeclaresNchwInputsAndOutputs) {
  TfModel m;
  std::string error;
  ASSERT_TRUE(parse_tfjs_model(one_op_graph("Relu"), {}, &m, &error)) << error;
  ConvertResult r;
  ASSERT_TRUE(convert_model(m, {}, &r, &error)) << error;
  ASSERT_EQ(r.inputs.size(), 1u);
  EXPECT_EQ(r.inputs[0].name, "x");
  // The graph declares x as 1x4x4x2 in NHWC; the two channels move to second place.
  EXPECT_EQ(r.inputs[0].shape, (std::vector<int64_t>{1, 2, 4, 4}));
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].name, "y");
  EXPECT_EQ(r.outputs[0].shape, (std::vector<int64_t>{1, 2, 4, 4}));

  // 32 is 1 * 4 * 4 * 2. With two channels stored last, even positions are channel 0 and get zero
  // or negative values, odd ones are channel 1 and get positive values. Position 2 holds -2 and
  // becomes 0, position 3 holds 3 and stays. The positive values all differ, so one that lands in
  // the wrong place shows up.
  std::vector<float> x(32), want(32);
  for (int i = 0; i < 32; ++i) {
    x[i] = static_cast<float>(i % 2 ? i : -i);
    want[i] = std::max(x[i], 0.f);
  }
  // The shapes passed are NHWC although the model declares 1x2x4x4, so the engine has to convert
  // on the way in and on the way out. Converting on one side only would return the elements in
  // another order.
  testing::EngineRun run = testing::run_engine(r.model, {"x"}, {{1, 4, 4, 2}}, {x}, {"y"}, {{1, 4, 4, 2}});
  // This has to be an ASSERT: after a failed run there may be no `outputs[0]` to read.
  ASSERT_TRUE(run.error.empty()) << run.error;
  // Exact comparison is fine, as Relu either passes a value through unchanged or gives zero.
  EXPECT_EQ(run.outputs[0], want);
}

}  // namespace
}  // namespace modelconv
