/*
 * Lightens two kinds of facial shadow by building one flwRegionJob per feature and face side,
 * correcting it, then blending it. correctRegion fits a template to the face, measures dark and
 * bright luma inside it, lifts the dark end with a tone curve and leaves colours and a blurred
 * mask in the job. It only reads the image; blendResult does the writing. That split lets
 * FlwEyebagRevomal correct both sides on two threads and blend after joining them, while
 * runFeature corrects and blends one side after the other.
 */
#include "editsdk/retouch/FlwEyebagRemoval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#include "editsdk/vix/VixCurve.h"
#include "editsdk/vix/VixZT.h"

namespace {

using IPoint = VixZT::PointT<int32_t>;
using FPoint = VixZT::PointT<float>;

// Both ends are inclusive. A row may appear twice to leave a gap: fold row 48 has 22..24 and
// 28..29, so columns 25..27 stay 0.
struct Span {
  int row, from, to;
};

// Left half given as inclusive spans; the right half mirrors it.
template <size_t N>
std::vector<uint8_t> mirroredTemplate(int width, int height, const std::array<Span, N>& spans) {
  std::vector<uint8_t> t(size_t(width) * height, 0);
  for (const Span& s : spans)
    for (int x = s.from; x <= s.to; ++x) {
      t[size_t(s.row) * width + x] = 255;
      // Column x pairs with width - 1 - x: in the 122-wide fold template, 39 also sets 82.
      t[size_t(s.row) * width + (width - 1 - x)] = 255;
    }
  return t;
}

// Built on the first call and kept in a function static, so the raw pointer that makeJob stores
// outlives the job.
const std::vector<uint8_t>& foldTemplate() {
  static const std::vector<uint8_t> t = mirroredTemplate(
      kFoldTemplateWidth, kFoldTemplateHeight,
      std::array<Span, 39>{{{11, 39, 43}, {12, 38, 43}, {13, 37, 43}, {14, 36, 43}, {15, 35, 43},
                            {16, 34, 43}, {17, 33, 42}, {18, 32, 41}, {19, 31, 41}, {20, 31, 40},
                            {21, 30, 40}, {22, 29, 40}, {23, 28, 40}, {24, 27, 41}, {25, 26, 41},
                            {26, 25, 42}, {27, 24, 42}, {28, 23, 41}, {29, 22, 40}, {30, 21, 40},
                            {31, 20, 38}, {32, 20, 37}, {33, 19, 36}, {34, 18, 35}, {35, 18, 35},
                            {36, 17, 34}, {37, 17, 33}, {38, 16, 32}, {39, 16, 31}, {40, 16, 30},
                            {41, 16, 30}, {42, 17, 30}, {43, 17, 29}, {44, 18, 29}, {45, 18, 29},
                            {46, 19, 29}, {47, 20, 29}, {48, 22, 24}, {48, 28, 29}}});
  return t;
}

const std::vector<uint8_t>& eyeBagTemplate() {
  static const std::vector<uint8_t> t = mirroredTemplate(
      kEyeBagTemplateWidth, kEyeBagTemplateHeight,
      std::array<Span, 22>{{{18, 15, 20}, {18, 43, 51}, {19, 15, 26}, {19, 39, 51}, {20, 16, 51},
                            {21, 16, 50}, {22, 17, 50}, {23, 17, 49}, {24, 18, 49}, {25, 19, 49},
                            {26, 20, 47}, {27, 21, 47}, {28, 22, 46}, {29, 23, 46}, {30, 24, 45},
                            {31, 25, 44}, {32, 26, 44}, {33, 27, 43}, {34, 29, 42}, {35, 31, 40},
                            {36, 33, 38}, {37, 34, 36}}});
  return t;
}

// Each template is cut into two windows, index 0 for the left half and 1 for the right. Ends are
// exclusive, so the fold windows meet at column 61 without sharing it.
const IPoint kFoldOrigins[2] = {{0, 0}, {61, 0}};
const IPoint kFoldEnds[2] = {{61, 61}, {121, 61}};
// Four corners per region: region 0 uses entries 0..3 and region 1 uses 4..7. They only size the
// image box; the windows above decide which template pixels are sampled.
const IPoint kFoldQuads[8] = {{40, 8}, {58, 17}, {29, 53}, {8, 43}, {64, 18}, {82, 8}, {114, 43}, {93, 53}};
const IPoint kEyeBagOrigins[2] = {{0, 0}, {70, 0}};
const IPoint kEyeBagEnds[2] = {{70, 65}, {140, 65}};
const IPoint kEyeBagQuads[8] = {{11, 18}, {55, 18}, {39, 42}, {29, 42}, {85, 18}, {129, 18}, {111, 42}, {101, 42}};

FPoint toF(cv::Point p) { return {float(p.x), float(p.y)}; }

enum class Feature { fold, eyeBag };

// Fills a job with pointers to the image, the key points and the static tables, so the first two
// must outlive it. Call keyPointsUsable first, because back() and the base index need non-empty
// nose lists.
flwRegionJob makeJob(Feature f, int region, VixImg* image, const keyPts_t& k, int32_t strength) {
  flwRegionJob j;
  j.srcPts = &k;
  j.image = image;
  j.swapRB = image->format == VIX_FMT_BGR || image->format == VIX_FMT_BGRA;
  j.strength = strength;
  j.regionIndex = region;
  if (f == Feature::fold) {
    // Entry i here corresponds to entry i of facePts, so both lists must be reordered together.
    // For example, {33, 48} is matched with the mouth's start point.
    j.templatePts = {{39, 25}, {33, 48}, {89, 48}, {81, 25}, {60, 30}};
    j.facePts = {toF(k.nose.leftSide.back()), toF(k.mouth.startPt), toF(k.mouth.endPt),
                 toF(k.nose.rightSide.back()), toF(k.nose.base[k.nose.base.size() / 2])};
    j.regionOrigins = kFoldOrigins, j.regionEnds = kFoldEnds, j.regionQuads = kFoldQuads;
    j.templateData = foldTemplate().data(), j.templateWidth = kFoldTemplateWidth;
  } else {
    j.templatePts = {{53, 14}, {87, 14}, {17, 11}, {124, 11}, {51, 54}, {91, 54}, {43, 78}, {97, 78}};
    j.facePts = {toF(k.leftEye.endPt),           toF(k.rightEye.startPt),        toF(k.leftEye.startPt),
                 toF(k.rightEye.endPt),          toF(k.nose.leftSide.back()),   toF(k.nose.rightSide.back()),
                 toF(k.mouth.startPt),           toF(k.mouth.endPt)};
    j.regionOrigins = kEyeBagOrigins, j.regionEnds = kEyeBagEnds, j.regionQuads = kEyeBagQuads;
    j.templateData = eyeBagTemplate().data(), j.templateWidth = kEyeBagTemplateWidth;
  }
  return j;
}

int bytesPerPixel(const VixImg* img) { return img->format == VIX_FMT_RGBA || img->format == VIX_FMT_BGRA ? 4 : 3; }

// Steps up to the corrected colours and the blurred mask of one region.
void correctRegion(flwRegionJob& j) {
  // Emptied first, so each early return below leaves an empty mask, which blendResult takes as
  // nothing to do.
  j.resultRGB.clear();
  j.resultMask.clear();
  // H leads from template coordinates to image pixels; GenerateRoughRegion inverts it for
  // sampling.
  const VixMat<double> H = VixZT::findHomography(j.templatePts, j.facePts, 0);
  if (H.empty()) return;
  VixImg* img = j.image;
  int32_t x0, y0, x1, y1, bw, bh, kx, ky;
  auto mask = GenerateRoughRegion(img->width, img->height, j.templateData, j.templateWidth,
                                  j.regionQuads + 4 * j.regionIndex, j.regionOrigins[j.regionIndex],
                                  j.regionEnds[j.regionIndex], H, &x0, &y0, &x1, &y1, &bw, &bh, &kx, &ky);
  if (!mask) return;
  const int bpp = bytesPerPixel(img);
  const uint8_t* src = img->planes[0] + size_t(y0) * img->strides[0] + size_t(x0) * bpp;
  std::vector<uint8_t> lab(size_t(bw) * bh * 3);
  VixColorRGBA2LAB(src, lab.data(), bw, bh, img->strides[0], bw * 3, j.swapRB, bpp);
  int32_t low, high;
  // Besides measuring, this rewrites the mask to 0 or 64, so it has to run before the blur.
  calcHistHighLightAndLowLight(lab.data(), bw, bh, bw * 3, mask.get(), bw, &low, &high);
  j.resultX = x0, j.resultY = y0, j.resultWidth = bw, j.resultHeight = bh;
  // Without contrast there is nothing to lift, and r would be a zero divisor below. Too few mask
  // pixels also end here, with both values 0.
  if (low == high) return;
  const int r = high - low;
  std::vector<uint8_t> blurred(size_t(bw) * bh);
  VixBlur blur;
  // A Gaussian kernel needs a centre pixel, so even sizes go up by one: 14 becomes 15 and 0
  // becomes 1.
  blur.GaussianBlurO1U8(mask.get(), blurred.data(), bw, bh, {kx % 2 ? kx : kx + 1, ky % 2 ? ky : ky + 1}, 0, 0);
  // f is the share of the gap between low and high by which the shadows rise. Automatic mode lifts
  // less as contrast grows: r = 35 gives 0.4, and from 70 on it stays 0.1. A given strength scales
  // linearly: 80 gives 0.4688 and 100 gives 0.586.
  double f = j.strength < 0 ? (r >= 70 ? 0.1 : 0.7 - 0.6 * r / 70.0) : std::min(j.strength * 0.586 / 100, 0.586);
  f = std::clamp(f, 0.0, 1.0);
  const int t = static_cast<int>(low + r * f);
  // The first point extends the line through (low, t) and (high, high) back to input 0. With low
  // 80, high 150 and strength 80, t is 112 and the line starts at 68. As t is at least low and the
  // slope at most 1, the start cannot be negative.
  const IPoint pts[3] = {{0, static_cast<int>(t - low * double(high - t) / r)}, {low, t}, {high, high}};
  uint8_t curve[256];
  VixZT::makeCurve(pts, 3, curve);
  // Makes the table non-decreasing, so a brighter pixel cannot end up darker than one that was
  // below it.
  for (int i = 1; i < 256; ++i) curve[i] = std::max(curve[i], curve[i - 1]);
  remap(lab.data(), bw, bh, bw * 3, curve);
  j.resultRGB.resize(size_t(bw) * bh * 3);
  // Uses the same swapRB as the conversion to Lab, because blendResult mixes channel c of the
  // result with channel c of the image.
  VixColorLAB2RGBA(lab.data(), j.resultRGB.data(), bw, bh, bw * 3, bw * 3, j.swapRB, 3);
  // Handed over last: a filled mask tells blendResult that the colours are ready.
  j.resultMask = std::move(blurred);
}

// Moves each colour channel towards the corrected one by mask / 128. The mask held 0 or 64 before
// blurring, so the full effect is half the difference: 100 towards 140 at 64 gives 120. A fourth
// channel is left alone.
void blendResult(const flwRegionJob& j) {
  if (j.resultMask.empty()) return;
  VixImg* img = j.image;
  const int bpp = bytesPerPixel(img);
  for (int y = 0; y < j.resultHeight; ++y) {
    uint8_t* row = img->planes[0] + size_t(j.resultY + y) * img->strides[0] + size_t(j.resultX) * bpp;
    for (int x = 0; x < j.resultWidth; ++x) {
      const size_t i = size_t(y) * j.resultWidth + x;
      const int m = j.resultMask[i];
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = row[x * bpp + c];
        v = uint8_t(v + (((j.resultRGB[3 * i + c] - v) * m) >> 7));
      }
    }
  }
}

