#include <algorithm>
#include <cstring>
#include <vector>

#include "editsdk/vix/VixZT.h"

// 256 zeros, 0..255, 256 x 255: T[i] clamps i to a byte for i in -256..511,
// so min(a, b) = a - T[a - b] and max(a, b) = b + T[a - b] without branches.
const uint8_t qarnixMinMaxTable[768] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};
const uint8_t* const pQarnixMinMaxTable = qarnixMinMaxTable + 256;

namespace {

inline uint8_t minB(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a - pQarnixMinMaxTable[a - b]); }
inline uint8_t maxB(uint8_t a, uint8_t b) { return static_cast<uint8_t>(b + pQarnixMinMaxTable[a - b]); }

// Separable min/max filter; the window is cut at the image border.
template <bool kMax>
void morph(const uint8_t* src, uint8_t* dst, int w, int h, VixSize k) {
  if (!(k.width & 1) || !(k.height & 1) || w <= 0 || h <= 0) return;
  const size_t n = static_cast<size_t>(w) * h;
  if (k.width == 1 && k.height == 1) {
    if (src != dst) std::memmove(dst, src, n);
    return;
  }
  auto pick = [](uint8_t a, uint8_t b) { return kMax ? maxB(a, b) : minB(a, b); };
  const int r = k.width / 2, rv = k.height / 2;
  const size_t rowLen = (static_cast<size_t>(w) + 15) & ~static_cast<size_t>(15);
  std::vector<uint8_t> tmp(rowLen * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * w;
    uint8_t* t = tmp.data() + y * rowLen;
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(0, x - r), x1 = std::min(w - 1, x + r);
      uint8_t v = s[x0];
      for (int i = x0 + 1; i <= x1; ++i) v = pick(v, s[i]);
      t[x] = v;
    }
  }
  for (int y = 0; y < h; ++y) {
    const int y0 = std::max(0, y - rv), y1 = std::min(h - 1, y + rv);
    uint8_t* o = dst + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      uint8_t v = tmp[y0 * rowLen + x];
      for (int i = y0 + 1; i <= y1; ++i) v = pick(v, tmp[i * rowLen + x]);
      o[x] = v;
    }
  }
}

int32_t findRoot(std::vector<int32_t>& t, int32_t i) {
  while (t[i] != i) i = t[i];
  return i;
}

}  // namespace

namespace VixZT {

void erode(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, VixSize ksize) {
  morph<false>(src, dst, width, height, ksize);
}

void dilate(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, VixSize ksize) {
  morph<true>(src, dst, width, height, ksize);
}

void VixErode3x3Gray(VixImg& src, VixImg& dst) {
  if (src.format != VIX_FMT_GRAY || dst.format != VIX_FMT_GRAY) return;
  if (src.width <= 3 || src.height <= 3 || !src.planes[0] || !dst.planes[0]) return;
  // Rows shorter than the image, or a smaller destination, would be overrun.
  if (src.strides[0] < src.width || dst.strides[0] < src.width || dst.width < src.width ||
      dst.height < src.height)
    return;
  const int w = src.width, h = src.height, ss = src.strides[0];
  std::vector<uint8_t> t(static_cast<size_t>(ss) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.planes[0] + static_cast<size_t>(y) * ss;
    uint8_t* o = t.data() + static_cast<size_t>(y) * ss;
    o[0] = minB(s[0], s[1]);
    for (int x = 1; x < w - 1; ++x) o[x] = minB(minB(s[x - 1], s[x]), s[x + 1]);
    o[w - 1] = minB(s[w - 2], s[w - 1]);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = t.data() + static_cast<size_t>(std::max(0, y - 1)) * ss;
    const uint8_t* b = t.data() + static_cast<size_t>(y) * ss;
    const uint8_t* c = t.data() + static_cast<size_t>(std::min(h - 1, y + 1)) * ss;
    uint8_t* o = dst.planes[0] + static_cast<size_t>(y) * dst.strides[0];
    for (int x = 0; x < w; ++x) o[x] = minB(minB(a[x], b[x]), c[x]);
  }
}

int32_t bwlabel(const uint8_t* mask, int32_t width, int32_t height, int32_t* labels,
                int64_t connectivity) {
  if (width <= 0 || height <= 0) return 0;
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) labels[i] = mask[i] & 1;
  std::vector<int32_t> table;
  table.reserve((n + 1) / 2 + 2);
  table.push_back(0);
  table.push_back(1);
  const bool eight = connectivity != 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (!labels[i]) continue;
      int32_t nb[4];
      int cnt = 0;
      auto take = [&](int xx, int yy) {
        if (xx < 0 || yy < 0 || xx >= width) return;
        const int32_t v = labels[static_cast<size_t>(yy) * width + xx];
        if (v >= 2) nb[cnt++] = v;
      };
      take(x - 1, y);
      if (eight) take(x - 1, y - 1);
      take(x, y - 1);
      if (eight) take(x + 1, y - 1);
      if (!cnt) {
        const int32_t l = static_cast<int32_t>(table.size());
        table.push_back(l);
        labels[i] = l;
        continue;
      }
      if (!eight) {
        const int32_t m = *std::min_element(nb, nb + cnt);
        labels[i] = m;
        for (int j = 0; j < cnt; ++j) {
          if (nb[j] == m) continue;
          const int32_t ra = findRoot(table, nb[j]), rb = findRoot(table, m);
          if (ra > rb) table[ra] = rb;
          else if (rb > ra) table[rb] = ra;
        }
      } else {
        int32_t roots[4];
        for (int j = 0; j < cnt; ++j) roots[j] = findRoot(table, nb[j]);
        const int32_t m = *std::min_element(roots, roots + cnt);
        labels[i] = m;
        for (int j = 0; j < cnt; ++j) {
          for (int32_t v = nb[j]; table[v] != v;) {
            const int32_t next = table[v];
            table[v] = m;
            v = next;
          }
          table[roots[j]] = m;
        }
      }
    }
  }
  // Flatten, then number the roots 2, 3, ... in order of first appearance.
  int32_t next = 2;
  std::vector<int32_t> final(table.size(), 0);
  for (size_t l = 2; l < table.size(); ++l) {
    const int32_t r = findRoot(table, static_cast<int32_t>(l));
    table[l] = r;
    if (r == static_cast<int32_t>(l)) final[l] = next++;
  }
  for (size_t l = 2; l < table.size(); ++l) final[l] = final[table[l]];
  for (size_t i = 0; i < n; ++i) labels[i] = final[labels[i]];
  return next - 2;
}

void keepBiggestCC(const int32_t* labels, uint8_t* out, int32_t width, int32_t height,
                   int32_t firstLabel, int32_t count) {
  if (count <= 1 || width <= 0 || height <= 0 || firstLabel < 0) return;
  const size_t n = static_cast<size_t>(width) * height;
  const int32_t bound = firstLabel + count;
  std::vector<int64_t> hist(static_cast<size_t>(bound), 0);
  for (size_t i = 0; i < n; ++i)
    if (labels[i] >= 0 && labels[i] < bound) ++hist[labels[i]];
  int32_t best = firstLabel;
  for (int32_t l = firstLabel + 1; l < bound; ++l)
    if (hist[l] > hist[best]) best = l;
  for (size_t i = 0; i < n; ++i) out[i] = labels[i] == best ? 255 : 0;
}

}  // namespace VixZT
