/*
 * Recolours the half-transparent rim of a cut-out so that less of the old background shows in it.
 * enhanceImage works on reduced copies of photo and matte; for each partly covered pixel it
 * searches a window for the spot with the best mix of closeness and matte alpha, and takes the
 * photo's colour from there. The filled rim is scaled back up, the cut-out is drawn over it, and
 * the matte is applied once more. The pixel buffers come from malloc or calloc and must be freed
 * by whoever receives them.
 */
#include "app/matting/ImageEnhance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "app/matting/EditImageUtils.h"
#include "app/matting/ImageDrawing.h"

namespace {

using Image = ImageEnhance::Image;

constexpr int kMapSide = 14;
// Weights along one axis, highest in the middle. The product of two entries gives 4 * 4 = 16 in a
// corner of the map and 7 * 7 = 49 at its centre.
constexpr double kMapRamp[kMapSide] = {4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.0, 6.5, 6.0, 5.5, 5.0, 4.5, 4.0};

// Multiplies two bytes as fractions of 255 and cuts off the remainder: 49 and 128 give 24.
inline uint8_t Merge(uint8_t a, uint8_t b) { return uint8_t(int(double(a) / 255.0 * double(b))); }

// Sole owner of a malloc'd buffer, so every early return frees it. Moving empties the source,
// which prevents a double free, and an empty owner is harmless because free accepts null.
struct Pixels {
  uint8_t* data = nullptr;
  Pixels() = default;
  explicit Pixels(uint8_t* d) : data(d) {}
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  Pixels(Pixels&& o) noexcept : data(std::exchange(o.data, nullptr)) {}
  ~Pixels() { std::free(data); }
};

// Negative sizes and NaN fail the comparison and give 0; fractions are cut off, so 99.9 gives 99.
int32_t PointSide(CGFloat v) { return v > 0 ? int32_t(v) : 0; }

}  // namespace

// Halves once when both sides are at least 10, then until both are below 1000: 3000 x 4000 goes
// through 1500 x 2000 and 750 x 1000 to 375 x 500. A very thin side can reach 0, which windowSize
// turns into n = 0.
void ImageEnhance::workingSize(int32_t W, int32_t H, int32_t& w2, int32_t& h2) {
  w2 = W;
  h2 = H;
  if (w2 >= 10 && h2 >= 10) {
    w2 /= 2;
    h2 /= 2;
  }
  while (w2 >= 1000 || h2 >= 1000) {
    w2 /= 2;
    h2 /= 2;
  }
}

void ImageEnhance::windowSize(int32_t w2, int32_t h2, int32_t& n, int32_t& k) {
  // A tenth of the shorter side, cut to a whole number: 375 x 500 gives n = 37 and k = 18. A
  // window reaches k pixels each way and so spans 2k + 1, which equals n only when n is odd.
  n = int32_t(double(std::min(w2, h2)) * 0.1);
  k = n / 2;
}

Image ImageEnhance::generatDistanceMap(double n) {
  // Checked before the conversion, which has no defined result out of range.
  if (!(n >= 1 && n <= double(INT32_MAX))) return nullptr;
  uint8_t map[kMapSide * kMapSide * 4];
  for (int r = 0; r < kMapSide; ++r) {
    // All four bytes get the same weight, so the colour does not exceed alpha, as premultiplied
    // pixels require, and alpha can be read as the weight.
    for (int c = 0; c < kMapSide; ++c) std::memset(map + (r * kMapSide + c) * 4, int(kMapRamp[r] * kMapRamp[c]), 4);
  }
  Image image = convertRgbaBufferToUIImage(map, kMapSide, kMapSide);
  return resizeImage(image, int32_t(n), int32_t(n));
}

// Copies a rectangle out of a larger buffer, row by row. The end coordinates are inclusive and
// come before the starts in the parameter list: xStart = 2 with xEnd = 4 copies three columns. The
// caller frees the result.
uint8_t* ImageEnhance::fetchPixels(const uint8_t* src, int32_t sourceWidth, int32_t sourceHeight, int32_t yEnd,
                                   int32_t yStart, int32_t xEnd, int32_t xStart) {
  if (!src || xStart < 0 || yStart < 0 || xEnd >= sourceWidth || yEnd >= sourceHeight || xEnd < xStart ||
      yEnd < yStart)
    return nullptr;
  const size_t w = size_t(xEnd - xStart + 1), h = size_t(yEnd - yStart + 1);
  auto* out = static_cast<uint8_t*>(std::malloc(w * h * 4));
  if (!out) return nullptr;
  for (size_t y = 0; y < h; ++y)
    std::memcpy(out + y * w * 4, src + ((size_t(yStart) + y) * size_t(sourceWidth) + size_t(xStart)) * 4, w * 4);
  return out;
}