// The range test relies on the accepted formats being consecutive values from VIX_FMT_RGB to
// VIX_FMT_BGRA.
bool usable(const VixImg* image) {
  return image && image->planes[0] && image->format >= VIX_FMT_RGB && image->format <= VIX_FMT_BGRA;
}

// Checks just the lists that makeJob takes an element from; the eye and mouth points it uses are
// plain members and need no check.
bool keyPointsUsable(const keyPts_t& k) {
  return !k.nose.leftSide.empty() && !k.nose.rightSide.empty() && !k.nose.base.empty();
}

// -1 automatic, 0 refused, else 1 .. 100.
int32_t resolveStrength(bool automatic, int32_t s) {
  // Automatic mode wins before the strength is looked at, so even a strength of 0 runs then.
  if (automatic) return -1;
  if (s < 1) return 0;
  return std::min(s, 100);
}

// Region 0 is blended before region 1 is corrected, so where their boxes overlap the second side
// reads pixels the first has already changed.
void runFeature(Feature f, VixImg* image, const keyPts_t& k, bool automatic, int32_t strength) {
  if (!usable(image) || !keyPointsUsable(k)) return;
  const int32_t s = resolveStrength(automatic, strength);
  if (s == 0) return;
  for (int region = 0; region < 2; ++region) {
    flwRegionJob j = makeJob(f, region, image, k, s);
    correctRegion(j);
    blendResult(j);
  }
}

}  // namespace

