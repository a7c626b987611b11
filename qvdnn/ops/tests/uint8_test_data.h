// Reproducible random bytes for the quantised operator tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace qvd::testing {

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 255);
  std::vector<uint8_t> v(n);
  for (auto& x : v) x = static_cast<uint8_t>(d(rng));
  return v;
}

}  // namespace qvd::testing