uint8_t* ImageEnhance::mergePixel(const uint8_t* a, const uint8_t* b, int32_t width, int32_t height) {
  if (!a || !b || width <= 0 || height <= 0) return nullptr;
  const size_t n = size_t(width) * size_t(height) * 4;
  auto* out = static_cast<uint8_t*>(std::malloc(n));
  if (!out) return nullptr;
  for (size_t i = 0; i < n; ++i) out[i] = Merge(a[i], b[i]);
  return out;
}

void ImageEnhance::findMax(int32_t* ch0, int32_t* ch1, int32_t* ch2, int32_t* ch3, const uint8_t* list, int32_t width,
                           int32_t height) {
  int32_t* out[4] = {ch0, ch1, ch2, ch3};
  for (int c = 0; c < 4; ++c) {
    int32_t best = 0;
    // Starting at -1 lets a value of 0 win, and the strict comparison keeps the earliest of equal
    // values. The answer is a pixel index, not a byte offset, and stays 0 for an empty list.
    int best_value = -1;
    const int32_t n = list && width > 0 && height > 0 ? width * height : 0;
    for (int32_t i = 0; i < n; ++i) {
      if (list[size_t(i) * 4 + c] > best_value) {
        best_value = list[size_t(i) * 4 + c];
        best = i;
      }
    }
    if (out[c]) *out[c] = best;
  }
}

void ImageEnhance::getMaxValue(uint8_t* value0, int32_t ch0, uint8_t* value1, int32_t ch1, uint8_t* value2,
                               int32_t ch2, uint8_t* value3, int32_t ch3, const uint8_t* list, int32_t width,
                               int32_t height) {
  uint8_t* values[4] = {value0, value1, value2, value3};
  const int32_t index[4] = {ch0, ch1, ch2, ch3};
  const int64_t n = list ? int64_t(std::max(width, 0)) * std::max(height, 0) : 0;
  for (int c = 0; c < 4; ++c) {
    // An index outside the list leaves the caller's value untouched.
    if (values[c] && index[c] >= 0 && index[c] < n) *values[c] = list[size_t(index[c]) * 4 + c];
  }
}

Image ImageEnhance::blendImage(const Image& image, const Image& matte) { return EditImageUtils::blendImage(image, matte); }

Image ImageEnhance::drawImage(const Image& photo, const Image& matte, const Image& filled) {
  if (!photo) return nullptr;
  const CGSize s = photo->size();
  Image cut = blendImage(photo, matte);
  Image composite = DrawImageInContext(s, false, 1, [&](const CGContextRef&) {
    const CGRect r = CGRectMake(0, 0, s.width, s.height);
    // The filled rim goes below and the cut-out on top, so the fill shows only where the cut-out
    // is not opaque.
    if (filled) filled->drawInRect(r);
    if (cut) cut->drawInRect(r);
  });
  return blendImage(composite, matte);
}

bool ImageEnhance::keepsAnyPixel(const Image& matte) {
  uint8_t* px = convertImage2RGBBuffer(matte);
  // A matte that cannot be read, nil included, counts as keeping something; this return also
  // protects the size calls below from a null pointer.
  if (!px) return true;
  const size_t n = size_t(PointSide(matte->size().width)) * size_t(PointSide(matte->size().height));
  bool kept = false;
  for (size_t i = 0; i < n && !kept; ++i) kept = px[i * 4] != 0;
  std::free(px);
  return kept;
}

uint8_t* ImageEnhance::convertImage2RGBBuffer(const Image& image) {
  if (!image) return nullptr;
  // One pixel per point, whatever the image's own scale, with fractional sizes cut off. Code that
  // walks the buffer must derive its sides through PointSide too.
  return MallocRGBAPixels(image->CGImage(), size_t(PointSide(image->size().width)),
                          size_t(PointSide(image->size().height)));
}

Image ImageEnhance::convertRgbaBufferToUIImage(const uint8_t* buffer, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  return ImageFromRGBAPixels(buffer, size_t(width), size_t(height));
}