const uint8_t* falingwenTexture() { return foldTemplate().data(); }
const uint8_t* eyeBagMaskStatic() { return eyeBagTemplate().data(); }

// Builds the region's mask in image space. The quad is mapped through H to get a box, the box is
// widened, and each of its pixels is looked up in the template through the inverse of H. The
// caller gets the box, its size and the half sizes kx and ky, which correctRegion turns into the
// blur kernel.
std::unique_ptr<uint8_t[]> GenerateRoughRegion(int32_t W, int32_t Himg, const uint8_t* tmpl, int32_t stride,
                                               const IPoint* quad, IPoint origin, IPoint end,
                                               const VixMat<double>& H, int32_t* x0, int32_t* y0,
                                               int32_t* x1, int32_t* y1, int32_t* bw, int32_t* bh,
                                               int32_t* kx, int32_t* ky) {
  if (H.empty()) return nullptr;
  FPoint corners[4], mapped[4];
  for (int i = 0; i < 4; ++i) corners[i] = {float(quad[i].x), float(quad[i].y)};
  VixZT::perspectiveTransform(corners, mapped, 4, H);
  float minX = mapped[0].x, maxX = minX, minY = mapped[0].y, maxY = minY;
  for (const auto& p : mapped) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  // Right and bottom are exclusive, hence the limits W and Himg rather than one less. The
  // arguments are taken by value, so the second call may pass expressions of the very outputs it
  // overwrites.
  auto clampBox = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    *x0 = std::clamp(l, 0, W), *x1 = std::clamp(r, 0, W);
    *y0 = std::clamp(t, 0, Himg), *y1 = std::clamp(b, 0, Himg);
  };
  clampBox(int32_t(minX), int32_t(minY), int32_t(maxX), int32_t(maxY));
  // A quad mapped wholly outside the image collapses to zero width or height here.
  if (*x1 - *x0 < 1 || *y1 - *y0 < 1) return nullptr;
  *kx = std::min((*x1 - *x0) / 2, W / 2);
  *ky = std::min((*y1 - *y0) / 2, Himg / 2);
  // The margin gives the blurred mask room to fade. Columns 100..140 have kx = 20 and become
  // 80..160, cut at the image border.
  clampBox(*x0 - *kx, *y0 - *ky, *x1 + *kx, *y1 + *ky);
  *bw = *x1 - *x0, *bh = *y1 - *y0;
  if (*bw < 1 || *bh < 1) return nullptr;
  VixMat<double> inv;
  // Sampling goes from image to template, so every box pixel gets exactly one value and enlarging
  // the template leaves no holes.
  if (!VixZT::invert(H, inv, VixZT::DECOMP_LU)) return nullptr;
  float h[9];
  for (int i = 0; i < 9; ++i) h[i] = float(inv.at(uint32_t(i / 3), uint32_t(i % 3)));
  std::unique_ptr<uint8_t[]> mask(new uint8_t[size_t(*bw) * *bh]);
  for (int y = *y0; y < *y1; ++y)
    for (int x = *x0; x < *x1; ++x) {
      const float fx = float(x), fy = float(y);
      // The perspective divisor changes from pixel to pixel, so u and v cannot simply be stepped
      // along the row.
      const float d = h[6] * fx + h[7] * fy + h[8];
      const float u = (h[0] * fx + h[1] * fy + h[2]) / d, v = (h[3] * fx + h[4] * fy + h[5]) / d;
      // Far or undefined (d = 0) positions are outside before any conversion.
      const bool near = std::fabs(u) < 1e6f && std::fabs(v) < 1e6f;
      // Converting a float that does not fit an int is undefined, so the range test comes first.
      // It also fails for NaN, and -1 then stands for outside.
      const int tx = near ? static_cast<int>(u) : -1, ty = near ? static_cast<int>(v) : -1;
      // Limits this job to its own half of the template; the box may reach over the other half,
      // which belongs to the other region.
      const bool in = near && tx >= origin.x && tx < end.x && ty >= origin.y && ty < end.y;
      mask[size_t(y - *y0) * *bw + (x - *x0)] = in ? tmpl[size_t(ty) * stride + tx] : 0;
    }
  return mask;
}

