// The circular stages of the iris finder: arc means, the radius searches
// over them, the centre relocation and the eye-corner test.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

namespace QVMakeUpLab {

// ---- arc means ------------------------------------------------------------

namespace {

// Angles start at the right and grow counterclockwise on screen, because the sampler subtracts the
// sine from y. {160, 55} thus runs from 160° to 215°, a left-hand arc reaching 20° above and 35°
// below the horizontal.
struct Arc {
  int startDegrees;
  int extentDegrees;
};

// Sum and count stay apart so that arcs can be pooled before dividing; averaging two finished
// means would ignore their different lengths.
struct ArcSum {
  long long sum = 0;
  int count = 0;
};

// Samples at θ0 + i·2π/N; a sample outside the crop adds nothing but counts.
ArcSum sampleArcs(const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N,
                  std::initializer_list<Arc> arcs) {
  ArcSum out;
  const float step = 6.283185f / static_cast<float>(N);
  for (const Arc& arc : arcs) {
    double theta = static_cast<float>(arc.startDegrees * M_PI / 180.0);
    // Integer division drops the fraction: 35° gives 35 samples at N = 360 but 38 at N = 400.
    const int count = N * arc.extentDegrees / 360;
    for (int i = 0; i < count; ++i, theta += step) {
      const int x = static_cast<int>(c.x + r * std::cos(theta) + 0.5);
      const int y = static_cast<int>(c.y - r * std::sin(theta) + 0.5);
      if (x >= 0 && x <= w - 1 && y >= 0 && y <= h - 1) out.sum += crop[static_cast<size_t>(y) * w + x];
    }
    // Counting the samples outside pulls the mean toward black as a circle leaves the crop: 100
    // samples of value 80 with 25 of them outside give 60.
    out.count += count;
  }
  return out;
}

int meanOf(const ArcSum& s) { return s.count ? static_cast<int>(s.sum / s.count) : 0; }

void oneMean(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N,
             std::initializer_list<Arc> arcs) {
  *mean = r == 0 ? 0 : meanOf(sampleArcs(crop, w, h, c, r, N, arcs));
}

void twoMeans(int* mean, int* partA, int* partB, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r,
              int N, std::initializer_list<Arc> arcsA, std::initializer_list<Arc> arcsB) {
  if (r == 0) {
    *partA = 0;
    return;
  }
  const ArcSum a = sampleArcs(crop, w, h, c, r, N, arcsA), b = sampleArcs(crop, w, h, c, r, N, arcsB);
  *partA = meanOf(a);
  *partB = meanOf(b);
  *mean = meanOf(ArcSum{a.sum + b.sum, a.count + b.count});
}

}  // namespace

// The side arcs the eyelids leave visible, per tilt class.
void IntegralNormal(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N) {
  // Right from −35° to 20° and left from 160° to 215°, mirror images of each other.
  oneMean(mean, crop, w, h, c, r, N, {{0, 20}, {160, 55}, {-35, 35}});
}

void IntegralNormal135(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N) {
  // Left from 145° to 215° and right from −55° to −10°, so the left arc climbs higher and the
  // right one stays below the horizontal.
  oneMean(mean, crop, w, h, c, r, N, {{145, 70}, {-55, 45}});
}

void IntegralNormal45(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N) {
  oneMean(mean, crop, w, h, c, r, N, {{0, 35}, {180, 35}, {-35, 35}});
}

void IntegralNormal2Parts(int* mean, int* partA, int* partB, const unsigned char* crop, int w, int h,
                          ::MyPoint_tag c, int r, int N) {
  // Part A is the left side and part B the right. Together they cover the arcs of IntegralNormal,
  // so *mean equals its result for the same circle.
  twoMeans(mean, partA, partB, crop, w, h, c, r, N, {{160, 55}}, {{0, 20}, {-35, 35}});
}

void IntegralNormal2Parts135(int* mean, int* partA, int* partB, const unsigned char* crop, int w, int h,
                             ::MyPoint_tag c, int r, int N) {
  twoMeans(mean, partA, partB, crop, w, h, c, r, N, {{135, 80}}, {{-35, 35}});
}

void IntegralNormal2Parts45(int* mean, int* partA, int* partB, const unsigned char* crop, int w, int h,
                            ::MyPoint_tag c, int r, int N) {
  // Part B, −35° to 45°, mirrors part A of the 135 variant, and part A mirrors that variant's part
  // B. Changing one table alone would make the two tilts behave differently.
  twoMeans(mean, partA, partB, crop, w, h, c, r, N, {{180, 35}}, {{0, 45}, {-35, 35}});
}

void IntegralSinglePart(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N,
                        int cropMode) {
  // Mode 1 reads the left side from 135° to 240°, mode 2 its mirror from −60° to 45°. Other modes
  // give 0 at every radius, hence a flat profile without an edge.
  if (cropMode == 1)
    oneMean(mean, crop, w, h, c, r, N, {{135, 105}});
  else if (cropMode == 2)
    oneMean(mean, crop, w, h, c, r, N, {{-60, 105}});
  else
    *mean = 0;
}

// ---- radius search ------------------------------------------------------

namespace {

// Both ends are inclusive: a profile over the range has hi − lo + 1 means and hi − lo steps.
struct RadiusRange {
  int lo, hi, N;
};

// The radii to search around r0; false when fewer than 7 steps remain.
bool radiusRange(int w, int h, ::MyPoint_tag c, int r0, int band, bool twoPart, bool inside, RadiusRange* out) {
  // These limits serve crops of up to 70 pixels on the shorter side; a side of 140 scales them to
  // 8 and 70. The lower one does not fall below 4, which keeps the radius 0 case of the mean
  // functions out of the searches.
  int minR = 4, maxR = 33;
  const int m = std::min(w, h);
  if (m > 70) {
    maxR = static_cast<int>(m * 35 / 70.0 + 0.5);
    minR = static_cast<int>(m * 4 / 70.0 + 0.5);
  }
  int hi = std::min(r0 + band + 2, maxR);
  // The two-part search reaches less far inward. With r0 = 40, band = 20 and a 140-pixel crop, lo
  // is 40 − 16 − 3 = 21 instead of 18.
  const int lo = twoPart ? std::max(r0 - (4 * band) / 5 - 3, minR) : std::max(r0 - band - 2, minR);
  // The whole circle stays inside the crop horizontally.
  if (inside) {
    hi = std::min(hi, w - 4 - c.x);
    hi = std::min(hi, c.x - 4);
  }
  // Smoothing leaves three steps unusable at each end, so seven is the smallest number that still
  // has one candidate radius.
  if (hi - lo < 7) return false;
  *out = {lo, hi, hi <= 50 ? 360 : 400};
  return true;
}

// g(i) = exp(−(i − 3)²), not normalised.
const double* edgeKernel() {
  // Built on first use; being static, the vector keeps the returned pointer valid. The weights are
  // 1 in the middle, about 0.37 beside it and 0.02 two steps away.
  static const std::vector<double> k = [] {
    std::vector<double> v(7);
    for (int i = 0; i < 7; ++i) v[i] = std::exp(-static_cast<double>((i - 3) * (i - 3)));
    return v;
  }();
  return k.data();
}

// Smoothed absolute steps of a profile of L + 1 means (entries 0..2 and
// L − 3.. stay 0).
std::vector<double> smoothedSteps(const std::vector<int>& profile) {
  const int L = static_cast<int>(profile.size()) - 1;
  std::vector<int> d(static_cast<size_t>(L));
  for (int k = 0; k < L; ++k) d[k] = profile[k + 1] - profile[k];
  // dGaussFilt does not write the ends, so this zero fill gives them their value.
  std::vector<double> s(static_cast<size_t>(L), 0.0);
  dGaussFilt(d.data(), s.data(), edgeKernel(), L, 7);
  return s;
}

// The strongest step over radii lo + 3 .. hi − 4.
void strongestStep(const std::vector<double>& s, const RadiusRange& range, double* score, int* radius) {
  const int L = range.hi - range.lo;
  // Smoothed steps are absolute values, so the first candidate beats this start. The strict
  // comparison keeps the smaller radius on a tie.
  double best = -10000;
  int at = -1;
  for (int k = 3; k < L - 3; ++k)
    if (s[k] > best) {
      best = s[k];
      at = k;
    }
  *radius = range.lo + std::max(at, 0);
  *score = at >= 0 ? best : 0;
}

template <class Mean>
std::vector<int> profileOf(const RadiusRange& range, Mean mean) {
  std::vector<int> p;
  for (int r = range.lo; r <= range.hi; ++r) p.push_back(mean(r));
  return p;
}

}  // namespace

bool CompareScoreIris(const CompareScorePair_tag& a, const CompareScorePair_tag& b) { return a.score < b.score; }

// A single step of 10 in a flat profile becomes 10 at its own index and about 3.7 at each
// neighbour. The absolute value is taken after summing, so brightening and darkening edges score
// alike while opposite steps close together partly cancel.
void dGaussFilt(const int* differences, double* out, const double* kernel, int count, int n) {
  const int half = n / 2;
  for (int k = half; k < count - half; ++k) {
    double sum = 0;
    for (int j = -half; j <= half; ++j) sum += differences[k + j] * kernel[j + half];
    out[k] = std::fabs(sum);
  }
}

void IntegrConvolution_NoExpand(double* score, int* radius, const unsigned char* crop, int w, int h,
                                ::MyPoint_tag c, int r0, int band, int tiltClass) {
  *score = 0;
  *radius = 0;
  RadiusRange range;
  if (!radiusRange(w, h, c, r0, band, false, true, &range)) return;
  const std::vector<int> profile = profileOf(range, [&](int r) {
    int m = 0;
    if (tiltClass == 1 || tiltClass == 2)
      IntegralNormal135(&m, crop, w, h, c, r, range.N);
    else if (tiltClass == 3 || tiltClass == 4)
      IntegralNormal45(&m, crop, w, h, c, r, range.N);
    else
      IntegralNormal(&m, crop, w, h, c, r, range.N);
    return m;
  });
  strongestStep(smoothedSteps(profile), range, score, radius);
}

void InterConvolution_SinglePart(double* score, int* radius, const unsigned char* crop, int w, int h,
                                 ::MyPoint_tag c, int r0, int band, int cropMode) {
  *score = 0;
  *radius = 0;
  RadiusRange range;
  // The second false lets circles run off the sides of the crop; their samples out there count as
  // black.
  if (!radiusRange(w, h, c, r0, band, false, false, &range)) return;
  const std::vector<int> profile = profileOf(range, [&](int r) {
    int m = 0;
    IntegralSinglePart(&m, crop, w, h, c, r, range.N, cropMode);
    return m;
  });
  strongestStep(smoothedSteps(profile), range, score, radius);
}

// Left and right sides get separate profiles, and a radius qualifies when its step ranks high in
// both, so a strong edge on one side alone cannot win.
void IntegrConvolution_NoExpandNew(double* score, int* radius, const unsigned char* crop, int w, int h,
                                   ::MyPoint_tag c, int r0, int band, int tiltClass) {
  *score = 0;
  *radius = 0;
  RadiusRange range;
  if (!radiusRange(w, h, c, r0, band, true, true, &range)) return;
  std::vector<int> partA, partB;
  for (int r = range.lo; r <= range.hi; ++r) {
    int m = 0, a = 0, b = 0;
    if (tiltClass == 1 || tiltClass == 2)
      IntegralNormal2Parts135(&m, &a, &b, crop, w, h, c, r, range.N);
    else if (tiltClass == 3 || tiltClass == 4)
      IntegralNormal2Parts45(&m, &a, &b, crop, w, h, c, r, range.N);
    else
      IntegralNormal2Parts(&m, &a, &b, crop, w, h, c, r, range.N);
    partA.push_back(a);
    partB.push_back(b);
  }
  const std::vector<double> A = smoothedSteps(partA), B = smoothedSteps(partB);
  const int L = range.hi - range.lo;
  // Rank of every step among its part's steps, ascending.
  auto ranks = [L](const std::vector<double>& s) {
    std::vector<CompareScorePair_tag> pairs;
    for (int i = 0; i < L; ++i) pairs.push_back({static_cast<float>(s[i]), i});
    std::sort(pairs.begin(), pairs.end(), CompareScoreIris);
    std::vector<int> rank(static_cast<size_t>(L));
    for (int pos = 0; pos < L; ++pos) rank[pairs[pos].index] = pos;
    return rank;
  };
  const std::vector<int> rankA = ranks(A), rankB = ranks(B);
  // The six border steps are zero and sort below positive ones, which puts usable steps at rank 6
  // and up. With L = 27, floor is 8 and a step needs rank 13 or more, the upper 14 of the 21
  // usable ones.
  const int floor = (2 * (L - 6)) / 5;
  // When no radius passes the rank test, this value goes out as the score together with radius lo,
  // so a caller has to judge the score before using the radius.
  double best = -10000;
  int at = -1;
  for (int i = 3; i < L - 3; ++i) {
    if (rankA[i] - 5 < floor || rankB[i] - 5 < floor) continue;
    const float a = static_cast<float>(A[i]), b = static_cast<float>(B[i]);
    // The weaker side dominates: steps of 10 and 20 give 13, while 0 and 30 give 9.
    const double s = 0.7 * std::min(a, b) + 0.3 * std::max(a, b);
    if (s > best) {
      best = s;
      at = i;
    }
  }
  *radius = range.lo + std::max(at, 0);
  *score = best;
}

// ---- centre relocation --------------------------------------------------

namespace {

// Counterclockwise from the right, with y growing downward. Acceptance needs a strictly better
// score, so the earlier direction wins a tie.
constexpr int kDirections[8][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};
constexpr int kRelocationBand = 20;
constexpr int kMaxMoves = 1000;

// The bounds tests come first because they guard the index.
bool onMask(const unsigned char* mask, int w, int h, ::MyPoint_tag p) {
  return p.x >= 0 && p.x < w && p.y >= 0 && p.y < h && mask[static_cast<size_t>(p.y) * w + p.x] == 255;
}

bool samePoint(::MyPoint_tag a, ::MyPoint_tag b) { return a.x == b.x && a.y == b.y; }

// State of the ring search both relocations run: passes of up to two
// sub-passes over rings around the current centre (the second at a quarter
// of the step); a pass without an acceptance ends the search.
struct RingSearch {
  ::MyPoint_tag current, previous, result;
  int step = 8;
  int moves = 0;
  bool acceptedInSubPass = false;