Image ImageEnhance::resizeImage(const Image& image, int32_t width, int32_t height) {
  if (!image) return nullptr;
  return EditImageUtils::scaleImage(image, CGSizeMake(width, height));
}

Image ImageEnhance::enhanceImage(const Image& photo, const Image& matte) {
  if (!photo || !matte) return nullptr;
  const int32_t W = PointSide(photo->size().width), H = PointSide(photo->size().height);
  if (W < 1 || H < 1) return nullptr;
  Image mask = matte;
  // Photo and matte must share one size, because the same coordinates are used for both from here
  // on.
  if (PointSide(matte->size().width) != W || PointSide(matte->size().height) != H) mask = resizeImage(matte, W, H);
  if (!mask) return nullptr;

  int32_t w2 = 0, h2 = 0;
  workingSize(W, H, w2, h2);
  int32_t n = 0, k = 0;
  windowSize(w2, h2, n, k);
  // Too small for a window: nothing to fill from, the plain cut-out stands.
  if (n < 1) return blendImage(photo, mask);

  Pixels photoPx(convertImage2RGBBuffer(resizeImage(photo, w2, h2)));
  Pixels maskPx(convertImage2RGBBuffer(resizeImage(mask, w2, h2)));
  Image mapImage = generatDistanceMap(n);
  Pixels mapPx(convertImage2RGBBuffer(mapImage));
  // Zeroed, so pixels that the loop skips stay transparent in the fill.
  Pixels out(static_cast<uint8_t*>(std::calloc(size_t(w2) * size_t(h2), 4)));
  if (!photoPx.data || !maskPx.data || !mapPx.data || !out.data) return blendImage(photo, mask);

  // Windows cut by the border use the map redrawn to their size; the redraw
  // depends on the size only, so each size is drawn once.
  std::map<std::pair<int32_t, int32_t>, Pixels> maps;
  auto mapFor = [&](int32_t ww, int32_t wh) -> const uint8_t* {
    // Full windows use the prepared map when their span equals n. For an even n such as 36 they
    // span 37 pixels and take a redrawn map from the cache, like windows cut by the border.
    if (ww == n && wh == n) return mapPx.data;
    auto it = maps.find({ww, wh});
    if (it == maps.end()) it = maps.emplace(std::make_pair(ww, wh), Pixels(convertImage2RGBBuffer(resizeImage(mapImage, ww, wh)))).first;
    return it->second.data;
  };

  for (int32_t y = 0; y < h2; ++y) {
    for (int32_t x = 0; x < w2; ++x) {
      const uint8_t m = maskPx.data[(size_t(y) * w2 + x) * 4];
      // Fully clear and fully covered pixels need no new colour; only the rim in between is
      // searched.
      if (m == 0 || m == 255) continue;
      // Clips the window to the image: x = 5 with k = 18 gives columns 0 to 23, so ww is 24.
      const int32_t x0 = std::max(x - k, 0), x1 = std::min(x + k, w2 - 1);
      const int32_t y0 = std::max(y - k, 0), y1 = std::min(y + k, h2 - 1);
      const int32_t ww = x1 - x0 + 1, wh = y1 - y0 + 1;
      const uint8_t* weights = mapFor(ww, wh);
      if (!weights) continue;
      // The first greatest of weight-map alpha times matte alpha.
      int best = -1;
      int32_t bx = x0, by = y0;
      for (int32_t yy = 0; yy < wh; ++yy) {
        const uint8_t* mrow = maskPx.data + (size_t(y0 + yy) * w2 + x0) * 4;
        const uint8_t* wrow = weights + size_t(yy) * ww * 4;
        for (int32_t xx = 0; xx < ww; ++xx) {
          const int v = Merge(wrow[xx * 4 + 3], mrow[xx * 4 + 3]);
          // The strict comparison keeps the first best pixel in row order, and since best starts
          // at -1 the first pixel is accepted even when its product is 0.
          if (v > best) {
            best = v;
            bx = x0 + xx;
            by = y0 + yy;
          }
        }
      }
      std::memcpy(out.data + (size_t(y) * w2 + x) * 4, photoPx.data + (size_t(by) * w2 + bx) * 4, 4);
    }
  }
  Image filled = resizeImage(convertRgbaBufferToUIImage(out.data, w2, h2), W, H);
  return drawImage(photo, mask, filled);
}