// The mask is both input and output. Running this twice on one mask would count nothing, since the
// 64 written here is below the threshold of 101.
void calcHistHighLightAndLowLight(const uint8_t* lab, int32_t w, int32_t h, int32_t labStride, uint8_t* mask,
                                  int32_t maskStride, int32_t* low, int32_t* high) {
  int64_t hist[256] = {};
  int64_t n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t& m = mask[size_t(y) * maskStride + x];
      if (m >= 101) {
        m = 64;
        ++hist[lab[size_t(y) * labStride + 3 * x]];
        ++n;
      } else {
        m = 0;
      }
    }
  // Rounded down, so 10 masked pixels give 3, and 3 or fewer give 0 and leave low and high at 0.
  const int64_t k = static_cast<int64_t>(0.3 * double(n));
  *low = *high = 0;
  if (k == 0) return;
  auto meanFrom = [&](int start, int step) {
    int64_t taken = 0, sum = 0;
    // Whole bins are taken, so the count can pass k. With k = 3, two pixels at 40 and five at 50,
    // all seven are averaged: 330 / 7 gives 47. As k is at least 1 and at most n, taken cannot be
    // 0 at the division.
    for (int b = start; b >= 0 && b < 256 && taken < k; b += step) taken += hist[b], sum += int64_t(b) * hist[b];
    return int32_t(sum / taken);
  };
  *low = meanFrom(0, 1);
  *high = std::max(meanFrom(255, -1), *low);
}

