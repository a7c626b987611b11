#ifndef TOOLS_MODELCONV_FUZZ_CONTAINER_H_
#define TOOLS_MODELCONV_FUZZ_CONTAINER_H_

// The converter fuzzer's input: one flag byte (bit 0: the matting wrapper),
// the length of the model JSON as 4 little-endian bytes, the JSON, then the
// weight bytes (the manifest's shards, concatenated).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modelconv {
namespace fuzz {

struct Input {
  bool matting = false;
  std::string json;
  std::vector<uint8_t> weights;
};

inline bool unpack(const uint8_t* data, size_t size, Input* in) {
  if (size < 5) return false;
  in->matting = (data[0] & 1) != 0;
  const size_t n = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8 |
                   static_cast<size_t>(data[3]) << 16 | static_cast<size_t>(data[4]) << 24;
  if (n > size - 5) return false;
  in->json.assign(reinterpret_cast<const char*>(data + 5), n);
  in->weights.assign(data + 5 + n, data + size);
  return true;
}

inline std::vector<uint8_t> pack(const Input& in) {
  std::vector<uint8_t> out;
  out.push_back(in.matting ? 1 : 0);
  const size_t n = in.json.size();
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
  out.insert(out.end(), in.json.begin(), in.json.end());
  out.insert(out.end(), in.weights.begin(), in.weights.end());
  return out;
}

}  // namespace fuzz
}  // namespace modelconv

#endif  // TOOLS_MODELCONV_FUZZ_CONTAINER_H_
