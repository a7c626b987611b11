// Which arcs the radius searches integrate for each tilt class of the eye:
// classes 1 and 2 share the arcs of a line rising to the left, 3 and 4 those
// of a line rising to the right, 0 keeps the level arcs.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

using namespace QVMakeUpLab;

namespace {

struct Found {
  double score = -1;
  int radius = -1;
  bool operator==(const Found& o) const { return score == o.score && radius == o.radius; }
};

}  // namespace

// A random crop gives every arc family its own best step, so two classes
// report the same edge exactly when they read the same arcs.
TEST(IrisTiltArcs, ClassesShareArcsInPairs) {
  const int w = 180, h = 160;
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> d(0, 255);
  std::vector<unsigned char> crop(static_cast<size_t>(w) * h);
  for (unsigned char& v : crop) v = static_cast<unsigned char>(d(rng));
  const MyPoint_tag c{90, 80};
  auto standard = [&](int tilt) {
    Found f;
    IntegrConvolution_NoExpand(&f.score, &f.radius, crop.data(), w, h, c, 30, 10, tilt);
    return f;
  };
  auto twoPart = [&](int tilt) {
    Found f;
    IntegrConvolution_NoExpandNew(&f.score, &f.radius, crop.data(), w, h, c, 30, 10, tilt);
    return f;
  };
  struct Case {
    int a, b;
    bool same;
  } cases[] = {
      {1, 2, true}, {3, 4, true}, {0, 1, false}, {0, 3, false}, {1, 3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "classes " << k.a << " and " << k.b);
    EXPECT_EQ(standard(k.a) == standard(k.b), k.same) << "standard search";
    EXPECT_EQ(twoPart(k.a) == twoPart(k.b), k.same) << "two-part search";
  }
}
