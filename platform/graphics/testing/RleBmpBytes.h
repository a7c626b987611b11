// Run-length coded BMP files built byte by byte, for tests: a palette of
// black (index 0) and grey 90 (index 1).
//
//   auto bmp = RleBmp_make(40, 30, 8, RleBmp_longRuns(40, 30, 8));
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// A BMP of w x h run-length coded at `bits` (8 or 4) a pixel, on a palette of
// black and grey 90, from the coded rows.
inline std::vector<uint8_t> RleBmp_make(int32_t w, int32_t h, int bits, const std::string& rows) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  const uint32_t offset = 14 + 40 + 8;
  std::string s = "BM" + le(offset + uint32_t(rows.size()), 4) + le(0, 4) + le(offset, 4);
  s += le(40, 4) + le(uint32_t(w), 4) + le(uint32_t(h), 4) + le(1, 2) + le(uint32_t(bits), 2) +
       le(bits == 8 ? 1 : 2, 4) + le(uint32_t(rows.size()), 4) + le(2835, 4) + le(2835, 4) + le(2, 4) + le(0, 4);
  s += std::string("\0\0\0\0\x5a\x5a\x5a\0", 8);
  s += rows;
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Rows of w grey pixels in runs of 255 (the longest), each row closed, then the end.
inline std::string RleBmp_longRuns(int w, int h, int bits) {
  const char grey = bits == 8 ? '\x01' : '\x11';
  std::string row;
  for (int left = w; left > 0; left -= 255) row += std::string{char(std::min(left, 255)), grey};
  row += std::string("\0\0", 2);
  std::string rows;
  for (int y = 0; y < h; ++y) rows += row;
  return rows + std::string("\0\1", 2);
}

