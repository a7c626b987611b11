/*
 * Tests a patch-based image synthesis engine and the acne cleaner that fills marked pixels with
 * the same results, working up from array and map helpers through target ordering to whole runs on
 * generated pictures. Engine tests build a Problem, which splits an RGBA buffer into targets and
 * sources, run it, and compare the buffer with the picture it came from. Cleaner tests go through
 * MKX::CleanAcne, where InitFaceClean has to prepare the offsets for a size before a run can fill
 * anything. Random behaviour is checked against the C library generator, which is state shared by
 * the engine and the tests. A test must therefore take the value it wants to compare before it
 * calls nthRand, which seeds that generator again.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include "editsdk/retouch/CleanAcne.h"
#include "editsdk/retouch/imageSynth.h"
#include "editsdk/retouch/orderTarget.h"
#include "editsdk/retouch/tests/TestOutput.h"

// Must stay outside the unnamed namespace: std::equal finds it by argument-dependent lookup, which
// does not search there.
bool operator==(SynthPoint a, SynthPoint b) { return equal_points(a, b); }

namespace {

// Returns a copy of the first len elements, so the result stays usable after the array is freed or
// reordered.
std::vector<SynthPoint> points(const s_array* a) {
  const auto* p = static_cast<const SynthPoint*>(a->data);
  return {p, p + a->len};
}

// The capacity is raised to at least pts.size() because an append to a full array is dropped,
// which would silently shorten the list.
s_array* list(const std::vector<SynthPoint>& pts, uint32_t capacity = 0) {
  s_array* a = s_array_sized_new(0, 0, sizeof(SynthPoint), std::max<uint32_t>(capacity, uint32_t(pts.size())));
  for (const auto& p : pts) s_array_append_vals(a, &p, 1);
  return a;
}

// The n-th value (from 1) of the platform generator after a seed.
int nthRand(unsigned seed, int n) {
  // Reseeds the global generator, so a value drawn under the earlier seed must be saved before
  // this call.
  std::srand(seed);
  int v = 0;
  for (int i = 0; i < n; ++i) v = std::rand();
  return v;
}

// A small synthesis problem over an RGBA buffer: the pixels for which
// isTarget holds are filled, every other pixel is a selectable source.
struct Problem {
  // Declared before pixels, matching the constructor's initialiser list. The destructor frees the
  // three maps and the three lists, and a run changes the target pixels and hasValue, so each run
  // that is to be compared needs a fresh Problem.
  uint32_t w, h;
  std::vector<uint8_t> pixels;
  SynthMap target{}, corpus{}, hasValue{};
  s_array* targets = nullptr;
  s_array* corpusList = nullptr;
  s_array* offsets = nullptr;

  // Takes the pixels by value, so the caller's picture stays as it was and can serve as the
  // expected result.
  template <typename Pred>
  Problem(uint32_t width, uint32_t height, std::vector<uint8_t> px, Pred isTarget)
      : w(width), h(height), pixels(std::move(px)) {
    target = {w, h, 4, s_array_sized_new1(0, 0, 4, w * h)};
    // The target map borrows the vector's buffer, so the engine writes straight into pixels. The
    // vector must not be resized while the map is in use.
    target.storage->data = pixels.data();
    new_pixmap(&corpus, w, h, 4);
    // The corpus is a separate copy: its fourth byte is overwritten below with the source mark,
    // while the picture's own alpha in pixels stays intact.
    std::memcpy(corpus.storage->data, pixels.data(), pixels.size());
    new_bytemap(&hasValue, w, h);
    targets = s_array_sized_new(0, 0, sizeof(SynthPoint), w * h);
    corpusList = s_array_sized_new(0, 0, sizeof(SynthPoint), w * h);
    for (int32_t y = 0; y < int32_t(h); ++y)
      for (int32_t x = 0; x < int32_t(w); ++x) {
        const SynthPoint p{x, y};
        const bool t = isTarget(x, y);
        // The mark is 255 for a source and 0 for a target, and hasValue starts as 1 and 0 to
        // match. Both lists are filled in raster order, and each has room for w * h points, so no
        // append is dropped whatever the predicate says.
        pixmap_at(&corpus, x, y)[3] = t ? 0 : 255;
        bytemap_at(&hasValue, x, y) = t ? 0 : 1;
        s_array_append_vals(t ? targets : corpusList, &p, 1);
      }
    offsets = prepareSortOffsets(w, h);
  }
  ~Problem() {
    // Detaches the borrowed buffer first; otherwise free_map would be handed memory that belongs
    // to the vector.
    target.storage->data = nullptr;
    free_map(&target);
    free_map(&corpus);
    free_map(&hasValue);
    s_array_free(targets, 0);
    s_array_free(corpusList, 0);
    s_array_free(offsets, 0);
  }
  // Passes the lists built by the constructor. A test can alter them, or the maps, beforehand to
  // provoke a particular result code.
  int32_t run(const SynthParams* params = nullptr, int32_t format = SYNTH_RGB) {
    int cancel = 0;
    return imageSynth(&target, &corpus, format, params, nullptr, nullptr, &cancel, offsets, corpusList,
                      &hasValue, targets);
  }
  const uint8_t* px(int x, int y) const { return pixels.data() + 4 * (size_t(y) * w + x); }
};

// Vertical stripes: x is dark while x % period is below period / 2, so period 6 gives three dark
// and three light columns and period 5 gives two and three. Alpha is 77 throughout, which makes an
// overwritten alpha easy to spot.
std::vector<uint8_t> stripes(uint32_t w, uint32_t h, int period) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + 4 * (size_t(y) * w + x);
      const bool dark = int(x) % period < period / 2;
      p[0] = dark ? 40 : 210, p[1] = dark ? 60 : 180, p[2] = dark ? 90 : 150, p[3] = 77;
    }
  return px;
}

}  // namespace

// ---- arrays, random numbers, points ----------------------------------------------------

TEST(SynthHelpers, RandomRangeAndItsDraws) {
  std::srand(5);
  // The upper bound is exclusive, so a span of one can only give 0.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(s_rand_int_range(nullptr, 0, 1), 0);
  for (int i = 0; i < 200; ++i) {
    const int v = s_rand_int_range(nullptr, 3, 9);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 9);
  }
  // hi 0 draws nothing: the generator's next value is untouched
  s_rand_new_with_seed(42);
  EXPECT_EQ(s_rand_int_range(nullptr, 0, 0), 0);
  // Saved before nthRand runs, because that call restarts the generator.
  const int next = std::rand();
  EXPECT_EQ(next, nthRand(42, 1));
  // the draw maps rand() = r to lo + r / ((2^31 - 1) / span + 1)
  const int r1 = nthRand(9, 1);
  s_rand_new_with_seed(9);
  // The span is 7, so the divisor is 306783378 + 1. The largest draw, 2147483647, divided by it
  // gives 6 and the result 16; without the + 1 the quotient could reach 7 and return the excluded
  // 17.
  EXPECT_EQ(s_rand_int_range(nullptr, 10, 17), int(10 + unsigned(r1) / (2147483647u / 7 + 1)));
}

TEST(SynthHelpers, FullArrayDropsTheAppend) {
  s_array* a = list({{1, 1}}, 1);
  const SynthPoint q{2, 2};
  s_array_append_vals(a, &q, 1);
  EXPECT_EQ(a->len, 1u);
  EXPECT_TRUE(points(a)[0] == (SynthPoint{1, 1}));
  s_array_free(a, 0);
}

TEST(SynthHelpers, CentreBoundsAndRays) {
  const SynthPoint p[] = {{1, 1}, {4, 6}};
  // The midpoint is (2.5, 3.5), and both fractions are dropped.
  EXPECT_TRUE(get_center(p, 2) == (SynthPoint{2, 3}));
  const SynthPoint neg[] = {{-5, -3}, {-1, -2}};
  SynthPoint lo, hi;
  get_bounds(neg, 2, &lo, &hi);
  EXPECT_TRUE(lo == (SynthPoint{-5, -3}));
  EXPECT_TRUE(hi == (SynthPoint{0, 0}));  // the maxima start at 0
  struct {
    SynthPoint p;
    int g;
  } rays[] = {{{1, 0}, 200}, {{0, 1}, 300}, {{-1, 0}, 400}, {{0, -1}, 100}, {{1, 1}, 250}};
  // Directions map to an index with 100 steps per quarter turn: (0,-1) is 100, (1,0) is 200, (0,1)
  // is 300, and the diagonal (1,1) falls halfway at 250.
  for (const auto& r : rays) EXPECT_EQ(grad(r.p), r.g) << r.p.x << "," << r.p.y;

  s_array* a = list({{2, 0}, {1, 0}, {0, 2}, {0, -1}});
  // Index 400 is reachable, since (-1,0) maps to it, so the table needs 401 entries.
  uint32_t ray[401];
  // Each ray keeps the largest squared distance of the points on it. Of (2,0) and (1,0) on ray 200
  // the farther one leaves 4, so (1,0) below has the proportion 1 / 4 = 0.25.
  prepare_max_cartesian_along_ray(a, ray);
  EXPECT_EQ(ray[200], 4u);
  EXPECT_EQ(ray[300], 4u);
  EXPECT_EQ(ray[100], 1u);
  EXPECT_FLOAT_EQ(proportion_inward({1, 0}, ray), 0.25f);
  EXPECT_FLOAT_EQ(proportion_inward({0, 2}, ray), 1.0f);
  EXPECT_FLOAT_EQ(proportion_inward({0, 0}, ray), 0.0f);  // the centre sits on an empty ray
  s_array_free(a, 0);
}

TEST(SynthHelpers, OffsetsNearestFirst) {
  s_array* one = prepareSortOffsets(1, 1);
  ASSERT_EQ(one->len, 1u);
  EXPECT_TRUE(points(one)[0] == (SynthPoint{0, 0}));
  // Offsets run from -(w-1) to w-1 and likewise for h, so 2 by 2 gives 3 * 3 = 9 entries.
  s_array* nine = getPrepareOffsets(2, 2);
  const auto o = points(nine);
  ASSERT_EQ(o.size(), 9u);
  EXPECT_TRUE(o[0] == (SynthPoint{0, 0}));
  // Only the squared distance is checked, so the order among equally distant offsets is left open:
  // four direct neighbours at 1, then four diagonal ones at 2.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(o[i].x * o[i].x + o[i].y * o[i].y, 1);
  for (int i = 5; i <= 8; ++i) EXPECT_EQ(o[i].x * o[i].x + o[i].y * o[i].y, 2);
  s_array_free(one, 0);
  s_array_free(nine, 0);
  // A zero dimension stops the process here, whereas CleanAcne::InitFaceClean turns the same input
  // into a null table.
  EXPECT_DEATH(prepareSortOffsets(0, 3), "sortedOffsets->len == allocatedSize");
}

TEST(SynthHelpers, FormatIndices) {
  EXPECT_EQ(countPixelelsPerPixelForFormat(SYNTH_RGB), 3u);
  EXPECT_EQ(countPixelelsPerPixelForFormat(SYNTH_RGBA), 4u);
  EXPECT_EQ(countPixelelsPerPixelForFormat(SYNTH_GRAY), 1u);
  EXPECT_EQ(countPixelelsPerPixelForFormat(SYNTH_GRAYA), 2u);
  EXPECT_EQ(countPixelelsPerPixelForFormat(7), 0u);
  struct Case {
    int32_t format;
    uint8_t colorBytes, alphaByte, mapBegin, total;
  } cases[] = {{SYNTH_RGB, 3, 99, 3, 3}, {SYNTH_RGBA, 3, 3, 4, 4}, {SYNTH_GRAY, 1, 99, 1, 1}, {SYNTH_GRAYA, 1, 1, 2, 2}};
  for (const auto& c : cases) {
    // A fresh struct for each format, so no index can carry over from the previous case.
    FormatIndices ix{};
    ix.alphaByte = 99;  // left as it was without alpha
    ASSERT_EQ(prepareImageFormatIndicesFromFormatType(&ix, c.format), 0);
    EXPECT_EQ(ix.colorBytes, c.colorBytes);
    EXPECT_EQ(ix.imageMatchBytes, c.colorBytes);
    EXPECT_EQ(ix.alphaByte, c.alphaByte);
    EXPECT_EQ(ix.mapBegin, c.mapBegin);
    EXPECT_EQ(ix.mapEnd, c.total);
    EXPECT_EQ(ix.total_bpp, c.total);
    EXPECT_EQ(ix.mapMatchBytes, 0);
  }
  FormatIndices ix{};
  ix.colorBytes = 42;
  // An unknown format returns 1 and leaves the earlier value 42 in place.
  EXPECT_EQ(prepareImageFormatIndicesFromFormatType(&ix, 4), 1);
  EXPECT_EQ(ix.colorBytes, 42);
  // Three colour bytes and one alpha byte put the map at 4, and its two channels bring the total
  // to 6.
  prepareImageFormatIndices(&ix, 3, 2, 1, 0, 1);  // a map of two channels after the alpha
  EXPECT_EQ(ix.mapBegin, 4);
  EXPECT_EQ(ix.mapMatchBytes, 2);
  EXPECT_EQ(ix.total_bpp, 6);
  prepareDefaultFormatIndices(&ix);
  EXPECT_EQ(ix.colorBytes, 4);
  EXPECT_EQ(ix.total_bpp, 5);
  // Here 6 colour, 3 map and 1 alpha bytes add up to 10, which is over the limit.
  EXPECT_DEATH(prepareImageFormatIndices(&ix, 6, 3, 1, 1, 1), "total_bpp <= MAX_IMAGE_SYNTH_BPP");
}

TEST(SynthHelpers, CorpusPointsAreTheOpaqueOnes) {
  // Only a mark of 255 makes a source; with a source alpha a clear one
  // (byte 1 here) is left out as well.
  SynthMap corpus{};
  new_pixmap(&corpus, 4, 1, 4);
  // The four marks are 255, 254, 1 and 255. The last pixel has 0 in byte 1, so it counts as a
  // source only while sourceHasAlpha is 0.
  const uint8_t px[16] = {9, 9, 9, 255, 9, 9, 9, 254, 9, 9, 9, 1, 9, 0, 9, 255};
  std::memcpy(corpus.storage->data, px, sizeof px);
  struct Case {
    int32_t sourceHasAlpha;
    std::vector<int> xs;
  } cases[] = {{0, {0, 3}}, {1, {0}}};
  for (const Case& c : cases) {
    FormatIndices ix{};
    ix.alphaByte = 1;
    ix.sourceHasAlpha = c.sourceHasAlpha;
    // prepareCorpusPoints makes the list and the test frees it. The local name hides the helper,
    // hence the ::points below.
    s_array* points = nullptr;
    prepareCorpusPoints(&ix, &corpus, &points);
    std::vector<int> xs;
    for (const auto& p : ::points(points)) xs.push_back(p.x);
    EXPECT_EQ(xs, c.xs) << c.sourceHasAlpha;
    s_array_free(points, 1);
  }
  free_map(&corpus);
}

TEST(SynthHelpers, MapsAndAdapters) {
  SynthMap m{};
  new_bytemap(&m, 3, 2);
  set_bytemap(&m, 7);
  // 7 becomes 255 - 7 = 248.
  invert_bytemap(&m);
  EXPECT_EQ(bytemap_at(&m, 2, 1), 248);
  SynthMap px{};
  new_pixmap(&px, 3, 2, 4);
  // One differing byte shows that interleave_mask puts each mask value at its own pixel and not
  // merely a constant everywhere.
  bytemap_at(&m, 1, 0) = 9;
  interleave_mask(&px, &m);
  EXPECT_EQ(pixmap_at(&px, 1, 0)[3], 9);
  EXPECT_EQ(pixmap_at(&px, 2, 1)[3], 248);
  SynthMap other{};
  new_bytemap(&other, 2, 2);
  // The death test runs in a child process, so px and other are still valid here and have to be
  // freed below.
  EXPECT_DEATH(interleave_mask(&px, &other), "size == ");
  free_map(&other);

  uint8_t rgba[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8}, mask[2] = {0, 200};
  const SynthImage img{rgba, 2, 1, 8}, msk{mask, 2, 1, 2};
  SynthMap t{}, c{};
  // The mask replaces the image's own fourth byte. The target takes it as it is, 200, and the
  // corpus takes the inverse, 255 - 200 = 55, so an unmasked pixel gets 255 and is a full source.
  adaptSimpleAPI(&img, &msk, &t, &c, 3);
  EXPECT_EQ(pixmap_at(&t, 1, 0)[0], 5);
  EXPECT_EQ(pixmap_at(&t, 1, 0)[3], 200);
  EXPECT_EQ(pixmap_at(&c, 1, 0)[3], 55);
  EXPECT_EQ(pixmap_at(&c, 0, 0)[3], 255);
  free_map(&t);
  free_map(&c);
  free_map(&m);
  free_map(&px);
}

// ---- target ordering -----------------------------------------------------------------------

namespace {

// Points in raster order around (20, 20), the centre that the ordering keys subtract. Radius 6
// gives 113 points and radius 2 gives 13.
std::vector<SynthPoint> disc(int r) {
  std::vector<SynthPoint> out;
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x)
      if (x * x + y * y <= r * r) out.push_back({x + 20, y + 20});
  return out;
}

// Mean key over the first and the last third of an ordering.
template <typename Key>
std::pair<double, double> thirds(const std::vector<SynthPoint>& o, Key key) {
  // Needs at least three points, or the means divide by zero. For the 113 points of disc(6) each
  // third holds 37.
  const size_t n = o.size() / 3;
  double a = 0, b = 0;
  for (size_t i = 0; i < n; ++i) a += key(o[i]), b += key(o[o.size() - 1 - i]);
  return {a / n, b / n};
}

// The seed is fixed by default, so two types that draw and sort alike give identical lists and can
// be compared element by element.
std::vector<SynthPoint> ordered(int type, unsigned seed = 3) {
  s_array* a = list(disc(6));
  SynthParams p;
  setDefaultParams(&p);
  p.matchContextType = type;
  void* r = s_rand_new_with_seed(seed);
  EXPECT_EQ(orderTargetPoints(&p, a, r), 0);
  auto out = points(a);
  s_array_free(a, 0);
  return out;
}

}  // namespace

TEST(SynthOrdering, EachTypeRunsInItsDirection) {
  auto radial = [](SynthPoint p) { return std::hypot(p.x - 20.0, p.y - 20.0); };
  auto horiz = [](SynthPoint p) { return std::abs(p.x - 20.0); };
  auto vert = [](SynthPoint p) { return std::abs(p.y - 20.0); };
  struct Case {
    int type;
    double (*key)(SynthPoint);
    bool outsideFirst;
  } cases[] = {{2, +radial, true}, {3, +horiz, true}, {4, +vert, true},
               {5, +radial, false}, {6, +horiz, false}, {7, +vert, false}, {8, +radial, true}};
  const auto all = disc(6);
  for (const auto& c : cases) {
    const auto o = ordered(c.type);
    ASSERT_EQ(o.size(), all.size());
    std::set<std::pair<int, int>> seen;
    // With the size already checked, a lost or doubled point would make the set smaller than the
    // disc.
    for (const auto& p : o) seen.insert({p.x, p.y});
    EXPECT_EQ(seen.size(), all.size()) << "type " << c.type << " lost points";
    // The margin of 1.5 pixels makes a shuffled order fail, because its two thirds would have
    // nearly the same mean.
    const auto [first, last] = thirds(o, c.key);
    if (c.outsideFirst)
      EXPECT_GT(first, last + 1.5) << "type " << c.type;
    else
      EXPECT_LT(first + 1.5, last) << "type " << c.type;
  }
  // the squeeze ends in the outside-in order, and 0 shuffles as 1 does
  const auto two = ordered(2), eight = ordered(8), zero = ordered(0), one = ordered(1);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), eight.begin()));
  EXPECT_TRUE(std::equal(zero.begin(), zero.end(), one.begin()));
  EXPECT_FALSE(std::equal(one.begin(), one.end(), disc(6).begin()));
}

TEST(SynthOrdering, UnknownTypeLeavesTheList) {
  for (int type : {9, -1}) {
    s_array* a = list(disc(2));
    SynthParams p;
    setDefaultParams(&p);
    p.matchContextType = type;
    // Code 4 comes back with a null generator and the points still in raster order. imageSynth
    // returns the same code for ordering 9.
    EXPECT_EQ(orderTargetPoints(&p, a, nullptr), 4);
    const auto o = points(a), d = disc(2);
    EXPECT_TRUE(std::equal(o.begin(), o.end(), d.begin()));
    s_array_free(a, 0);
  }
}

TEST(SynthOrdering, TenTargetsMoveByBandsOfOne) {
  // Both outcomes for element 0 have to turn up somewhere in the 39 seeds, which shows that the
  // swaps really depend on the draws.
  bool swappedFirst = false, keptFirst = false;
  for (unsigned seed = 1; seed < 40; ++seed) {
    std::vector<SynthPoint> in;
    for (int i = 0; i < 10; ++i) in.push_back({i, 0});
    s_array* a = list(in);
    randomizeBandsTargetPoints(a, s_rand_new_with_seed(seed));
    const auto o = points(a);
    // the last step always trades places 8 and 9 (element hi is never drawn)
    EXPECT_EQ(o[8].x, 9);
    // adjacent swaps only: element 0 can only be carried right, never jump
    std::vector<int> xs;
    for (const auto& p : o) xs.push_back(p.x);
    std::vector<int> sorted = xs;
    std::sort(sorted.begin(), sorted.end());
    // Sorting back to 0..9 proves that the swaps neither lose nor repeat a target.
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    (o[0].x == 0 ? keptFirst : swappedFirst) = true;
    s_array_free(a, 0);
  }
  EXPECT_TRUE(keptFirst && swappedFirst);
}

TEST(SynthOrdering, BandsAreATenthOfTheTargets) {
  // No step before the last reaches the last place (element hi is never
  // drawn), so the last target stays there until the last step moves it to
  // one of the b places before it, b = n / 10.
  struct Case {
    int n;
    std::set<int> landings;
  } cases[] = {{10, {8}}, {20, {17, 18}}, {30, {26, 27, 28}}};
  for (const Case& c : cases) {
    // The sets must match exactly: 59 seeds have to reach each allowed place and no other. For 20
    // targets b is 2, so the last target leaves place 19 for 17 or 18.
    std::set<int> seen;
    for (unsigned seed = 1; seed < 60; ++seed) {
      std::vector<SynthPoint> in;
      for (int i = 0; i < c.n; ++i) in.push_back({i, 0});
      s_array* a = list(in);
      randomizeBandsTargetPoints(a, s_rand_new_with_seed(seed));
      const auto o = points(a);
      for (int i = 0; i < c.n; ++i)
        if (o[size_t(i)].x == c.n - 1) seen.insert(i);
      s_array_free(a, 0);
    }
    EXPECT_EQ(seen, c.landings) << c.n << " targets";
  }
}

// ---- metric and engine ------------------------------------------------------------------------

TEST(SynthEngine, MetricTables) {
  // Both tables are indexed by 256 + d, which covers differences from -256 to 255 in 512 entries.
  uint16_t colour[512];
  uint32_t map[512];
  quantizeMetricFuncs(colour, map, 0.117f, 0.5f);
  // The listed costs fit 65535 * ln(1 + (d / 256 / 0.117)^2) / ln(1 + (1 / 0.117)^2), cut to an
  // integer. For d = 10 that is 65535 * 0.1057 / 4.3048, or 1608. The curve flattens, so 255 costs
  // only about six times as much as 30, and -256 just reaches the 16-bit maximum.
  struct {
    int d;
    uint16_t cost;
  } cases[] = {{0, 0}, {1, 16}, {-1, 16}, {10, 1608}, {-10, 1608}, {30, 10576}, {255, 65417}, {-255, 65417}, {-256, 65535}};
  for (const auto& c : cases) EXPECT_EQ(colour[256 + c.d], c.cost) << c.d;
  // At weight 0.5 the map cost is 2 * d * d: 10 gives 200, and -256 gives 131072, which is why
  // this table needs 32-bit entries.
  EXPECT_EQ(map[0], 131072u);
  EXPECT_EQ(map[256], 0u);
  EXPECT_EQ(map[257], 2u);
  EXPECT_EQ(map[256 + 10], 200u);
}

TEST(SynthEngine, ResultCodesLeaveTheTargetAlone) {
  const auto px = stripes(8, 8, 4);
  auto centre = [](int x, int y) { return x >= 3 && x <= 4 && y >= 3 && y <= 4; };
  // The case lambdas capture this one struct by reference, so the loop restores the defaults
  // before each case.
  SynthParams p;
  setDefaultParams(&p);
  struct Case {
    const char* what;
    int32_t expect;
    std::function<int32_t(Problem&)> run;
  } cases[] = {
      {"patch 64", 0, [&](Problem& q) { p.patchSize = 64; return q.run(&p); }},
      {"patch 65", 3, [&](Problem& q) { p.patchSize = 65; return q.run(&p); }},
      {"patch -1", 3, [&](Problem& q) { p.patchSize = -1; return q.run(&p); }},
      {"ordering 9", 4, [&](Problem& q) { p.matchContextType = 9; return q.run(&p); }},
      {"format 4", 1, [&](Problem& q) { return q.run(nullptr, 4); }},
      {"no offsets", 1, [&](Problem& q) { s_array_free(q.offsets, 0); q.offsets = nullptr; return q.run(); }},
      {"sizes differ", 2, [&](Problem& q) {
         s_array_free(q.offsets, 0);
         q.offsets = nullptr;  // the size test comes before anything else
         // With the offsets also missing, a result of 2 instead of 1 shows which test runs first.
         // The width is put back afterwards so that the map is whole again when it is freed.
         q.corpus.width = 7;
         const int32_t r = q.run();
         q.corpus.width = 8;
         return r;
       }},
      {"no targets", 5, [&](Problem& q) { q.targets->len = 0; return q.run(); }},
      {"no corpus", 6, [&](Problem& q) { q.corpusList->len = 0; return q.run(); }},
  };
  for (auto& c : cases) {
    setDefaultParams(&p);
    Problem q(8, 8, px, centre);
    // A snapshot of the 8 * 8 = 64 flags, taken before the run so that a refused run can be shown
    // to have left them alone.
    const auto hasValueBefore = std::vector<uint8_t>(static_cast<uint8_t*>(q.hasValue.storage->data),
                                                     static_cast<uint8_t*>(q.hasValue.storage->data) + 64);
    const auto targetsBefore = points(q.targets);
    EXPECT_EQ(c.run(q), c.expect) << c.what;
    // Patch 64 is the largest size accepted and really fills the hole, so only the refused cases
    // are compared with the state before.
    if (c.expect != 0) {
      EXPECT_EQ(q.pixels, px) << c.what;
      EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(q.hasValue.storage->data),
                                     static_cast<uint8_t*>(q.hasValue.storage->data) + 64),
                hasValueBefore)
          << c.what;
      const auto after = points(q.targets);
      EXPECT_TRUE(std::equal(after.begin(), after.end(), targetsBefore.begin())) << c.what;
    }
  }
}

TEST(SynthEngine, StripesContinueThroughTheHole) {
  const uint32_t W = 48, H = 40;
  const auto px = stripes(W, H, 6);
  // The hole is not blanked first; the 0 in hasValue and the cleared corpus mark are what make its
  // pixels unknown to the engine.
  Problem q(W, H, px, [](int x, int y) { return (x - 24) * (x - 24) + (y - 20) * (y - 20) <= 36; });
  ASSERT_EQ(q.run(), 0);
  int right = 0, total = 0;
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < int(W); ++x) {
      if ((x - 24) * (x - 24) + (y - 20) * (y - 20) > 36) continue;
      ++total;
      // Compares the three colour bytes with the untouched picture; alpha is checked on its own
      // below.
      right += std::equal(q.px(x, y), q.px(x, y) + 3, px.data() + 4 * (size_t(y) * W + x));
      EXPECT_EQ(q.px(x, y)[3], 77) << "alpha of a filled pixel is kept";
    }
  // The hole has 113 pixels, so 107 must match and at most six may differ.
  EXPECT_GE(right, total * 95 / 100) << right << " of " << total;
  // A filled pixel is flagged as having a value, so it started at 0 and ends at 1.
  EXPECT_EQ(bytemap_at(&q.hasValue, 24, 20), 1);

  // These Mat headers wrap the existing buffers without copying. The clone below is needed so that
  // drawing the circle does not paint into px.
  cv::Mat before(int(H), int(W), CV_8UC4, const_cast<uint8_t*>(px.data())), after(int(H), int(W), CV_8UC4, q.pixels.data());
  cv::Mat hole = before.clone();
  cv::circle(hole, {24, 20}, 6, cv::Scalar(255, 0, 255, 255), cv::FILLED);
  cv::Mat strip;
  cv::hconcat(std::vector<cv::Mat>{hole, after}, strip);
  cv::resize(strip, strip, {}, 6, 6, cv::INTER_NEAREST);
  testout::writeRgba("synth_stripes.png", strip);
}

TEST(SynthEngine, CheckerboardContinuesThroughTheHole) {
  const uint32_t W = 40, H = 40;
  std::vector<uint8_t> px(size_t(W) * H * 4);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      // Cells are 4 by 4 pixels, so the 10 by 9 hole cuts through several of them and the fill has
      // to continue edges in both directions.
      const bool dark = (x / 4 + y / 4) % 2;
      uint8_t* p = px.data() + 4 * (size_t(y) * W + x);
      p[0] = dark ? 30 : 230, p[1] = dark ? 40 : 200, p[2] = dark ? 50 : 170, p[3] = 255;
    }
  auto hole = [](int x, int y) { return x >= 15 && x < 25 && y >= 14 && y < 23; };
  Problem q(W, H, px, hole);
  ASSERT_EQ(q.run(), 0);
  int right = 0, total = 0;
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < int(W); ++x)
      if (hole(x, y)) ++total, right += std::equal(q.px(x, y), q.px(x, y) + 3, px.data() + 4 * (size_t(y) * W + x));
  // The hole has 90 pixels, so at least 81 must match.
  EXPECT_GE(right, total * 9 / 10) << right << " of " << total;
  cv::Mat after(int(H), int(W), CV_8UC4, q.pixels.data()), big;
  cv::resize(after, big, {}, 6, 6, cv::INTER_NEAREST);
  testout::writeRgba("synth_checkerboard.png", big);
}

TEST(SynthEngine, SameInputSameOutput) {
  const auto px = stripes(30, 30, 5);
  auto hole = [](int x, int y) { return std::abs(x - 15) + std::abs(y - 15) <= 4; };
  Problem a(30, 30, px, hole), b(30, 30, px, hole);
  ASSERT_EQ(a.run(), 0);
  std::srand(12345);  // another user of the generator in between
  for (int i = 0; i < 17; ++i) std::rand();
  // The outputs can only be relied on to agree if imageSynth seeds the generator itself instead of
  // continuing from whatever state it finds.
  ASSERT_EQ(b.run(), 0);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(SynthEngine, PenalisedCandidateStillWins) {
  // Two pixels: the target and one source beside it. The only candidate
  // has its neighbour outside the corpus and pays the penalty, yet it is
  // the best there is.
  std::vector<uint8_t> px{0, 0, 0, 9, 200, 100, 50, 255};
  Problem q(2, 1, px, [](int x, int) { return x == 0; });
  ASSERT_EQ(q.run(), 0);
  EXPECT_EQ(q.px(0, 0)[0], 200);
  EXPECT_EQ(q.px(0, 0)[2], 50);
  // The target keeps its alpha of 9 although the source has 255, since only colour is copied in
  // the RGB format.
  EXPECT_EQ(q.px(0, 0)[3], 9);
}

TEST(SynthEngine, PerfectMatchEndsTheSearch) {
  // One target in a flat field with its four nearest neighbours as the
  // patch, and a corpus list of a single point. An interior source matches
  // exactly and ends the search after one probe; a corner source pays for
  // its missing neighbours and all maxProbeCount probes are drawn.
  std::vector<uint8_t> flat(9 * 9 * 4, 120);
  SynthParams p;
  setDefaultParams(&p);
  // Five entries are the target's own offset (0,0) and the four offsets at distance 1.
  p.patchSize = 5;
  // The patch holds no more than five: a source whose diagonal neighbours
  // differ still matches exactly.
  std::vector<uint8_t> crossed = flat;
  // In a row of 9 these indices are (0,0), (2,0), (0,2) and (2,2), the diagonal neighbours of the
  // source (1,1). A sixth patch entry would meet one of them and spoil the exact match.
  for (const int i : {0, 2, 18, 20}) crossed[4 * size_t(i)] = 50;
  struct Case {
    SynthPoint source;
    int draws;  // one for the shuffle of a single target, then the probes
    const std::vector<uint8_t>& image;
  } cases[] = {{{1, 1}, 1 + 1, flat}, {{0, 0}, 1 + 200, flat}, {{1, 1}, 1 + 1, crossed}};
  for (const auto& c : cases) {
    Problem q(9, 9, c.image, [](int x, int y) { return x == 4 && y == 4; });
    // Cuts the list to one entry, which is then overwritten. The other pixels keep their source
    // mark in the corpus map, so they still count as valid neighbours of that source.
    q.corpusList->len = 1;
    *s_array_at<SynthPoint>(q.corpusList, 0) = c.source;
    ASSERT_EQ(q.run(&p), 0);
    const int next = std::rand();
    // A choice from a single element still uses up a draw. The interior source takes one for the
    // shuffle and one probe, so the next value is the 3rd; the corner source takes 1 + 200, so it
    // is the 202nd.
    EXPECT_EQ(next, nthRand(IMAGE_SYNTH_SEED, c.draws + 1)) << c.source.x;
  }
}

// ---- acne cleaning ----------------------------------------------------------------------------

namespace {

// Colour bytes lie in 100..159, because the upper bound of uniform is exclusive, and alpha is 10.
// A hole painted with 0 or 255 therefore differs from every source. cv::RNG has its own state, so
// the same seed repeats the image without touching std::rand.
std::vector<uint8_t> noiseImage(int w, int h, unsigned seed) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  cv::RNG rng(seed);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i % 4 == 3 ? 10 : 100 + rng.uniform(0, 60));
  return px;
}

// Counts pixels in [from, to) whose colour differs and ignores alpha. The bounds are pixel
// indices, and to is clipped to the image.
size_t changedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from = 0, size_t to = SIZE_MAX) {
  size_t n = 0;
  for (size_t i = from; i < std::min(to, a.size() / 4); ++i)
    n += !std::equal(a.begin() + long(4 * i), a.begin() + long(4 * i + 3), b.begin() + long(4 * i));
  return n;
}

}  // namespace

TEST(SynthEngine, TheHolesOwnColourDoesNotSteerTheFill) {
  // A target is the first of its own neighbours, but its colour is the one
  // being replaced: a red hole and a green one get the same fill.
  const int w = 30, h = 30;
  auto inHole = [](int x, int y) { return x >= 12 && x < 18 && y >= 12 && y < 18; };
  std::vector<std::vector<uint8_t>> fills;
  for (const uint8_t g : {0, 255}) {
    // The same seed in both rounds means that the two images differ only in the red and green of
    // the hole.
    auto px = noiseImage(w, h, 7);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (inHole(x, y)) px[4 * (size_t(y) * w + x)] = uint8_t(255 - g), px[4 * (size_t(y) * w + x) + 1] = g;
    Problem q(w, h, px, inHole);
    ASSERT_EQ(q.run(), 0);
    // Guards against a run that fills little: more than 30 of the 36 hole pixels must have
    // changed.
    ASSERT_GT(changedPixels(q.pixels, px), 30u);
    fills.push_back(q.pixels);
  }
  EXPECT_EQ(fills[0], fills[1]);
}

TEST(CleanAcne, EmptyMaskSetsAlphaAndReportsNothing) {
  MKX::CleanAcne acne;
  acne.InitFaceClean(20, 10);
  auto px = noiseImage(20, 10, 1);
  const auto before = px;
  std::vector<uint8_t> mask(200, 0);
  // An empty mask returns false yet still raises alpha from 10 to 255.
  EXPECT_FALSE(acne.CleanAcneRun(20, 10, mask.data(), MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px.data()));
  for (size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(px[4 * i + 3], 255);
    EXPECT_TRUE(std::equal(px.begin() + long(4 * i), px.begin() + long(4 * i + 3), before.begin() + long(4 * i)));
  }
}

TEST(CleanAcne, BadArgumentsPrintAndRefuse) {
  MKX::CleanAcne acne;
  uint8_t px[16] = {}, mask[4] = {1, 1, 1, 1};
  struct Case {
    const char* what;
    std::function<bool()> run;
  } cases[] = {
      {"null mask", [&] { return acne.CleanAcneRun(2, 2, nullptr, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px); }},
      {"width 0", [&] { return acne.CleanAcneRun(0, 2, mask, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px); }},
      {"height 0", [&] { return acne.CleanAcneRun(2, 0, mask, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px); }},
      {"circle width 0", [&] { return acne.CleanAcneRun(0, 2, 1, 1, 1, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px); }},
      {"null image", [&] { return acne.CleanAcneRun(2, 2, mask, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, nullptr); }},
      {"circle null image", [&] { return acne.CleanAcneRun(2, 2, 1, 1, 1, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, nullptr); }},
  };
  for (auto& c : cases) {
    // The refusal is printed to stdout, so the capture has to start before the call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "acne input param is invalid.\n") << c.what;
  }
}

TEST(CleanAcne, TargetLimitIsFourPercentInRasterOrder) {
  struct Case {
    int w, h, marked;
    // Four percent is cut to an integer: 24 pixels give 0.96, so nothing is filled. For 288000
    // pixels the expected limit is 11519, one less than the exact 11520, so plain integer
    // arithmetic would fail that case.
    size_t limit;
  } cases[] = {{100, 100, 1000, 400}, {480, 600, 11600, 11519}, {4, 6, 10, 0}};
  for (const auto& c : cases) {
    MKX::CleanAcne acne;
    acne.InitFaceClean(c.w, c.h);
    auto px = noiseImage(c.w, c.h, 2);
    // the marked pixels share one colour that no source has
    for (int i = 0; i < c.marked; ++i) px[4 * size_t(i)] = 255, px[4 * size_t(i) + 1] = 0, px[4 * size_t(i) + 2] = 255;
    const auto before = px;
    std::vector<uint8_t> mask(size_t(c.w) * c.h, 0);
    std::fill_n(mask.begin(), c.marked, 1);
    // True means that the mask had marks, not that a pixel was filled: the 4 by 6 image returns
    // true with a limit of 0.
    EXPECT_TRUE(acne.CleanAcneRun(c.w, c.h, mask.data(), MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px.data()));
    // The marks come first in raster order, so the first limit pixels are the targets. One filled
    // from a marked pixel past the limit would get its old colour back and be missing from the
    // count.
    EXPECT_EQ(changedPixels(px, before, 0, c.limit), c.limit) << c.w << "x" << c.h;
    EXPECT_EQ(changedPixels(px, before, c.limit), 0u) << c.w << "x" << c.h << ": marked pixels past the limit keep their colour";
  }
}

TEST(CleanAcne, CircleForm) {
  MKX::CleanAcne acne;
  acne.InitFaceClean(9, 9);
  const s_array* offsets = acne.SortedOffsets();
  acne.InitFaceClean(9, 9);
  EXPECT_EQ(acne.SortedOffsets(), offsets) << "same size keeps the prepared offsets";

  auto px = noiseImage(9, 9, 3);
  px[4 * (4 * 9 + 4)] = 255, px[4 * (4 * 9 + 4) + 1] = 0;
  const auto before = px;
  // Radius 0 covers the centre pixel alone, which is pixel 4 * 9 + 4 = 40.
  EXPECT_TRUE(acne.CleanAcneRun(9, 9, 4, 4, 0, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px.data()));
  EXPECT_EQ(changedPixels(px, before), 1u);
  EXPECT_NE(px[4 * (4 * 9 + 4)], 255);
  EXPECT_EQ(px[4 * (4 * 9 + 4) + 3], before[4 * (4 * 9 + 4) + 3]);

  auto untouched = noiseImage(9, 9, 4);
  const auto copy = untouched;
  // This circle lies wholly outside the 9 by 9 image. Unlike an empty mask, it leaves even the
  // alpha bytes unchanged.
  EXPECT_FALSE(acne.CleanAcneRun(9, 9, 40, 40, 3, MKX::ACNE_INPUT_IMG_FORMAT_RGBA, untouched.data()));
  EXPECT_EQ(untouched, copy);
}

TEST(CleanAcne, RunWithoutOffsetsChangesNothingButReportsTrue) {
  MKX::CleanAcne acne;
  auto px = noiseImage(6, 6, 5);
  const auto before = px;
  std::vector<uint8_t> mask(36, 0);
  // Index 14 is (2,2). Four percent of 36 pixels is 1.44, so one target is allowed and it is the
  // lack of offsets, not the limit, that prevents the fill.
  mask[14] = 1;
  EXPECT_TRUE(acne.CleanAcneRun(6, 6, mask.data(), MKX::ACNE_INPUT_IMG_FORMAT_RGBA, px.data()));
  EXPECT_EQ(px, before);
  acne.InitFaceClean(0, 6);  // refused quietly: no offsets instead of a stop
  EXPECT_EQ(acne.SortedOffsets(), nullptr);
  // The table would need 5999 * 5999 entries.
  acne.InitFaceClean(3000, 3000);  // a table of 36 million offsets is not made
  EXPECT_EQ(acne.SortedOffsets(), nullptr);
}

TEST(CleanAcne, SynthesisesInRandomOrderWithTheEngineDefaults) {
  // No tiling, targets in random order (type 1), map weight 0.5, outlier
  // sensitivity 0.117, 30 neighbours, 200 probes: the run fills a hole of a
  // colour no source has as the engine does with these, and the order alone
  // already changes the fill.
  const int w = 40, h = 40;
  auto px = noiseImage(w, h, 6);
  // a corner hole, where wrapped neighbourhoods would differ
  auto inHole = [](int x, int y) { return x < 8 && y < 8; };
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  // The condition below stores the mask byte and tests it in one step, so the mask and the painted
  // hole cannot drift apart.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((mask[size_t(y) * w + x] = inHole(x, y))) px[4 * (size_t(y) * w + x)] = 255, px[4 * (size_t(y) * w + x) + 1] = 0;
  MKX::CleanAcne acne;
  acne.InitFaceClean(w, h);
  auto cleaned = px;
  ASSERT_TRUE(acne.CleanAcneRun(w, h, mask.data(), MKX::ACNE_INPUT_IMG_FORMAT_RGBA, cleaned.data()));
  ASSERT_GT(changedPixels(cleaned, px), 0u);
  // type 0 shuffles as type 1 does; every directed order fills otherwise
  for (int32_t type = 1; type <= 8; ++type) {
    const SynthParams params{0, 0, type, 0.5, 0.117, 30, 200};
    // Starts again from the painted image, because the previous run has overwritten its own copy.
    Problem p(w, h, px, inHole);
    p.run(&params);
    // Compares whole buffers, and equality must hold for type 1 and fail for each of the others.
    EXPECT_EQ(p.pixels == cleaned, type == 1) << "type " << type;
  }
}
