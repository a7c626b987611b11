/*
 * Rebuilds chosen pixels of an image from the pixels of a corpus map. The caller prepares the
 * maps, a nearest-first offset list and a list of corpus points; engine then checks its input,
 * fills the cost tables, reorders the targets in place and runs one Search pass. Search collects
 * the known neighbours of a target, scores corpus positions against them and writes the winner's
 * colour straight into the target map, so later targets build on earlier results. The hasValue map
 * and the source map carry that progress from one target to the next.
 */
#include "editsdk/retouch/AcneCleanEngine.h"

#include <climits>
#include <memory>
#include <cmath>
#include <cstring>
#include <utility>

#include "editsdk/retouch/orderTarget.h"

// ---- points -------------------------------------------------------------------

bool equal_points(SynthPoint a, SynthPoint b) { return a.x == b.x && a.y == b.y; }
SynthPoint add_points(SynthPoint a, SynthPoint b) { return {a.x + b.x, a.y + b.y}; }
SynthPoint subtract_points(SynthPoint a, SynthPoint b) { return {a.x - b.x, a.y - b.y}; }

// Expects coordinates of 0 or more, because max starts at (0, 0). With count 0 the result is an
// inverted box, so callers rule out empty lists first.
void get_bounds(const SynthPoint* p, uint32_t count, SynthPoint* min, SynthPoint* max) {
  *min = {INT_MAX, INT_MAX};
  *max = {0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    min->x = std::min(min->x, p[i].x), min->y = std::min(min->y, p[i].y);
    max->x = std::max(max->x, p[i].x), max->y = std::max(max->y, p[i].y);
  }
}

// The centre of the bounding box, not the mean of the points, so a dense cluster on one side does
// not pull it over. Points spanning x = 10 to 15 give 10 + 5 / 2 = 12.
SynthPoint get_center(const SynthPoint* p, uint32_t count) {
  SynthPoint lo, hi;
  get_bounds(p, count, &lo, &hi);
  return {lo.x + (hi.x - lo.x) / 2, lo.y + (hi.y - lo.y) / 2};
}

// ---- maps -------------------------------------------------------------------------

s_array* new_pixmap(SynthMap* m, uint32_t width, uint32_t height, uint32_t bpp) {
  // Any storage the map already holds is overwritten here without being freed, so pass a fresh map
  // or call free_map first.
  m->width = width;
  m->height = height;
  m->bytesPerPixel = bpp;
  m->storage = s_array_sized_new(0, 0, bpp, width * height);
  return m->storage;
}

s_array* new_bytemap(SynthMap* m, uint32_t w, uint32_t h) { return new_pixmap(m, w, h, 1); }
s_array* new_intmap(SynthMap* m, uint32_t w, uint32_t h) { return new_pixmap(m, w, h, 4); }
s_array* new_coordmap(SynthMap* m, uint32_t w, uint32_t h) {
  return new_pixmap(m, w, h, sizeof(SynthPoint));
}

void free_map(SynthMap* m) {
  s_array_free(m->storage, 1);
  m->storage = nullptr;
}

void set_bytemap(SynthMap* m, uint8_t value) {
  std::memset(m->storage->data, value, size_t(m->width) * m->height);
}

void invert_bytemap(SynthMap* m) {
  auto* d = static_cast<uint8_t*>(m->storage->data);
  for (size_t i = 0, n = size_t(m->width) * m->height; i < n; ++i) d[i] = uint8_t(~d[i]);
}

// Copies the first byte of each mask pixel into byte 3 of the matching pixmap pixel, so the pixmap
// needs at least 4 bytes per pixel. Only the pixel counts are compared, not the sides.
void interleave_mask(SynthMap* pixmap, SynthMap* mask) {
  const size_t size = size_t(pixmap->width) * pixmap->height;
  SYNTH_ASSERT(size == size_t(mask->height) * mask->width);
  auto* p = static_cast<uint8_t*>(pixmap->storage->data);
  const auto* m = static_cast<const uint8_t*>(mask->storage->data);
  for (size_t i = 0; i < size; ++i) p[i * pixmap->bytesPerPixel + 3] = m[i * mask->bytesPerPixel];
}

