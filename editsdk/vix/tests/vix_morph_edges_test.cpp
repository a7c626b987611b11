#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "editsdk/vix/VixZT.h"

// A lone 0 in a 6 x 6 plane of 255 erodes the 3 x 3 block around it, cut at
// the edges: a corner gives 2 x 2, and one in from an edge still reaches it.
TEST(VixMorph, Erode3x3NearEachEdge) {
  struct Case { int x, y; };
  for (auto c : {Case{0, 0}, Case{5, 0}, Case{0, 5}, Case{5, 5}, Case{4, 2}, Case{1, 3}, Case{2, 4},
                 Case{3, 1}}) {
    std::vector<uint8_t> a(36, 255), out(36, 1);
    a[c.y * 6 + c.x] = 0;
    VixImg s(VIX_FMT_GRAY, 6, 6, a.data()), d(VIX_FMT_GRAY, 6, 6, out.data());
    VixZT::VixErode3x3Gray(s, d);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool in = std::abs(x - c.x) <= 1 && std::abs(y - c.y) <= 1;
        EXPECT_EQ(out[y * 6 + x], in ? 0 : 255) << "corner " << c.x << "," << c.y << " at " << x << "," << y;
      }
  }
}
