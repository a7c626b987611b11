// The file that a face model's blob holds once unscrambled: one or more
// engine models and the kind of head that turns their outputs into the
// library's contract. Header-only, so the build tool that writes the blobs
// shares it without linking the library.
//
//   "QVLFPACK" | u32 version 1 | u32 head kind | u32 net count
//   per net:  u32 length + name | u32 n + n × input | u32 n + n × output
//             | u64 size | zero padding to a multiple of 8 | the model bytes
//   input, output: u32 length + name | u32 rank | rank × i64 dims (NCHW)
//
// All integers little-endian. The scrambling of the stored blob is a byte
// transform that keeps casual tools from reading the networks, not security.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvlf {
namespace nn {

enum class HeadKind : uint32_t {
  kPlain = 0,      // one net whose input and outputs are the model's own names
  kDetection = 1,  // whole-image face detection
  kTracking = 2,   // face confirmation on a chip
  kLandmark = 3,   // 104 points on a chip
};

struct PackedIo {
  std::string name;
  std::vector<int64_t> dims;
};

struct PackedNet {
  std::string name;
  std::vector<PackedIo> inputs;
  std::vector<PackedIo> outputs;
  const uint8_t* model = nullptr;  // into the pack when read
  uint64_t size = 0;
};

inline constexpr char kPackMagic[8] = {'Q', 'V', 'L', 'F', 'P', 'A', 'C', 'K'};

inline void PackPut32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> WriteModelPack(HeadKind kind, const std::vector<PackedNet>& nets) {
  std::vector<uint8_t> out(kPackMagic, kPackMagic + 8);
  auto text = [&out](const std::string& s) {
    PackPut32(&out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  };
  auto io = [&](const PackedIo& x) {
    text(x.name);
    PackPut32(&out, static_cast<uint32_t>(x.dims.size()));
    for (int64_t d : x.dims) {
      PackPut32(&out, static_cast<uint32_t>(static_cast<uint64_t>(d)));
      PackPut32(&out, static_cast<uint32_t>(static_cast<uint64_t>(d) >> 32));
    }
  };
  PackPut32(&out, 1);
  PackPut32(&out, static_cast<uint32_t>(kind));
  PackPut32(&out, static_cast<uint32_t>(nets.size()));
  for (const PackedNet& n : nets) {
    text(n.name);
    PackPut32(&out, static_cast<uint32_t>(n.inputs.size()));
    for (const auto& x : n.inputs) io(x);
    PackPut32(&out, static_cast<uint32_t>(n.outputs.size()));
    for (const auto& x : n.outputs) io(x);
    PackPut32(&out, static_cast<uint32_t>(n.size));
    PackPut32(&out, static_cast<uint32_t>(n.size >> 32));
    while (out.size() % 8) out.push_back(0);
    out.insert(out.end(), n.model, n.model + n.size);
  }
  return out;
}

// False for anything that is not a whole, well-formed pack.
inline bool ReadModelPack(const uint8_t* data, size_t size, HeadKind* kind, std::vector<PackedNet>* nets) {
  size_t at = 0;
  auto u32 = [&](uint32_t* v) {
    if (size - at < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    at += 4;
    return true;
  };
  auto text = [&](std::string* s) {
    uint32_t n;
    if (!u32(&n) || size - at < n) return false;
    s->assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return true;
  };
  auto ios = [&](std::vector<PackedIo>* list) {
    uint32_t n;
    if (!u32(&n) || n > 64) return false;
    list->resize(n);
    for (auto& x : *list) {
      uint32_t rank;
      if (!text(&x.name) || !u32(&rank) || rank > 8) return false;
      x.dims.resize(rank);
      for (int64_t& d : x.dims) {
        uint32_t lo, hi;
        if (!u32(&lo) || !u32(&hi)) return false;
        d = static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo);
        if (d < 0 || d > (1 << 24)) return false;
      }
    }
    return true;
  };
  if (!data || size < 20 || std::memcmp(data, kPackMagic, 8) != 0) return false;
  at = 8;
  uint32_t version, k, count;
  if (!u32(&version) || version != 1 || !u32(&k) || k > 3 || !u32(&count) || count > 16) return false;
  nets->clear();
  for (uint32_t i = 0; i < count; ++i) {
    PackedNet n;
    uint32_t lo, hi;
    if (!text(&n.name) || !ios(&n.inputs) || !ios(&n.outputs) || !u32(&lo) || !u32(&hi)) return false;
    n.size = (static_cast<uint64_t>(hi) << 32) | lo;
    at = (at + 7) / 8 * 8;
    if (at > size || n.size > size - at) return false;
    n.model = data + at;
    at += n.size;
    nets->push_back(std::move(n));
  }
  *kind = static_cast<HeadKind>(k);
  return at == size;
}

// The stored form: each byte XORed with a running key, then turned left by
// three bits. UnscrambleModelBytes undoes it.
inline uint8_t ScrambleKey(uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return static_cast<uint8_t>(*state >> 11);
}
inline constexpr uint32_t kScrambleSeed = 0x51a7f0c3u;

inline void ScrambleModelBytes(const uint8_t* in, size_t n, uint8_t* out) {
  uint32_t state = kScrambleSeed;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(in[i] ^ ScrambleKey(&state));
    out[i] = static_cast<uint8_t>((v << 3) | (v >> 5));
  }
}

inline void UnscrambleModelBytes(const uint8_t* in, size_t n, uint8_t* out) {
  uint32_t state = kScrambleSeed;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>((in[i] >> 3) | (in[i] << 5));
    out[i] = static_cast<uint8_t>(v ^ ScrambleKey(&state));
  }
}

}  // namespace nn
}  // namespace qvlf