// Copies count bytes per pixel to the given byte offset inside each map pixel and leaves the
// pixel's other bytes alone. Rows are stepped by rowBytes, so the source may have padding, but its
// pixels must be packed at count bytes each.
void adaptImage(const SynthImage* image, SynthMap* map, uint32_t offset, uint32_t count) {
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->data + y * image->rowBytes;
    for (uint32_t x = 0; x < image->width; ++x)
      std::memcpy(pixmap_at(map, int32_t(x), int32_t(y)) + offset, row + size_t(x) * count, count);
  }
}

void adaptImageAndMask(const SynthImage* image, const SynthImage* mask, SynthMap* imageMap,
                       SynthMap* maskMap, uint32_t count) {
  // The extra byte per pixel is room for the selection. With count 3 it is byte 3, where
  // interleave_mask writes.
  new_pixmap(imageMap, image->width, image->height, count + 1);
  new_bytemap(maskMap, mask->width, mask->height);
  adaptImage(image, imageMap, 0, count);
  adaptImage(mask, maskMap, 0, 1);
}

s_array* adaptSimpleAPI(const SynthImage* image, const SynthImage* mask, SynthMap* target,
                        SynthMap* corpus, uint32_t count) {
  new_pixmap(target, image->width, image->height, count + 1);
  new_pixmap(corpus, image->width, image->height, count + 1);
  for (uint32_t y = 0; y < image->height; ++y)
    for (uint32_t x = 0; x < image->width; ++x) {
      // Source pixels are 4 bytes apart whatever count is; count only says how many of those bytes
      // are kept.
      const uint8_t* src = image->data + y * image->rowBytes + size_t(x) * 4;
      const uint8_t m = mask->data[y * mask->rowBytes + x];
      uint8_t* t = pixmap_at(target, int32_t(x), int32_t(y));
      uint8_t* c = pixmap_at(corpus, int32_t(x), int32_t(y));
      std::memcpy(t, src, count);
      std::memcpy(c, src, count);
      // Target and corpus get opposite selections: a mask byte of 255 gives 255 and 0, and 0 gives
      // 0 and 255. A value between, such as 100, gives 155 in the corpus, which is not the 255
      // that a usable corpus pixel needs.
      t[count] = m;
      c[count] = uint8_t(255 - m);
    }
  return corpus->storage;
}

// ---- offsets and corpus ------------------------------------------------------------------

s_array* prepareSortOffsets(uint32_t w, uint32_t h) {
  // A side below 1 leaves the list short of its size, which the check reports.
  const uint64_t wanted = w && h ? (2 * uint64_t(w) - 1) * (2 * uint64_t(h) - 1) : 1;
  SYNTH_ASSERT(wanted <= UINT32_MAX);
  const uint32_t allocatedSize = uint32_t(wanted);
  s_array* sortedOffsets = s_array_sized_new(0, 0, sizeof(SynthPoint), allocatedSize);
  for (int32_t dy = 1 - int32_t(h); dy <= int32_t(h) - 1; ++dy)
    for (int32_t dx = 1 - int32_t(w); dx <= int32_t(w) - 1; ++dx) {
      const SynthPoint p{dx, dy};
      s_array_append_vals(sortedOffsets, &p, 1);
    }
  SYNTH_ASSERT(sortedOffsets->len == allocatedSize);
  // The sort puts (0, 0) first, as the only offset at distance 0. prepareNeighbors relies on this
  // when it takes entry 0 as the target itself.
  s_array_sort(sortedOffsets, lessCartesian);
  return sortedOffsets;
}

s_array* getPrepareOffsets(uint32_t w, uint32_t h) { return prepareSortOffsets(w, h); }

