/*
 * Sizes the crop box around an eye and finds the iris in the single-channel crop.
 * PupilBeautyEyeRectCalc widens the landmark box by amounts that depend on the eye's size and
 * tilt. EyeIris_RadiusDetect then smooths the crop, estimates a region and radius, runs the
 * reflection step, blurs the iris area and refines centre and radius by search. The crop buffer is
 * rewritten in place along the way, so the order of these calls matters.
 */
#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "editsdk/makeuplab/EyeEdgeHelper.h"

namespace QVMakeUpLab {

int PupilBeautyEyeRectCalc(int& tilt, int& w, int& h, ::MyPoint_tag& p1, ::MyPoint_tag& p2, ::MyPoint_tag& p3,
                           ::MyPoint_tag& p4, ::MyPoint_tag& c1, ::MyPoint_tag& c2, int imageWidth, int imageHeight,
                           float& angle) {
  const int dx = p3.x - p1.x;
  int dy = p4.y - p2.y;
  tilt = IrisBeautyEyeAngleCalc(&c1, &c2, &angle);
  // A tilted eye is as tall as its corners are apart vertically.
  if (tilt >= 1 && tilt <= 4) dy = std::abs(p3.y - p1.y);
  int margin, top, bottom;
  if (tilt == 0) {
    // For a level eye with dx = 100 and dy = 40 the margin is 20, and the box grows to 140 by 120
    // before clamping.
    if (dy < 50) {
      margin = dx < 60 ? dx / 3 : dx / 5;
      top = p2.y - dy, bottom = p4.y + dy;
    } else if (dy < 150) {
      margin = dx / 5;
      top = p2.y - dy / 2, bottom = p4.y + dy;
    } else {
      margin = dx / 5;
      top = p2.y - dy / 5, bottom = p4.y + dy / 2;
    }
  } else {
    // Classes 3 and 4 rise towards p3, classes 1 and 2 towards p1.
    const int upper = tilt >= 3 ? p3.y : p1.y, lower = tilt >= 3 ? p1.y : p3.y;
    const int div = dy < 50 ? 1 : dy < 150 ? 3 : 5;
    margin = dy < 50 ? dx / 4 : dx / 5;
    top = upper - dy / div, bottom = lower + dy / div;
  }
  // The points are changed in place, so a second call would widen the box again.
  p1.x = std::max(p1.x - margin, 0);
  p3.x = std::min(p3.x + margin, imageWidth - 1);
  p2.y = std::max(top, 0);
  p4.y = std::min(bottom, imageHeight - 1);
  w = p3.x - p1.x;
  h = p4.y - p2.y;
  return 1;
}

// Mirrors about the edge pixel without repeating it: with size 5 the row 10 20 30 40 becomes 30 20
// 10 20 30 40 30 20. dst must hold (w + 2b) × (h + 2b) bytes. An image narrower than the border
// reuses its farthest pixel.
void BorderFiltReplicate(const unsigned char* src, int w, int h, unsigned char* dst, int size) {
  const int b = size / 2, pw = w + 2 * b;
  for (int y = 0; y < h; ++y) {
    unsigned char* row = dst + static_cast<size_t>(y + b) * pw;
    std::copy(src + static_cast<size_t>(y) * w, src + static_cast<size_t>(y + 1) * w, row + b);
    for (int k = 1; k <= b; ++k) {
      const int m = std::min(k, w - 1);
      row[b - k] = row[b + m];
      row[b + w - 1 + k] = row[b + w - 1 - m];
    }
  }
  // Runs after the side margins are filled, so copying whole padded rows fills the corners too.
  for (int k = 1; k <= b; ++k) {
    const int m = std::min(k, h - 1);
    std::copy(dst + static_cast<size_t>(b + m) * pw, dst + static_cast<size_t>(b + m + 1) * pw,
              dst + static_cast<size_t>(b - k) * pw);
    std::copy(dst + static_cast<size_t>(b + h - 1 - m) * pw, dst + static_cast<size_t>(b + h - m) * pw,
              dst + static_cast<size_t>(b + h - 1 + k) * pw);
  }
}

void bilaterFiterlib(const unsigned char* src, unsigned char* dst, int w, int h, int size, int sigmaRange,
                     int sigmaSpace) {
  const int b = size / 2, pw = w + 2 * b;
  std::vector<unsigned char> pad(static_cast<size_t>(pw) * (h + 2 * b));
  BorderFiltReplicate(src, w, h, pad.data(), size);
  double range[256];
  for (int d = 0; d < 256; ++d) range[d] = std::exp(-0.5 * d * d / (static_cast<double>(sigmaRange) * sigmaRange));
  struct Tap {
    int offset;
    double weight;
  };
  std::vector<Tap> taps;
  // The taps form a disc: size 3 gives the centre and its 4 direct neighbours.
  for (int dy = -b; dy <= b; ++dy)
    for (int dx = -b; dx <= b; ++dx)
      if (dx * dx + dy * dy <= b * b)
        taps.push_back({dy * pw + dx, std::exp(-0.5 * (dx * dx + dy * dy) /
                                               (static_cast<double>(sigmaSpace) * sigmaSpace))});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* at = pad.data() + static_cast<size_t>(y + b) * pw + x + b;
      const int centre = *at;
      // Weighted mean taken about the centre value, so a flat neighbourhood
      // gives back its value exactly.
      double num = 0, den = 0;
      for (const Tap& t : taps) {
        const int v = at[t.offset];
        // With non-zero sigmas the centre tap weighs exactly 1, so den is at least 1 and the
        // division below is defined.
        const double wgt = t.weight * range[std::abs(v - centre)];
        num += wgt * (v - centre);
        den += wgt;
      }
      dst[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(static_cast<int>(centre + num / den));
    }
}

void MyKernelFiltGausMask(unsigned char* dst, const unsigned char* src, const unsigned char* selector,
                          const int* kernel, int w, int h, int size) {
  // The copy lets dst and src be the same buffer. Pixels closer than b to the edge are not
  // written.
  const std::vector<unsigned char> copy(src, src + static_cast<size_t>(w) * h);
  const int b = size / 2;
  for (int y = b; y < h - b; ++y)
    for (int x = b; x < w - b; ++x) {
      if (!selector[static_cast<size_t>(y) * w + x]) continue;
      int sum = 0;
      for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) sum += kernel[i * size + j] * copy[static_cast<size_t>(y + i - b) * w + x + j - b];
      // The shift divides by 16, so the kernel must sum to 16, as kGauss does.
      dst[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(sum >> 4);
    }
}

int EyeIris_RadiusDetect(unsigned char* crop, unsigned char* irisMask, ::MyPoint_tag* centre, int* radius, int w,
                         int h, int tiltClass, int cropMode, cv::Mat& eyeMask) {
  // An eye mask that does not cover the crop selects no eye pixel.
  if (w <= 0 || h <= 0 || eyeMask.rows != h || eyeMask.cols != w || eyeMask.type() != CV_8UC1 ||
      !eyeMask.isContinuous())
    return 257;
  const size_t n = static_cast<size_t>(w) * h;
  const std::vector<unsigned char> original(crop, crop + n);
  bilaterFiterlib(original.data(), crop, w, h, 3, 200, 200);

  std::vector<unsigned char> region(n, 0), removed(n, 0);
  ::MyPoint_tag estimate{0, 0};
  int estimatedRadius = 0;
  EyeRegionEstimate(crop, region.data(), irisMask, removed.data(), &estimate, &estimatedRadius, w, h, eyeMask);
  // 257 stands for an unusable mask or no estimate, 258 for a failed search; centre and radius are
  // left untouched in both cases.
  if (estimatedRadius <= 0) return 257;
  ReflectionRemoveIris(crop, region.data(), irisMask, w, h);
  ReflectionRemoveIris(crop, region.data(), irisMask, w, h);

  static const int kGauss[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  MyKernelFiltGausMask(crop, crop, irisMask, kGauss, w, h, 3);

  double score = 0;
  int searched = 0;
  IntegrConvolution_NoExpand(&score, &searched, crop, w, h, estimate, estimatedRadius, 10, tiltClass);
  // The mean is rounded down: 20 searched and 23 estimated give 21.
  const int reference = (searched + estimatedRadius) / 2;
  bool found = false;
  ::MyPoint_tag p = estimate;
  int r = searched;
  ReLocateCenterAndItgIris(crop, irisMask, w, h, estimate, reference, score, &found, &p, &r, tiltClass);
  // A level eye whose iris sits in its corner is searched from one side.
  if (EyeLocateInCorner(crop, irisMask, removed.data(), p, r, w, h, cropMode) && tiltClass == 0)
    ReLocateCenter_InCorner(crop, irisMask, w, h, estimate, reference, score, &p, &r, cropMode);
  // The corner search is not given found, so that flag rests on ReLocateCenterAndItgIris alone,
  // while r may come from either search.
  if (!found || r < 2) return 258;
  *centre = p;
  *radius = r;
  return 0;
}

}  // namespace QVMakeUpLab