  void accept(::MyPoint_tag p) {
    previous = current;
    current = result = p;
    ++moves;
    acceptedInSubPass = true;
  }
};

}  // namespace

void SetAroundPts(::MyPoint_tag* ring1, ::MyPoint_tag* ring2, ::MyPoint_tag* ring3, ::MyPoint_tag c, int s) {
  for (int i = 0; i < 8; ++i) {
    ring1[i] = {c.x + kDirections[i][0] * s, c.y + kDirections[i][1] * s};
    ring2[i] = {c.x + kDirections[i][0] * (s / 2), c.y + kDirections[i][1] * (s / 2)};
  }
  // ring3 holds four directions at two distances, 6 and 10 pixels for s = 8. Its index therefore
  // does not match the direction index of the other rings: ring3[1] is straight up, ring1[1] is
  // diagonal.
  const int a = 3 * s / 4, b = 5 * s / 4;
  const ::MyPoint_tag r3[8] = {{c.x + a, c.y}, {c.x, c.y - a}, {c.x - a, c.y}, {c.x, c.y + a},
                               {c.x + b, c.y}, {c.x, c.y - b}, {c.x - b, c.y}, {c.x, c.y + b}};
  std::copy(r3, r3 + 8, ring3);
}

void ReLocateCenterAndItgIris(const unsigned char* crop, const unsigned char* mask, int w, int h,
                              ::MyPoint_tag start, int r0, double score, bool* found, ::MyPoint_tag* centre,
                              int* radius, int tiltClass) {
  // Standard search over the 10 × 10 neighbourhood of the start, with the
  // initial reference radius.
  const int gx0 = std::max(start.x - 5, 0), gx1 = std::min(start.x + 5, w);
  const int gy0 = std::max(start.y - 5, 0), gy1 = std::min(start.y + 5, h);
  // A start far outside the crop makes these differences negative; the clamp turns that into an
  // empty grid.
  const int gw = std::max(gx1 - gx0, 0), gh = std::max(gy1 - gy0, 0);
  std::vector<double> gridScore(static_cast<size_t>(gw) * gh);
  std::vector<int> gridRadius(static_cast<size_t>(gw) * gh);
  double gridBest = 0;
  ::MyPoint_tag gridCentre = start;
  int gridBestRadius = r0;
  for (int y = gy0; y < gy1; ++y)
    for (int x = gx0; x < gx1; ++x) {
      const size_t cell = static_cast<size_t>(y - gy0) * gw + (x - gx0);
      IntegrConvolution_NoExpand(&gridScore[cell], &gridRadius[cell], crop, w, h, {x, y}, r0, kRelocationBand,
                                 tiltClass);
      // With r0 = 20 the radius must be at least 16. Grid centres are not tested against the mask,
      // unlike the ring candidates.
      if (gridScore[cell] > gridBest && gridRadius[cell] > 3 * r0 / 4) {
        gridBest = gridScore[cell];
        gridCentre = {x, y};
        gridBestRadius = gridRadius[cell];
      }
    }

  RingSearch search{start, start, start};
  // Ring candidates have to beat the score handed in; if neither they nor the grid do, the start
  // and r0 are the result.
  double bestScore = score;
  int bestRadius = r0, reference = r0;
  // Scores the candidate when it lies on the mask; says whether it did.
  auto tryCandidate = [&](::MyPoint_tag p) {
    if (!onMask(mask, w, h, p)) return false;
    double s = 0;
    int r = 0;
    bool accept;
    if (tiltClass == 0) {
      // The cells were scored around r0. A hit reuses that result even after reference has moved,
      // while the radius test below goes by the current reference.
      if (p.x >= gx0 && p.x < gx1 && p.y >= gy0 && p.y < gy1) {
        const size_t cell = static_cast<size_t>(p.y - gy0) * gw + (p.x - gx0);
        s = gridScore[cell];
        r = gridRadius[cell];
      } else {
        IntegrConvolution_NoExpand(&s, &r, crop, w, h, p, reference, kRelocationBand, tiltClass);
      }
      accept = s > bestScore && r > 3 * reference / 4;
    } else {
      IntegrConvolution_NoExpandNew(&s, &r, crop, w, h, p, reference, kRelocationBand, tiltClass);
      accept = s > bestScore;
    }
    if (accept) {
      bestScore = s;
      bestRadius = r;
      search.accept(p);
    }
    // True means scored, not accepted; the inner rings are tried on that condition.
    return true;
  };
  for (;;) {
    bool accepted = false;
    for (int sub = 0; sub < 2 && !accepted; ++sub) {
      ::MyPoint_tag R1[8], R2[8], R3[8], R4[8];
      // The rings are laid out once per sub-pass. A candidate accepted midway moves
      // search.current, but the remaining candidates still surround the old centre.
      SetAroundPts(R1, R2, R3, search.current, search.step);
      for (int i = 0; i < 8; ++i)
        R4[i] = {search.current.x + kDirections[i][0] * (search.step / 4),
                 search.current.y + kDirections[i][1] * (search.step / 4)};
      search.acceptedInSubPass = false;
      for (int i = 0; i < 8; ++i) {
        if (tiltClass != 0) {
          tryCandidate(R1[i]);
          continue;
        }
        // Inner rings only in a direction whose outer candidate was scored.
        if (tryCandidate(R1[i]) && sub == 0 && tryCandidate(R2[i]) && tryCandidate(R3[i])) tryCandidate(R4[i]);
      }
      if (search.acceptedInSubPass) {
        // The old reference keeps four fifths of the weight: a best radius of 30 moves 20 to 22,
        // so the searched band drifts instead of jumping.
        reference = (2 * bestRadius + 8 * reference) / 10;
        search.step = 8;
        accepted = true;
      } else {
        // The first miss takes the step from 8 to 2 for the finer sub-pass; a second miss ends the
        // search.
        search.step /= 4;
      }
    }
    // Leaving here writes none of the outputs, so *found keeps the value the caller gave it.
    if (accepted && search.moves >= kMaxMoves) return;
    if (!accepted || samePoint(search.current, search.previous)) break;
  }
  if (gridBest > bestScore) {
    search.result = gridCentre;
    bestRadius = gridBestRadius;
  }
  *found = true;
  *centre = search.result;
  *radius = bestRadius;
}

void ReLocateCenter_InCorner(const unsigned char* crop, const unsigned char* mask, int w, int h,
                             ::MyPoint_tag start, int r0, double, ::MyPoint_tag* centre, int* radius, int cropMode) {
  RingSearch search{start, start, start};
  // Scored values are at least 0, so the first candidate on the mask is accepted whatever its
  // edge. With none on the mask, start and r0 are returned.
  double bestValue = -1000;
  int bestRadius = r0, reference = r0;
  // One side's edge, favouring larger radii.
  auto tryCandidate = [&](::MyPoint_tag p) {
    if (!onMask(mask, w, h, p)) return false;
    double s = 0;
    int r = 0;
    InterConvolution_SinglePart(&s, &r, crop, w, h, p, reference, kRelocationBand, cropMode);
    // A pixel of radius is worth 1.5 points of edge: score 10 at radius 20 gives 40 and beats
    // score 16 at radius 15, which gives 38.5.
    const double value = s + 1.5 * r;
    if (value > bestValue) {
      bestValue = value;
      bestRadius = r;
      search.accept(p);
    }
    return true;
  };
  for (;;) {
    bool accepted = false;
    for (int sub = 0; sub < 2 && !accepted; ++sub) {
      ::MyPoint_tag R1[8], R2[8], R3[8];
      SetAroundPts(R1, R2, R3, search.current, search.step);
      search.acceptedInSubPass = false;
      for (int i = 0; i < 8; ++i)
        if (tryCandidate(R1[i]) && sub == 0 && tryCandidate(R2[i])) tryCandidate(R3[i]);
      if (search.acceptedInSubPass) {
        reference = (2 * bestRadius + 8 * reference) / 10;
        search.step = 8;
        accepted = true;
      } else {
        search.step /= 4;
      }
    }
    if (!accepted || samePoint(search.current, search.previous)) break;
  }
  *centre = search.result;
  *radius = bestRadius;
}

// ---- corner test ----------------------------------------------------------

void MyKernelFilt(unsigned char* dst, const unsigned char* src, const int* kernel, int w, int h, int size) {
  // The outer b rows and columns of dst keep their old contents, so the caller initialises them.
  // dst and src must be separate buffers, because each result reads neighbours that an in-place
  // run would already have changed.
  const int b = size / 2;
  for (int y = b; y < h - b; ++y)
    for (int x = b; x < w - b; ++x) {
      int sum = 0;
      for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) sum += kernel[i * size + j] * src[static_cast<size_t>(y + i - b) * w + x + j - b];
      dst[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(std::clamp(sum, 0, 255));
    }
}

// Takes the strongest bright-above-dark edge over the iris mask in each middle column and returns
// true when too few of these edges lie near row p.y. The thresholds come from the crop's own edge
// histogram.
bool EyeLocateInCorner(const unsigned char* crop, const unsigned char* irisMask, const unsigned char* removed,
                       ::MyPoint_tag p, int r, int w, int h, int) {
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<unsigned char> V(n, 0);
  // Positive where the rows above are brighter than the rows below.
  static const int kVertical[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
  MyKernelFilt(V.data(), crop, kVertical, w, h, 3);
  auto at = [w](int y, int x) { return static_cast<size_t>(y) * w + x; };
  int hist[256] = {};
  int edges = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (removed[at(std::min(y + 5, h - 1), x)] != 0) continue;
      const unsigned char v = V[at(y, x)];
      ++hist[v];
      if (v > 4) ++edges;
    }
  int tHigh = 0, tLow = 0;
  bool haveHigh = false;
  // Walking down from the strongest response, tHigh is where 0.4 % of the edge count is reached
  // and tLow where 10 % is: 4 and 100 pixels for 1000 edges. Below 250 edges the first target
  // truncates to 0 and tHigh becomes 255.
  for (int level = 255, sum = 0; level >= 0; --level) {
    sum += hist[level];
    if (!haveHigh && sum >= static_cast<int>(0.004 * edges)) {
      tHigh = level;
      haveHigh = true;
    }
    // This is met at level 5 at the latest, as the pixels above 4 are the edges being counted.
    // Pixels without a response therefore fail the tLow test below.
    if (sum >= static_cast<int>(0.1 * edges)) {
      tLow = level;
      break;
    }
  }
  // The brightness gap demanded grows with edge strength: tHigh = 100 asks for 40, and from 150 on
  // it stays at 60.
  const int dT = tHigh <= 150 ? (tHigh * 60) / 150 : 60;
  auto columnMean = [&](int x, int y0, int y1) {
    int sum = 0;
    for (int y = y0; y <= y1; ++y) sum += crop[at(y, x)];
    return sum / (y1 - y0 + 1);
  };
  int records = 0, near = 0;
  for (int x = w / 6; x < 5 * w / 6; ++x) {
    int bestValue = INT_MIN, edgeRow = -1;
    for (int y = 0; y < h; ++y) {
      if (V[at(y, x)] < tLow) continue;
      // Dark region below, brighter lid above.
      const int b0 = std::min(y + 2, h - 1), b1 = std::min(y + 8, h - 1), len = b1 - b0 + 1;
      int below = 0;
      for (int yy = b0; yy <= b1; ++yy) below += irisMask[at(yy, x)] != 0;
      // Away from the bottom border seven rows are examined, and at least three of them must lie
      // in the mask.
      if (below < len / 2) continue;
      const int upper = columnMean(x, std::max(y - 8, 0), std::max(y - 2, 0));
      const int lower = columnMean(x, b0, b1);
      if (lower + dT > upper) continue;
      const int value = static_cast<int>(V[at(y, x)] + 0.2 * (upper - lower));
      if (value > bestValue) {
        bestValue = value;
        edgeRow = y;
      }
    }
    if (edgeRow < 0) continue;
    ++records;
    // For r = 20 the limit is 31, so an edge up to 30 rows from p.y counts as near.
    if (std::abs(edgeRow - p.y) < ((r + 5) * 5) / 4) ++near;
  }
  // With 41 records, 19 near ones give true and 20 give false. No record, or a single one, gives
  // false.
  return near < records / 2;
}

}  // namespace QVMakeUpLab