// Allocates the list and hands it to the caller, with room for every corpus pixel. It can come
// back empty, which engine answers with code 6.
void prepareCorpusPoints(const FormatIndices* ix, const SynthMap* corpus, s_array** points) {
  *points = s_array_sized_new(0, 0, sizeof(SynthPoint), corpus->width * corpus->height);
  for (uint32_t y = 0; y < corpus->height; ++y)
    for (uint32_t x = 0; x < corpus->width; ++x) {
      const uint8_t* px = pixmap_at(corpus, int32_t(x), int32_t(y));
      if (px[3] != 255) continue;
      if (ix->sourceHasAlpha && px[ix->alphaByte] == 0) continue;
      const SynthPoint p{int32_t(x), int32_t(y)};
      s_array_append_vals(*points, &p, 1);
    }
}

// ---- target ordering -----------------------------------------------------------------------

namespace {

template <typename Key>
int lessBy(const void* a, const void* b, Key key) {
  return key(*static_cast<const SynthPoint*>(a)) < key(*static_cast<const SynthPoint*>(b)) ? -1 : 1;
}

// The keys are 64-bit so that squares of large offsets do not overflow. Squaring also drops the
// sign, so points on both sides of the centre rank alike.
int64_t cartesian(SynthPoint p) { return int64_t(p.x) * p.x + int64_t(p.y) * p.y; }
int64_t horizontal(SynthPoint p) { return int64_t(p.x) * p.x; }
int64_t vertical(SynthPoint p) { return int64_t(p.y) * p.y; }

}  // namespace

int lessCartesian(const void* a, const void* b) { return lessBy(a, b, cartesian); }
int moreCartesian(const void* a, const void* b) { return -lessCartesian(a, b); }
int lessHorizontal(const void* a, const void* b) { return lessBy(a, b, horizontal); }
int moreHorizontal(const void* a, const void* b) { return -lessHorizontal(a, b); }
int lessVertical(const void* a, const void* b) { return lessBy(a, b, vertical); }
int moreVertical(const void* a, const void* b) { return -lessVertical(a, b); }
// Reads SortElement records, whereas the cartesian, horizontal and vertical comparators read bare
// SynthPoints. Each kind fits only arrays of its own element type.
int lessInward(const void* a, const void* b) {
  return static_cast<const SortElement*>(a)->proportion < static_cast<const SortElement*>(b)->proportion ? -1 : 1;
}
int moreInward(const void* a, const void* b) { return -lessInward(a, b); }

void swap_vector_elements1(s_array* list, uint32_t size, uint32_t i, uint32_t j) {
  SYNTH_ASSERT(i < size);
  SYNTH_ASSERT(j < size);
  SynthPoint* p = s_array_at<SynthPoint>(list, 0);
  std::swap(p[i], p[j]);
}

void orderTargetPointsRandom(s_array* targets, void* random) {
  const uint32_t n = targets->len;
  for (uint32_t i = 0; i < n; ++i)
    swap_vector_elements1(targets, n, i, uint32_t(s_rand_int_range(random, 0, int32_t(n))));
}

// Loosens a sorted order without losing it: each position is swapped with one drawn from a band of
// a tenth of the list on either side, cut off at the ends. With n = 50 the band is 5, so position
// 20 draws from 15 upwards with a span of 10, and position 2 from 0 with a span of 7.
void randomizeBandsTargetPoints(s_array* targets, void* random) {
  const int32_t n = int32_t(targets->len);
  const int32_t b = static_cast<int32_t>(n * 0.1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t lo = i - b > 0 ? i - b : 0;
    const int32_t hi = std::min(i + b, n - 1);
    swap_vector_elements1(targets, uint32_t(n), uint32_t(i), uint32_t(lo + s_rand_int_range(random, 0, hi - lo)));
  }
}

void targetPoints_to_offsets(s_array* targets, SynthPoint c) {
  SynthPoint* p = s_array_at<SynthPoint>(targets, 0);
  for (uint32_t i = 0; i < targets->len; ++i) p[i] = subtract_points(p[i], c);
}

void targetPoints_from_offsets(s_array* targets, SynthPoint c) {
  SynthPoint* p = s_array_at<SynthPoint>(targets, 0);
  for (uint32_t i = 0; i < targets->len; ++i) p[i] = add_points(p[i], c);
}

