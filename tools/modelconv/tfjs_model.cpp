#include "tools/modelconv/tfjs_model.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "qvdnn/utils/half.h"

namespace modelconv {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string strip_port(const std::string& name) {
  const auto colon = name.rfind(':');
  if (colon == std::string::npos) return name;
  return name.substr(0, colon);
}

int64_t element_count(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d < 0 || (d > 0 && n > (int64_t{1} << 40) / d)) fail("weight shape out of range");
    n *= d;
  }
  return n;
}

template <typename T>
T read_le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Decodes one manifest entry at `offset`; returns the number of bytes it used.
size_t decode_weight(const json& spec, const std::vector<uint8_t>& bytes, size_t offset, TfTensor* out) {
  if (!spec.is_object() || !spec.contains("name") || !spec.contains("shape") || !spec.contains("dtype"))
    fail("weight entry without name, shape or dtype");
  const std::string name = spec.at("name").get<std::string>();
  for (const auto& d : spec.at("shape")) out->shape.push_back(d.get<int64_t>());
  const int64_t n = element_count(out->shape);
  const std::string dtype = spec.at("dtype").get<std::string>();
  std::string stored = dtype;
  float scale = 1.f, min = 0.f;
  if (spec.contains("quantization")) {
    const json& q = spec.at("quantization");
    stored = q.at("dtype").get<std::string>();
    if (stored == "uint8" || stored == "uint16") {
      if (q.contains("scale")) scale = q.at("scale").get<float>();
      if (q.contains("min")) min = q.at("min").get<float>();
    } else if (stored != "float16") {
      fail("weight " + name + ": unsupported quantisation type " + stored);
    }
  }
  size_t width = 0;
  if (stored == "float32" || stored == "int32") width = 4;
  else if (stored == "float16" || stored == "uint16") width = 2;
  else if (stored == "uint8" || stored == "bool") width = 1;
  else fail("weight " + name + ": unsupported type " + stored);
  const size_t need = static_cast<size_t>(n) * width;
  if (offset > bytes.size() || bytes.size() - offset < need)
    fail("weight " + name + " runs past the end of the weight data");
  const uint8_t* p = bytes.data() + offset;
  const bool integral = dtype == "int32" || dtype == "bool";
  out->dtype = integral ? "int32" : "float32";
  if (integral && stored != dtype) fail("weight " + name + ": quantised integer weights are not supported");
  for (int64_t k = 0; k < n; ++k) {
    const uint8_t* e = p + k * width;
    if (stored == "int32") out->i.push_back(read_le<int32_t>(e));
    else if (stored == "bool") out->i.push_back(*e != 0);
    else if (stored == "float32") out->f.push_back(read_le<float>(e));
    else if (stored == "float16") out->f.push_back(qvd::half_to_float(read_le<uint16_t>(e)));
    else if (stored == "uint16") out->f.push_back(static_cast<float>(read_le<uint16_t>(e)) * scale + min);
    else out->f.push_back(static_cast<float>(*e) * scale + min);
  }
  return need;
}

void parse(const std::string& json_text, const std::vector<uint8_t>& bytes, TfModel* model) {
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
        if (!s.empty() && s[0] == '^') continue;
        node.inputs.push_back(strip_port(s));
      }
    }
    if (n.contains("attr")) node.attr = n.at("attr");
    model->nodes.push_back(std::move(node));
  }
  size_t offset = 0;
  if (j.contains("weightsManifest")) {
    for (const auto& group : j.at("weightsManifest")) {
      for (const auto& spec : group.at("weights")) {
        TfTensor t;
        offset += decode_weight(spec, bytes, offset, &t);
        model->weights[spec.at("name").get<std::string>()] = std::move(t);
      }
    }
  }
  if (j.contains("signature") && j.at("signature").is_object() && j.at("signature").contains("outputs")) {
    for (const auto& [key, value] : j.at("signature").at("outputs").items()) {
      model->outputs.push_back(strip_port(value.contains("name") ? value.at("name").get<std::string>() : key));
    }
  }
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
  return std::vector<float>(i.begin(), i.end());
}

std::vector<int64_t> TfTensor::ints() const {
  if (dtype == "int32") return std::vector<int64_t>(i.begin(), i.end());
  std::vector<int64_t> out;
  for (float v : f) out.push_back(static_cast<int64_t>(v));
  return out;
}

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
    if (pos == std::string::npos) break;
    value = (value << 6) | static_cast<int>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

std::vector<int64_t> TfNode::attr_ints(const std::string& key) const {
  std::vector<int64_t> out;
  if (!has_attr(key) || !attr.at(key).contains("list")) return out;
  const json& list = attr.at(key).at("list");
  if (!list.contains("i")) return out;
  for (const auto& v : list.at("i")) out.push_back(v.is_string() ? std::stoll(v.get<std::string>()) : v.get<int64_t>());
  return out;
}

std::vector<std::string> TfNode::attr_strings(const std::string& key) const {
  std::vector<std::string> out;
  if (!has_attr(key) || !attr.at(key).contains("list") || !attr.at(key).at("list").contains("s")) return out;
  for (const auto& v : attr.at(key).at("list").at("s")) {
    TfNode tmp;
    tmp.attr = json::object({{"x", json::object({{"s", v}})}});
    out.push_back(tmp.attr_string("x"));
  }
  return out;
}

bool TfNode::attr_bool(const std::string& key, bool fallback) const {
  if (!has_attr(key) || !attr.at(key).contains("b")) return fallback;
  return attr.at(key).at("b").get<bool>();
}

float TfNode::attr_float(const std::string& key, float fallback) const {
  if (!has_attr(key) || !attr.at(key).contains("f")) return fallback;
  return attr.at(key).at("f").get<float>();
}

int64_t TfNode::attr_int(const std::string& key, int64_t fallback) const {
  if (!has_attr(key) || !attr.at(key).contains("i")) return fallback;
  const json& v = attr.at(key).at("i");
  return v.is_string() ? std::stoll(v.get<std::string>()) : v.get<int64_t>();
}

bool parse_tfjs_model(const std::string& json_text, const std::vector<uint8_t>& weight_bytes,
                      TfModel* model, std::string* error) {
  *model = TfModel();
  try {
    parse(json_text, weight_bytes, model);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    *model = TfModel();
    return false;
  }
}

bool load_tfjs_model(const std::string& json_path, TfModel* model, std::string* error) {
  std::ifstream in(json_path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + json_path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> bytes;
  const auto slash = json_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : json_path.substr(0, slash);
  try {
    json j = json::parse(text.str(), nullptr, false);
    if (j.is_object() && j.contains("weightsManifest")) {
      for (const auto& group : j.at("weightsManifest")) {
        for (const auto& p : group.at("paths")) {
          const std::string shard = dir + "/" + p.get<std::string>();
          std::ifstream s(shard, std::ios::binary);
          if (!s) {
            if (error) *error = "cannot read weight shard " + shard;
            return false;
          }
          bytes.insert(bytes.end(), std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
        }
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = std::string("malformed weightsManifest: ") + e.what();
    return false;
  }
  return parse_tfjs_model(text.str(), bytes, model, error);
}

}  // namespace modelconv
