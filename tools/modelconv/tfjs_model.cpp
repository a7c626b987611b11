/*
 * Turns a TensorFlow.js graph model into a TfModel, from disk or from memory. The disk path reads
 * the JSON and the shards its manifest names into one byte buffer, noting the size of each shard.
 * Both entry points then meet in parse_checked, which runs parse for the nodes, weights and
 * outputs. Helpers below parse report trouble by throwing, and parse_checked turns that into a
 * false return with a message. The TfNode and TfTensor accessors work on the loaded result and can
 * throw to their caller.
 */
#include "tools/modelconv/tfjs_model.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "qvdnn/utils/half.h"

namespace modelconv {

namespace {

using nlohmann::json;

// Being noreturn, it can end a function that returns a value, as in json_int.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Cuts at the last colon, so "split:1" and "split:0" both become "split": which output of a node
// is read is not kept.
std::string strip_port(const std::string& name) {
  const auto colon = name.rfind(':');
  if (colon == std::string::npos) return name;
  return name.substr(0, colon);
}

// An empty shape gives 1, a scalar; a zero dimension gives 0.
int64_t element_count(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    // Dividing the limit instead of multiplying first keeps n * d from overflowing: with n = 2^20,
    // d = 2^20 passes and gives 2^40, while d = 2^21 is refused. The d > 0 test also guards the
    // division. The cap leaves room for the later multiplication by a width of up to 4 in 64 bits.
    if (d < 0 || (d > 0 && n > (int64_t{1} << 40) / d)) fail("weight shape out of range");
    n *= d;
  }
  return n;
}

// An integer of the JSON form: a number or, as GraphDefs write 64-bit
// values, a decimal string; anything else is refused.
int64_t json_int(const json& v) {
  if (v.is_number_integer()) {
    // The library stores non-negative literals as unsigned, and one above INT64_MAX would
    // otherwise come out negative.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      fail("integer " + v.dump() + " is out of range");
    return v.get<int64_t>();
  }
  // stoll throws on text that doesn't start with a number or is out of range.
  if (v.is_string()) return std::stoll(v.get<std::string>());
  fail("expected an integer, found " + v.dump());
}

// Copies instead of casting the pointer, because entries are packed without padding: a float32
// weight after a uint8 weight of 3 elements starts at byte 3.
template <typename T>
T read_le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// How one manifest entry is stored: its element count, the stored type and
// its width in bytes, the quantisation's scale and minimum.
struct Stored {
  // dtype is the type the graph sees, type the one the bytes hold. They differ for quantised
  // entries, such as float32 stored as uint8.
  std::string name, dtype, type;
  std::vector<int64_t> shape;
  int64_t count = 0;
  size_t width = 0;
  // The defaults leave a value as it is, so an entry without scale or min decodes to the plain
  // number.
  float scale = 1.f, min = 0.f;
};

// Validates an entry and works out its layout without touching the data. Both the size check and
// the decoding go through it, so they agree on the width. Missing keys inside "quantization" throw
// from the JSON library.
Stored stored_form(const json& spec) {
  if (!spec.is_object() || !spec.contains("name") || !spec.contains("shape") || !spec.contains("dtype"))
    fail("weight entry without name, shape or dtype");
  Stored st;
  st.name = spec.at("name").get<std::string>();
  for (const auto& d : spec.at("shape")) st.shape.push_back(json_int(d));
  st.count = element_count(st.shape);
  st.dtype = spec.at("dtype").get<std::string>();
  st.type = st.dtype;
  if (spec.contains("quantization")) {
    const json& q = spec.at("quantization");
    st.type = q.at("dtype").get<std::string>();
    // float16 takes no scale or minimum; the half-precision bits carry the value themselves.
    if (st.type == "uint8" || st.type == "uint16") {
      if (q.contains("scale")) st.scale = q.at("scale").get<float>();
      if (q.contains("min")) st.min = q.at("min").get<float>();
    } else if (st.type != "float16") {
      fail("weight " + st.name + ": unsupported quantisation type " + st.type);
    }
  }
  if (st.type == "float32" || st.type == "int32") st.width = 4;
  else if (st.type == "float16" || st.type == "uint16") st.width = 2;
  else if (st.type == "uint8" || st.type == "bool") st.width = 1;
  else fail("weight " + st.name + ": unsupported type " + st.type);
  const bool integral = st.dtype == "int32" || st.dtype == "bool";
  // Integers are decoded straight into int32 values, with no step that would apply a scale.
  if (integral && st.type != st.dtype) fail("weight " + st.name + ": quantised integer weights are not supported");
  return st;
}

size_t weight_size(const json& spec) {
  const Stored st = stored_form(spec);
  return static_cast<size_t>(st.count) * st.width;
}

// Decodes one manifest entry at `offset`; the caller has checked that its
// bytes lie inside the data.
void decode_weight(const json& spec, const std::vector<uint8_t>& bytes, size_t offset, TfTensor* out) {
  const Stored st = stored_form(spec);
  const size_t need = static_cast<size_t>(st.count) * st.width;
  // The offset is compared first so that the subtraction can't wrap around.
  if (offset > bytes.size() || bytes.size() - offset < need)
    fail("weight " + st.name + " runs past the end of the weight data");
  out->shape = st.shape;
  const uint8_t* p = bytes.data() + offset;
  const bool integral = st.dtype == "int32" || st.dtype == "bool";
  // Bool joins int32 and every other stored form becomes float32, so later code meets two types.
  out->dtype = integral ? "int32" : "float32";
  // The stored form picked once, not per value: a string compare for each
  // of a model's millions of values took the instrumented builds seconds.
  enum class Form { kInt32, kBool, kFloat32, kFloat16, kUint16, kUint8 };
  const std::string& stored = st.type;
  const Form form = stored == "int32"     ? Form::kInt32
                    : stored == "bool"    ? Form::kBool
                    : stored == "float32" ? Form::kFloat32
                    : stored == "float16" ? Form::kFloat16
                    : stored == "uint16"  ? Form::kUint16
                                          : Form::kUint8;
  const size_t width = st.width;
  // Just one of the two vectors is filled, the one that dtype names. The size check above means
  // the reservation is backed by bytes that are present.
  if (form == Form::kInt32 || form == Form::kBool) {
    out->i.reserve(static_cast<size_t>(st.count));
  } else {
    out->f.reserve(static_cast<size_t>(st.count));
  }
  for (int64_t k = 0; k < st.count; ++k) {
    const uint8_t* e = p + k * width;
    switch (form) {
      case Form::kInt32: out->i.push_back(read_le<int32_t>(e)); break;
      case Form::kBool: out->i.push_back(*e != 0); break;
      case Form::kFloat32: out->f.push_back(read_le<float>(e)); break;
      case Form::kFloat16: out->f.push_back(qvd::half_to_float(read_le<uint16_t>(e))); break;
      case Form::kUint16: out->f.push_back(static_cast<float>(read_le<uint16_t>(e)) * st.scale + st.min); break;
      // With scale 0.5 and min -1, a stored 3 becomes 3 * 0.5 - 1 = 0.5.
      case Form::kUint8: out->f.push_back(static_cast<float>(*e) * st.scale + st.min); break;
    }
  }
}

// One weight file of a manifest group, as read from disk.
struct Shard {
  std::string path;
  size_t size;
};

// The weights of each manifest group fill the group's shards, concatenated,
// exactly: bytes left over or missing mean the manifest does not describe
// the files (a changed dtype or quantisation moves every later weight), so
// the model is refused naming the file where the two part.
void decode_groups(const json& manifest, const std::vector<uint8_t>& bytes,
                   const std::vector<std::vector<Shard>>* shards, TfModel* model) {
  if (!manifest.is_array()) fail("weightsManifest is not a list");
  // load_tfjs_model adds one shard list per manifest group, and the two are matched by index
  // below.
  if (shards && shards->size() != manifest.size()) fail("internal: shard groups do not match the manifest");
  size_t group_start = 0;
  for (size_t g = 0; g < manifest.size(); ++g) {
    const json& group = manifest[g];
    if (!group.is_object() || !group.contains("weights") || !group.at("weights").is_array())
      fail("weightsManifest group " + std::to_string(g) + " has no weights list");
    // Without shard sizes, all the bytes from group_start on count as this group's.
    size_t group_size = bytes.size() - group_start;
    if (shards) {
      group_size = 0;
      for (const Shard& s : (*shards)[g]) group_size += s.size;
    }
    // The shard holding byte `at` of this group, for messages.
    auto shard_at = [&](size_t at) -> std::string {
      if (!shards) return "the weight data";
      size_t end = 0;
      for (const Shard& s : (*shards)[g]) {
        end += s.size;
        // For shards of 10 and 6 bytes, byte 9 is in the first and byte 10 in the second; byte 16
        // is past both and falls to the last path below.
        if (at < end) return s.path;
      }
      return (*shards)[g].empty() ? std::string("the weight group's files") : (*shards)[g].back().path;
    };
    size_t used = 0;
    for (const auto& spec : group.at("weights")) {
      TfTensor t;
      const size_t need = weight_size(spec);
      // used never exceeds group_size, so the subtraction can't wrap. With 16 bytes in the group
      // and 12 used, a weight of 8 is refused since 8 > 4. Testing against the group, not the
      // whole buffer, stops a weight from borrowing bytes of the next group.
      if (need > group_size - used)
        fail("weight " + spec.at("name").get<std::string>() + " runs past the end of " +
             shard_at(group_size == 0 ? 0 : group_size - 1));
      decode_weight(spec, bytes, group_start + used, &t);
      used += need;
      // A name that occurs twice keeps its last tensor.
      model->weights[spec.at("name").get<std::string>()] = std::move(t);
    }
    if (used != group_size)
      fail(shard_at(used) + " holds " + std::to_string(group_size - used) +
           " bytes that the manifest's weights do not use");
    group_start += group_size;
  }
}

void parse(const std::string& json_text, const std::vector<uint8_t>& bytes,
           const std::vector<std::vector<Shard>>* shards, TfModel* model) {
  // With exceptions off, bad JSON comes back as a discarded value, which the next line tests.
  json j = json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) fail("model.json is not a JSON object");
  if (!j.contains("modelTopology") || !j.at("modelTopology").contains("node"))
    fail("model.json has no modelTopology.node (not a graph model)");
  for (const auto& n : j.at("modelTopology").at("node")) {
    TfNode node;
    node.name = n.at("name").get<std::string>();
    node.op = n.at("op").get<std::string>();
    if (n.contains("input")) {
      for (const auto& in : n.at("input")) {
        const std::string s = in.get<std::string>();
        // A leading '^' marks a control input, which orders execution but carries no tensor.
        if (!s.empty() && s[0] == '^') continue;
        node.inputs.push_back(strip_port(s));
      }
    }
    if (n.contains("attr")) node.attr = n.at("attr");
    model->nodes.push_back(std::move(node));
  }
  // A graph without a manifest is accepted as long as no weight bytes came with it.
  if (j.contains("weightsManifest")) {
    decode_groups(j.at("weightsManifest"), bytes, shards, model);
  } else if (!bytes.empty()) {
    fail("weight data without a weightsManifest");
  }
  if (j.contains("signature") && j.at("signature").is_object() && j.at("signature").contains("outputs")) {
    for (const auto& [key, value] : j.at("signature").at("outputs").items()) {
      // An output entry without a "name" is known by its signature key.
      model->outputs.push_back(strip_port(value.contains("name") ? value.at("name").get<std::string>() : key));
    }
  }
  // With no outputs from the signature, the nodes that no other node reads are taken, in file
  // order. Constants are left out, since an unread one is not a result. Inputs had their ports
  // stripped above, so they compare directly with node names.
  if (model->outputs.empty()) {
    std::set<std::string> read;
    for (const auto& n : model->nodes)
      for (const auto& in : n.inputs) read.insert(in);
    for (const auto& n : model->nodes)
      if (!read.count(n.name) && n.op != "Const") model->outputs.push_back(n.name);
  }
}

}  // namespace