// Turns a direction into a ray number from 0 to 400, which is why the tables indexed by it have
// 401 entries. (0, -1) gives 100, (1, 0) gives 200, (0, 1) gives 300 and (-1, 0) gives 400.
int32_t grad(SynthPoint p) {
  return static_cast<int32_t>(std::atan2(double(float(p.y)), double(float(p.x))) * 200 / M_PI + 200);
}

// Records the largest squared distance from the centre on each ray. The points must already be
// offsets from the centre.
void prepare_max_cartesian_along_ray(const s_array* targets, uint32_t* maxAlongRay) {
  std::memset(maxAlongRay, 0, 401 * sizeof(uint32_t));
  const SynthPoint* p = static_cast<const SynthPoint*>(targets->data);
  for (uint32_t i = 0; i < targets->len; ++i) {
    const uint32_t d = uint32_t(p[i].x * p[i].x + p[i].y * p[i].y);
    uint32_t& e = maxAlongRay[grad(p[i])];
    if (d > e) e = d;
  }
}

float proportion_inward(SynthPoint p, const uint32_t* maxAlongRay) {
  const uint32_t reach = maxAlongRay[grad(p)];
  // Only the centre itself can sit on an empty ray; it is innermost.
  if (reach == 0) return 0.0f;
  // Both values are squared distances, so a point halfway out gets a quarter: (3, 0) on a ray
  // reaching (6, 0) gives 9 / 36 = 0.25. The outermost point of each ray gets 1 however long the
  // ray is, so the order follows the shape of the region instead of circles.
  return float(p.x * p.x + p.y * p.y) / float(reach);
}

s_array* targetPointsToSortArray(const s_array* targets, const uint32_t* maxAlongRay) {
  s_array* sorted = s_array_sized_new(0, 0, sizeof(SortElement), targets->len);
  const SynthPoint* p = static_cast<const SynthPoint*>(targets->data);
  for (uint32_t i = 0; i < targets->len; ++i) {
    const SortElement e{p[i], proportion_inward(p[i], maxAlongRay)};
    s_array_append_vals(sorted, &e, 1);
  }
  return sorted;
}

// Takes ownership of sorted and frees it. The targets array must hold at least as many points as
// sorted.
void targetPointsFromSortArray(s_array* targets, s_array* sorted) {
  SynthPoint* p = s_array_at<SynthPoint>(targets, 0);
  const SortElement* e = s_array_at<SortElement>(sorted, 0);
  for (uint32_t i = 0; i < sorted->len; ++i) p[i] = e[i].point;
  s_array_free(sorted, 1);
}

// Sorts by distance from the centre along the axis the comparator looks at. The points become
// offsets for the sort and must be turned back with the same centre before the shuffle returns
// them to use as image positions.
void orderTargetPointsRandomDirectional(SynthComparator compare, s_array* targets, void* random) {
  const SynthPoint c = get_center(s_array_at<SynthPoint>(targets, 0), targets->len);
  targetPoints_to_offsets(targets, c);
  s_array_sort(targets, compare);
  targetPoints_from_offsets(targets, c);
  randomizeBandsTargetPoints(targets, random);
}

// Orders the targets in rings between rim and centre: moreInward starts at the rim, next to the
// surrounding pixels, and lessInward starts at the centre. compare must be one of these two, since
// the sorted array holds SortElement records.
void orderTargetPointsRandomBrushfire(SynthComparator compare, s_array* targets, void* random) {
  const SynthPoint c = get_center(s_array_at<SynthPoint>(targets, 0), targets->len);
  targetPoints_to_offsets(targets, c);
  uint32_t maxAlongRay[401];
  prepare_max_cartesian_along_ray(targets, maxAlongRay);
  s_array* sorted = targetPointsToSortArray(targets, maxAlongRay);
  s_array_sort(sorted, compare);
  targetPointsFromSortArray(targets, sorted);
  targetPoints_from_offsets(targets, c);
  randomizeBandsTargetPoints(targets, random);
}