// Changes L alone and leaves a and b as they are, so the lift does not shift the two chroma
// channels.
void remap(uint8_t* lab, int32_t w, int32_t h, int32_t stride, const uint8_t* table) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t& l = lab[size_t(y) * stride + 3 * x];
      l = table[l];
    }
}

void remapLab(uint8_t* lab, int32_t w, int32_t h, int32_t stride, const uint8_t* tl, const uint8_t* ta,
              const uint8_t* tb) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = lab + size_t(y) * stride + 3 * x;
      p[0] = tl[p[0]], p[1] = ta[p[1]], p[2] = tb[p[2]];
    }
}

// Fills the results of both jobs without writing to the image, which is why two calls on separate
// params may overlap.
void processRemoval(flwEyeBagParam_t* param) {
  for (auto& j : param->jobs) correctRegion(j);
}

void FLWRemoval(VixImg* image, const keyPts_t& k, bool automatic, int32_t strength, bool) {
  runFeature(Feature::fold, image, k, automatic, strength);
}

void eyeBagRemoval(VixImg* image, const keyPts_t& k, bool automatic, int32_t strength, bool) {
  runFeature(Feature::eyeBag, image, k, automatic, strength);
}

void FlwEyebagRevomal(VixImg* image, const keyPts_t& k, bool autoFold, int32_t foldStrength, bool autoEyeBag,
                      int32_t eyeBagStrength) {
  if (!usable(image) || !keyPointsUsable(k)) return;
  const int32_t fs = resolveStrength(autoFold, foldStrength), es = resolveStrength(autoEyeBag, eyeBagStrength);
  if (fs == 0 || es == 0) return;
  // Jobs are grouped by face side, one param per thread. All four corrections read the image
  // before the first blend, unlike runFeature, where later ones see earlier changes.
  flwEyeBagParam_t left{{makeJob(Feature::fold, 0, image, k, fs), makeJob(Feature::eyeBag, 0, image, k, es)}};
  flwEyeBagParam_t right{{makeJob(Feature::fold, 1, image, k, fs), makeJob(Feature::eyeBag, 1, image, k, es)}};
  std::thread worker(processRemoval, &left);
  processRemoval(&right);
  // The worker reads both the image and left, so it must finish before the first blend and before
  // left goes out of scope.
  worker.join();
  // Written on this thread only, in a fixed order, so overlaps blend in turn.
  blendResult(left.jobs[0]);
  blendResult(left.jobs[1]);
  blendResult(right.jobs[0]);
  blendResult(right.jobs[1]);
}