int64_t TfTensor::count() const { return element_count(shape); }

std::vector<float> TfTensor::floats() const {
  if (dtype == "float32") return f;
  // Integers beyond 2^24 in size may be rounded, as a float can't hold them all.
  return std::vector<float>(i.begin(), i.end());
}

std::vector<int64_t> TfTensor::ints() const {
  if (dtype == "int32") return std::vector<int64_t>(i.begin(), i.end());
  std::vector<int64_t> out;
  for (float v : f) {
    // A float constant read as integers must hold integers that fit.
    if (!(v >= -9.2e18f && v <= 9.2e18f)) fail("constant value " + std::to_string(v) + " is not an integer");
    out.push_back(static_cast<int64_t>(v));
  }
  return out;
}

// attr stays null for a node without attributes, hence the is_object test before the lookup.
bool TfNode::has_attr(const std::string& key) const { return attr.is_object() && attr.contains(key); }

std::string TfNode::attr_string(const std::string& key, const std::string& fallback) const {
  if (!has_attr(key) || !attr.at(key).contains("s")) return fallback;
  // Strings are base64 in the JSON form of a GraphDef.
  static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = attr.at(key).at("s").get<std::string>();
  std::string out;
  int bits = 0, value = 0;
  for (char c : in) {
    const auto pos = table.find(c);
    // The '=' padding is not in the table, so it ends the decoding.
    if (pos == std::string::npos) break;
    value = (value << 6) | static_cast<int>(pos);
    bits += 6;
    // Each character adds 6 bits and a byte leaves once 8 are waiting. "TWE=" gives 'M' after 12
    // bits, with 4 left, then 'a' after 10, with 2 left that are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

// An absent attribute and an empty list both give an empty result.
std::vector<int64_t> TfNode::attr_ints(const std::string& key) const {
  std::vector<int64_t> out;
  if (!has_attr(key) || !attr.at(key).contains("list")) return out;
  const json& list = attr.at(key).at("list");
  if (!list.contains("i")) return out;
  for (const auto& v : list.at("i")) out.push_back(json_int(v));
  return out;
}

std::vector<std::string> TfNode::attr_strings(const std::string& key) const {
  std::vector<std::string> out;
  if (!has_attr(key) || !attr.at(key).contains("list") || !attr.at(key).at("list").contains("s")) return out;
  for (const auto& v : attr.at(key).at("list").at("s")) {
    TfNode tmp;
    // Wraps each element as a single string attribute so that attr_string does the base64
    // decoding.
    tmp.attr = json::object({{"x", json::object({{"s", v}})}});
    out.push_back(tmp.attr_string("x"));
  }
  return out;
}

bool TfNode::attr_bool(const std::string& key, bool fallback) const {
  if (!has_attr(key) || !attr.at(key).contains("b")) return fallback;
  // The fallback covers a missing value, not one of the wrong type: that throws.
  return attr.at(key).at("b").get<bool>();
}

float TfNode::attr_float(const std::string& key, float fallback) const {
  if (!has_attr(key) || !attr.at(key).contains("f")) return fallback;
  return attr.at(key).at("f").get<float>();
}

int64_t TfNode::attr_int(const std::string& key, int64_t fallback) const {
  if (!has_attr(key) || !attr.at(key).contains("i")) return fallback;
  return json_int(attr.at(key).at("i"));
}

namespace {

// The model is emptied before parsing and again after a failure, so a caller never sees a
// half-filled one.
bool parse_checked(const std::string& json_text, const std::vector<uint8_t>& weight_bytes,
                   const std::vector<std::vector<Shard>>* shards, TfModel* model, std::string* error) {
  *model = TfModel();
  try {
    parse(json_text, weight_bytes, shards, model);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    *model = TfModel();
    return false;
  }
}

// A whole file, or false with a message: a directory opens as a file and
// reads as empty, which would pass for an empty model or shard.
bool read_file(const std::string& path, const char* what, std::vector<uint8_t>* out, std::string* error) {
  std::error_code ec;
  // The error_code overload doesn't throw; a path that doesn't exist gives false here and is
  // reported by the open below.
  if (std::filesystem::is_directory(path, ec)) {
    if (error) *error = "cannot read " + std::string(what) + path + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + std::string(what) + path;
    return false;
  }
  // The file buffer throws on a failed read(2).
  try {
    out->insert(out->end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    if (error) *error = "cannot read " + std::string(what) + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool parse_tfjs_model(const std::string& json_text, const std::vector<uint8_t>& weight_bytes,
                      TfModel* model, std::string* error) {
  return parse_checked(json_text, weight_bytes, nullptr, model, error);
}

// A failure while reading files returns before the model is touched; a failure in parsing leaves
// it empty.
bool load_tfjs_model(const std::string& json_path, TfModel* model, std::string* error) {
  std::vector<uint8_t> json_bytes;
  if (!read_file(json_path, "", &json_bytes, error)) return false;
  const std::string text(json_bytes.begin(), json_bytes.end());
  std::vector<uint8_t> bytes;
  std::vector<std::vector<Shard>> shards;
  std::vector<std::string> files = {json_path};
  const auto slash = json_path.rfind('/');
  // For "/model.json" this is an empty string, and adding "/" and the shard name still gives a
  // path in the root folder.
  const std::string dir = slash == std::string::npos ? "." : json_path.substr(0, slash);
  try {
    // Parsed here just to find the shard paths. Malformed JSON is passed over and reported by
    // parse_checked, which parses the text again.
    json j = json::parse(text, nullptr, false);
    if (j.is_object() && j.contains("weightsManifest") && j.at("weightsManifest").is_array()) {
      for (const auto& group : j.at("weightsManifest")) {
        // Added before the group is examined, so that a group without paths still holds its place
        // in the index.
        shards.emplace_back();
        if (!group.is_object() || !group.contains("paths")) continue;
        for (const auto& p : group.at("paths")) {
          const std::string name = p.get<std::string>();
          // Shards sit beside the model: no absolute paths, no way out.
          if (name.empty() || name[0] == '/' || ("/" + name + "/").find("/../") != std::string::npos) {
            if (error) *error = "weight shard path " + name + " leaves the model's folder";
            return false;
          }
          const std::string shard = dir + "/" + name;
          const size_t before = bytes.size();
          if (!read_file(shard, "weight shard ", &bytes, error)) return false;
          // The growth of the buffer is the shard's size, which decode_groups later uses to find
          // the group's bounds.
          shards.back().push_back({shard, bytes.size() - before});
          files.push_back(shard);
        }
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = std::string("malformed weightsManifest: ") + e.what();
    return false;
  }
  if (!parse_checked(text, bytes, shards.empty() ? nullptr : &shards, model, error)) return false;
  // Set last, because parse_checked resets the whole model.
  model->files = std::move(files);
  return true;
}

}  // namespace modelconv