// The squeeze's interleaved outer/inner order is replaced by the plain
// outside-in order before it is used, so only that order is built.
void orderTargetPointsRandomSqueeze(s_array* targets, void* random) {
  orderTargetPointsRandomBrushfire(moreInward, targets, random);
}

// Reorders targets in place and returns 0, or returns 4 and leaves them untouched for an unknown
// type. The unsigned cast sends negative values to the default case as well.
int32_t orderTargetPoints(const SynthParams* params, s_array* targets, void* random) {
  switch (uint32_t(params->matchContextType)) {
    case 0:
    case 1: orderTargetPointsRandom(targets, random); return 0;
    case 2: orderTargetPointsRandomBrushfire(moreInward, targets, random); return 0;
    case 3: orderTargetPointsRandomDirectional(moreHorizontal, targets, random); return 0;
    case 4: orderTargetPointsRandomDirectional(moreVertical, targets, random); return 0;
    case 5: orderTargetPointsRandomBrushfire(lessInward, targets, random); return 0;
    case 6: orderTargetPointsRandomDirectional(lessHorizontal, targets, random); return 0;
    case 7: orderTargetPointsRandomDirectional(lessVertical, targets, random); return 0;
    case 8: orderTargetPointsRandomSqueeze(targets, random); return 0;
    default: return 4;
  }
}

// ---- metric -----------------------------------------------------------------------------------

void quantizeMetricFuncs(uint16_t* colour, uint32_t* map, float s, float w) {
  const double scale = double(256.0f * s);
  auto K = [scale](double v) { return std::log(1.0 + (v / scale) * (v / scale)); };
  const double k256 = K(256);
  for (int d = -256; d < 256; ++d) {
    colour[256 + d] = uint16_t(static_cast<uint32_t>(65535 * K(d) / k256));
    map[256 + d] = static_cast<uint32_t>(double(float(d * d) * w) * 4);
  }
}

// ---- search -------------------------------------------------------------------------------------

namespace {

enum class Improvement { none, neighborSource, random };

// Working state of one engine call. The pointers are borrowed from the caller; sourceMap and
// recentProber belong to the call, and engine frees them. neighbors, count, bestDifference, best
// and kind describe the current target and are set anew for each one.
struct Search {
  SynthParams params{};
  const FormatIndices* ix = nullptr;
  SynthMap* target = nullptr;
  SynthMap* corpus = nullptr;
  s_array* offsets = nullptr;
  s_array* corpusPoints = nullptr;
  SynthMap* hasValue = nullptr;
  s_array* targets = nullptr;
  // For each target pixel, the corpus position its colour was copied from, or (-1, -1) while
  // nothing has been copied there.
  SynthMap sourceMap{};
  // For each corpus pixel, the index of the last target that tried it as a neighbour's
  // continuation. Storing the index saves clearing the map between targets.
  SynthMap recentProber{};
  uint16_t colourTable[512] = {};
  uint32_t mapTable[512] = {};
  Neighbor neighbors[IMAGE_SYNTH_MAX_NEIGHBORS] = {};
  int32_t count = 0;
  uint32_t bestDifference = 0;
  SynthPoint best{};
  Improvement kind = Improvement::none;

  bool clippedOrMaskedCorpus(SynthPoint p) const {
    // The bounds test has to come first, since the pixel is read only when p lies inside the
    // corpus.
    return !map_contains(corpus, p) || pixmap_at(corpus, p.x, p.y)[3] != 255;
  }

