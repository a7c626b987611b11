// Small byte images for the iris finder's tests: a row-major buffer, a filled
// rectangle and a count of the bytes set.
#pragma once

#include <cstddef>
#include <vector>

namespace bytetest {

using Bytes = std::vector<unsigned char>;

// Sets a w-wide image's pixels of the rectangle to v.
inline void fill(Bytes& image, int w, int x0, int y0, int rw, int rh, unsigned char v = 255) {
  for (int y = y0; y < y0 + rh; ++y)
    for (int x = x0; x < x0 + rw; ++x) image[static_cast<size_t>(y) * w + x] = v;
}

inline int countSet(const Bytes& b) {
  int n = 0;
  for (unsigned char v : b) n += v != 0;
  return n;
}

}  // namespace bytetest