void ScanEdgesPerspect(const uint8_t* tmpl, IPoint tl, IPoint br, int32_t stride, const VixMat<double>& H1,
                       const VixMat<double>& H2, std::vector<FPoint>* mapped, std::vector<FPoint>* pixels,
                       int32_t W, int32_t Himg, int32_t offX, int32_t offY) {
  mapped->clear();
  pixels->clear();
  for (int ty = tl.y; ty < br.y; ++ty) {
    int first = -1, last = -1;
    for (int tx = tl.x; tx < br.x; ++tx)
      if (tmpl[size_t(ty) * stride + tx]) {
        if (first < 0) first = tx;
        last = tx;
      }
    // A row with a single inside column adds the same point twice, which keeps first and last
    // strictly paired.
    if (first >= 0) mapped->push_back({float(first), float(ty)}), mapped->push_back({float(last), float(ty)});
  }
  if (mapped->empty() || W < 1 || Himg < 1) {
    mapped->clear();
    return;
  }
  std::vector<FPoint> edges(mapped->size());
  VixZT::perspectiveTransform(mapped->data(), edges.data(), int32_t(edges.size()), H1);
  // Per image row: the leftmost and rightmost edge point, none when left > right.
  std::vector<int> left(size_t(Himg), W), right(size_t(Himg), -1);
  for (const FPoint& p : edges) {
    // Points mapped outside the image are moved to its border rather than dropped, so a partly
    // visible outline still closes there.
    const int y = std::clamp(static_cast<int>(p.y), 0, Himg - 1), x = std::clamp(static_cast<int>(p.x), 0, W - 1);
    left[size_t(y)] = std::min(left[size_t(y)], x), right[size_t(y)] = std::max(right[size_t(y)], x);
  }
  int top = Himg, bottom = -1;
  for (int y = 0; y < Himg; ++y)
    if (right[size_t(y)] >= 0) {
      // widened a little so the mapped outline's edges are kept
      left[size_t(y)] = left[size_t(y)] * 19 / 20;
      // Integer scaling: a span 100..200 becomes 95..210.
      right[size_t(y)] = std::min(right[size_t(y)] * 21 / 20, W - 1);
      top = std::min(top, y), bottom = y;
    }
  // Rows the mapped edges skipped take the union of the nearest rows above and below.
  for (int y = top + 1, above = top; y < bottom; ++y) {
    if (right[size_t(y)] >= 0) {
      above = y;
      continue;
    }
    // The search needs no bound: y is below bottom, and the bottom row has a span.
    int below = y + 1;
    while (right[size_t(below)] < 0) ++below;
    for (int g = y; g < below; ++g) {
      left[size_t(g)] = std::min(left[size_t(above)], left[size_t(below)]);
      right[size_t(g)] = std::max(right[size_t(above)], right[size_t(below)]);
    }
    // The loop's own increment then lands on the filled row below, which becomes the new upper
    // neighbour.
    y = below - 1;
  }
  // An outline 80 rows high grows by 2 rows at each end; below 40 rows it does not grow.
  const int grow = (bottom - top + 1) / 40;
  for (int y = std::max(top - grow, 0); y < top; ++y) left[size_t(y)] = left[size_t(top)], right[size_t(y)] = right[size_t(top)];
  for (int y = bottom + 1; y <= std::min(bottom + grow, Himg - 1); ++y)
    left[size_t(y)] = left[size_t(bottom)], right[size_t(y)] = right[size_t(bottom)];
  // Rows without a span still hold left = W and right = -1, so their inner loop does not run.
  for (int y = 0; y < Himg; ++y)
    for (int x = left[size_t(y)]; x <= right[size_t(y)]; ++x) pixels->push_back({float(x + offX), float(y + offY)});
  mapped->resize(pixels->size());
  if (!pixels->empty()) VixZT::perspectiveTransform(pixels->data(), mapped->data(), int32_t(pixels->size()), H2);
}