  // Collects the target itself and then the nearest pixels that already have a value, until the
  // patch is full or the offsets run out. The result is nearest first, which lets computeBestFit
  // give up early on the closest mismatches.
  void prepareNeighbors(SynthPoint p) {
    const auto* off = s_array_at<SynthPoint>(offsets, 0);
    auto take = [&](SynthPoint q, SynthPoint offset) {
      Neighbor& n = neighbors[count++];
      std::memcpy(n.pixel, pixmap_at(target, q.x, q.y), ix->total_bpp);
      n.offset = offset;
      n.source = coordmap_at(&sourceMap, q.x, q.y);
    };
    count = 0;
    // Entry 0 is the target, taken without asking hasValue. Its pixel is not compared, but its
    // offset of (0, 0) makes the scoring check that the candidate itself is usable.
    take(p, off[0]);
    const int32_t W = int32_t(target->width), H = int32_t(target->height);
    const int32_t most = std::min(params.patchSize, IMAGE_SYNTH_MAX_NEIGHBORS);
    for (uint32_t i = 1; i < offsets->len && count < most; ++i) {
      SynthPoint q = add_points(p, off[i]);
      if (q.x < 0 || q.x >= W) {
        if (!params.tileHorizontally) continue;
        // Wraps to the opposite edge: with W = 100, x = -3 becomes 97 and x = 102 becomes 2. The
        // stored offset stays unwrapped, so candidate positions in the corpus remain contiguous.
        q.x += q.x < 0 ? W : -W;
      }
      if (q.y < 0 || q.y >= H) {
        if (!params.tileVertically) continue;
        q.y += q.y < 0 ? H : -H;
      }
      // A single wrap is enough for offsets shorter than the side. Longer ones, from a table built
      // for a larger size, can still land outside and are skipped.
      if (q.x < 0 || q.x >= W || q.y < 0 || q.y >= H) continue;
      if (bytemap_at(hasValue, q.x, q.y)) take(q, off[i]);
    }
  }

  // True on a perfect match (sum 0); a candidate must be strictly better.
  bool computeBestFit(SynthPoint c, Improvement how) {
    uint32_t sum = 0;
    // The price of a neighbour that falls outside the usable corpus: the highest table cost for
    // every compared byte, as index 0 stands for a difference of -256.
    const uint32_t missing = 65535u * ix->imageMatchBytes + mapTable[0] * ix->mapMatchBytes;
    for (int32_t i = 0; i < count; ++i) {
      const SynthPoint r = add_points(c, neighbors[i].offset);
      if (clippedOrMaskedCorpus(r)) {
        sum += missing;
      } else if (i > 0) {
        // Sums the cost of each colour byte and, when maps are in use, each map byte. The index
        // stays within 1 to 511, because two bytes differ by at most 255.
        const uint8_t* cp = pixmap_at(corpus, r.x, r.y);
        const uint8_t* np = neighbors[i].pixel;
        for (int k = 0; k < ix->colorBytes; ++k) sum += colourTable[256 + np[k] - cp[k]];
        if (ix->mapMatchBytes > 0)
          for (int k = ix->mapBegin; k < ix->mapEnd; ++k) sum += mapTable[256 + np[k] - cp[k]];
      }
      // The sum can only grow, so a candidate that has reached the best so far is dropped at once.
      // Equality also loses, which keeps the earlier candidate on a tie.
      if (sum >= bestDifference) return false;
    }
    bestDifference = sum;
    best = c;
    kind = how;
    return sum == 0;
  }

