#ifndef TOOLS_MODELCONV_TFJS_MODEL_H_
#define TOOLS_MODELCONV_TFJS_MODEL_H_

// A TensorFlow.js graph model read into memory: the graph nodes with their
// attributes, and every weight dequantised to float32 (or kept as int32).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace modelconv {

struct TfTensor {
  std::string dtype;  // "float32" or "int32" after loading
  std::vector<int64_t> shape;
  std::vector<float> f;
  std::vector<int32_t> i;

  int64_t count() const;
  // Values as floats, whatever the stored type.
  std::vector<float> floats() const;
  std::vector<int64_t> ints() const;
};

struct TfNode {
  std::string name;
  std::string op;
  std::vector<std::string> inputs;  // tensor names without ":0"; control inputs dropped
  nlohmann::json attr;              // the node's "attr" object (may be null)

  bool has_attr(const std::string& key) const;
  std::string attr_string(const std::string& key, const std::string& fallback = "") const;
  std::vector<int64_t> attr_ints(const std::string& key) const;
  std::vector<std::string> attr_strings(const std::string& key) const;
  bool attr_bool(const std::string& key, bool fallback) const;
  float attr_float(const std::string& key, float fallback) const;
  int64_t attr_int(const std::string& key, int64_t fallback) const;
};

struct TfModel {
  std::vector<TfNode> nodes;               // file order
  std::map<std::string, TfTensor> weights; // by node name
  std::vector<std::string> outputs;        // signature outputs, else nodes nobody reads
  std::vector<std::string> files;          // the files read, model.json first (none from memory)
};

// Reads model.json and the weight shards named by its manifest (paths are
// relative to the JSON file). Float16, uint8 and uint16 quantised weights are
// dequantised. Returns false with a message on any malformed input.
bool load_tfjs_model(const std::string& json_path, TfModel* model, std::string* error);

// The same from memory: the JSON text and the concatenated shard bytes.
bool parse_tfjs_model(const std::string& json_text, const std::vector<uint8_t>& weight_bytes,
                      TfModel* model, std::string* error);

}  // namespace modelconv

#endif  // TOOLS_MODELCONV_TFJS_MODEL_H_