  // Handles the targets from start up to end in list order and returns how many got a new source.
  // Candidates that continue already copied neighbours are tried first, then random corpus points;
  // a perfect match ends the search for that target.
  uint32_t synthesize(uint32_t start, uint32_t end) {
    uint32_t changed = 0;
    const auto* tp = s_array_at<SynthPoint>(targets, 0);
    const auto* cp = s_array_at<SynthPoint>(corpusPoints, 0);
    for (uint32_t t = start; t < end; ++t) {
      const SynthPoint p = tp[t];
      prepareNeighbors(p);
      bestDifference = UINT32_MAX;
      kind = Improvement::none;
      bool perfect = false;
      for (int32_t i = 0; i < count && bestDifference != 0; ++i) {
        // Original pixels have no corpus source, so only neighbours that were filled earlier
        // suggest a candidate.
        if (neighbors[i].source.x == -1) continue;
        // Continues the patch the neighbour was copied from: if the pixel at offset (1, 0) came
        // from (50, 20), the candidate for this target is (49, 20).
        const SynthPoint c = subtract_points(neighbors[i].source, neighbors[i].offset);
        // Several neighbours copied from one patch all point to the same candidate, so it is
        // scored once per target.
        if (clippedOrMaskedCorpus(c) || intmap_at(&recentProber, c.x, c.y) == int32_t(t)) continue;
        if ((perfect = computeBestFit(c, Improvement::neighborSource))) break;
        intmap_at(&recentProber, c.x, c.y) = int32_t(t);
      }
      for (int32_t k = 0; !perfect && k < params.maxProbeCount; ++k) {
        const SynthPoint c = cp[s_rand_int_range(nullptr, 0, int32_t(corpusPoints->len))];
        perfect = computeBestFit(c, Improvement::random);
      }
      SynthPoint& src = coordmap_at(&sourceMap, p.x, p.y);
      if (kind != Improvement::none && !equal_points(src, best)) {
        ++changed;
        // Only the colour bytes are copied; the remaining bytes of the target pixel keep their
        // values.
        std::memcpy(pixmap_at(target, p.x, p.y), pixmap_at(corpus, best.x, best.y), ix->colorBytes);
        src = best;
      }
      // From here on this pixel counts as a known neighbour for the targets still to come, so the
      // visiting order shapes the result.
      bytemap_at(hasValue, p.x, p.y) = 1;
    }
    return changed;
  }
};

void fillCoords(SynthMap* m, SynthPoint v) {
  auto* d = static_cast<SynthPoint*>(m->storage->data);
  for (size_t i = 0, n = size_t(m->width) * m->height; i < n; ++i) d[i] = v;
}

void fillInts(SynthMap* m, int32_t v) {
  auto* d = static_cast<int32_t*>(m->storage->data);
  for (size_t i = 0, n = size_t(m->width) * m->height; i < n; ++i) d[i] = v;
}

}  // namespace

// Works directly on the caller's data: target receives the colours, hasValue is set for each
// filled pixel and targetPoints is left in the visiting order. The progress, context and cancel
// arguments are not used.
int32_t engine(SynthParams params, const FormatIndices* indices, SynthMap* target, SynthMap* corpus,
               SynthProgressCallback, void*, int*, s_array* sortedOffsets, s_array* corpusPoints,
               SynthMap* hasValue, s_array* targetPoints) {
  if (!sortedOffsets) return 1;
  // The unsigned comparison also turns away negative patch sizes.
  if (uint32_t(params.patchSize) > uint32_t(IMAGE_SYNTH_MAX_NEIGHBORS)) return 3;
  if (!targetPoints || targetPoints->len == 0) return 5;
  // The search record is large (tables, neighbour buffer); it lives on the heap.
  auto s = std::make_unique<Search>();
  s->params = params;
  s->ix = indices;
  s->target = target;
  s->corpus = corpus;
  s->offsets = sortedOffsets;
  s->corpusPoints = corpusPoints;
  s->hasValue = hasValue;
  s->targets = targetPoints;
  new_coordmap(&s->sourceMap, target->width, target->height);
  // -1 is the mark for "no source yet", so the whole map must hold it before the first target is
  // visited.
  fillCoords(&s->sourceMap, {-1, -1});
  if (!corpusPoints || corpusPoints->len == 0) {
    free_map(&s->sourceMap);
    return 6;
  }
  quantizeMetricFuncs(s->colourTable, s->mapTable, float(params.outlierSensitivity), float(params.mapWeight));
  void* random = s_rand_new_with_seed(IMAGE_SYNTH_SEED);
  const int32_t order = orderTargetPoints(&params, targetPoints, random);
  if (order != 0) {
    free_map(&s->sourceMap);
    return order;
  }
  // Sized like the corpus, as it is indexed by candidate positions, while sourceMap is sized like
  // the target. It starts at -1 because 0 is a valid target index.
  new_intmap(&s->recentProber, corpus->width, corpus->height);
  fillInts(&s->recentProber, -1);
  // The schedule holds one pass; the share of changed targets it returns
  // would only matter to a longer one.
  s->synthesize(0, targetPoints->len);
  free_map(&s->recentProber);
  free_map(&s->sourceMap);
  return 0;
}
