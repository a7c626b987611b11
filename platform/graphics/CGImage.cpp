/*
 * Builds immutable images from raw bytes and converts between the caller's pixel layout and the
 * few QImage formats used inside. CGPixelLayoutResolve turns the bitmap flags into byte offsets,
 * toCanonical reorders incoming rows, and makeImage stores the pixels beside the layout the caller
 * declared. The two may differ in byte order, so code that hands out bytes either converts back
 * with fromImage or describes the stored order, as CGImageGetPixelView does. Crops, masks and
 * copies make a new Impl and leave the source image as it was.
 */
#include "platform/graphics/CGImage.h"

#include "platform/graphics/GraphicsPrivate.h"

#include <cmath>
#include <cstring>

// The bytes are copied, so the caller may release its buffer afterwards. A null pointer is
// accepted only with length 0, which gives an empty provider.
CGDataProviderRef CGDataProviderCreateWithData(const void* bytes, size_t length) {
  if (!bytes && length) return nullptr;
  auto p = static_cast<const uint8_t*>(bytes);
  return std::make_shared<const NSData>(p, p + length);
}
CGDataProviderRef CGDataProviderCreateWithCFData(NSData data) {
  return std::make_shared<const NSData>(std::move(data));
}
NSData CGDataProviderCopyData(const CGDataProviderRef& provider) { return provider ? *provider : NSData(); }

// Writes *out only on success. An offset of -1 marks a channel that the layout does not have. With
// forContext set, the layouts that only images may use are refused.
bool CGPixelLayoutResolve(size_t bpc, size_t bpp, const CGColorSpaceRef& space, CGBitmapInfo info, bool forContext,
                          CGPixelLayout* out) {
  if (bpc != 8 || (info & kCGBitmapFloatComponents)) return false;
  const uint32_t alpha = info & kCGBitmapAlphaInfoMask;
  const uint32_t order = info & kCGBitmapByteOrderMask;
  if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big && order != kCGBitmapByteOrder32Little)
    return false;
  CGPixelLayout l;
  // Alpha-only pixels are settled before the colour space is looked at, so the space plays no part
  // for them.
  if (alpha == kCGImageAlphaOnly) {
    if (bpp != 8) return false;
    l.bytesPerPixel = 1;
    l.alphaOnly = true;
    l.r = l.g = l.b = -1;
    l.a = 0;
    *out = l;
    return true;
  }
  const CGColorSpaceModel model = CGColorSpaceGetModel(space);
  if (model == kCGColorSpaceModelMonochrome) {
    if (alpha != kCGImageAlphaNone || bpp != 8) return false;
    l.bytesPerPixel = 1;
    l.gray = true;
    l.hasAlpha = false;
    l.r = l.g = l.b = 0;
    l.a = -1;
    *out = l;
    return true;
  }
  if (model != kCGColorSpaceModelRGB) return false;
  if (alpha == kCGImageAlphaNone) {
    if (bpp != 24 || forContext || order == kCGBitmapByteOrder32Little) return false;
    l.bytesPerPixel = 3;
    l.hasAlpha = false;
    l.a = -1;
    *out = l;
    return true;
  }
  if (bpp != 32 || alpha > kCGImageAlphaNoneSkipFirst) return false;
  // Straight alpha is for images only; contexts draw into premultiplied pixels.
  if (forContext && (alpha == kCGImageAlphaLast || alpha == kCGImageAlphaFirst)) return false;
  const bool last = alpha == kCGImageAlphaPremultipliedLast || alpha == kCGImageAlphaLast || alpha == kCGImageAlphaNoneSkipLast;
  // Relies on the enum's numeric order: the four values that carry alpha come before the two that
  // skip it, and kCGImageAlphaNone has already returned above.
  l.hasAlpha = alpha <= kCGImageAlphaFirst;
  l.premultiplied = alpha == kCGImageAlphaPremultipliedLast || alpha == kCGImageAlphaPremultipliedFirst;
  // Word order from the most significant byte: R G B A (last) or A R G B (first).
  int word[4];  // offsets of R, G, B, A within the big-endian word
  if (last) {
    word[0] = 0, word[1] = 1, word[2] = 2, word[3] = 3;
  } else {
    word[3] = 0, word[0] = 1, word[1] = 2, word[2] = 3;
  }
  const bool little = order == kCGBitmapByteOrder32Little;
  // Little-endian storage reverses the four bytes, hence 3 minus the offset. Premultiplied-first
  // with 32Little has A, R, G, B at 0, 1, 2, 3 in the word, so r = 2, g = 1, b = 0, a = 3: memory
  // holds B, G, R, A.
  l.r = little ? 3 - word[0] : word[0];
  l.g = little ? 3 - word[1] : word[1];
  l.b = little ? 3 - word[2] : word[2];
  l.a = little ? 3 - word[3] : word[3];
  *out = l;
  return true;
}

namespace gfx {

QImage::Format canonicalFormat(const CGPixelLayout& l) {
  // The order of the tests matters: gray and 24-bit layouts also have hasAlpha false and would
  // otherwise end up as RGBX8888.
  if (l.alphaOnly) return QImage::Format_Alpha8;
  if (l.gray) return QImage::Format_Grayscale8;
  if (l.bytesPerPixel == 3) return QImage::Format_RGB888;
  if (!l.hasAlpha) return QImage::Format_RGBX8888;
  return l.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
}

QImage toCanonical(const uint8_t* data, size_t bpr, size_t w, size_t h, const CGPixelLayout& l) {
  QImage img(int(w), int(h), canonicalFormat(l));
  if (img.isNull()) return img;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* s = data + y * bpr;
    uint8_t* d = img.scanLine(int(y));
    // Rows already in the canonical byte order (R, G, B, A) are copied whole.
    if (l.bytesPerPixel != 4 || (l.hasAlpha && l.r == 0 && l.g == 1 && l.b == 2 && l.a == 3)) {
      // Only the pixel bytes are copied, because the source stride and QImage's own padded stride
      // can differ.
      std::memcpy(d, s, w * size_t(l.bytesPerPixel));
      continue;
    }
    for (size_t x = 0; x < w; ++x, s += 4, d += 4) {
      d[0] = s[l.r];
      d[1] = s[l.g];
      d[2] = s[l.b];
      // RGBX8888 requires 255 in its fourth byte, so whatever the skipped byte held is replaced.
      // This is why alpha-less 32-bit rows never take the whole-row copy.
      d[3] = l.hasAlpha ? s[l.a] : 255;
    }
  }
  return img;
}

// The inverse of toCanonical, for a source of any format. dst must hold bpr bytes for each row but
// the last, which needs just its pixels; padding between rows is left untouched.
void fromImage(const QImage& src, const CGPixelLayout& l, uint8_t* dst, size_t bpr) {
  QImage img = src;
  if (l.alphaOnly) {
    img = src.convertToFormat(QImage::Format_Alpha8);
  } else if (l.gray) {
    // Gray of the colour as composited over black.
    img = src.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The weights add up to 1000 and the 500 rounds to nearest, so equal components come back
    // unchanged: 200 gives 200500 / 1000 = 200. Pure red gives 76.
    for (int y = 0; y < img.height(); ++y) {
      const uint8_t* s = img.constScanLine(y);
      uint8_t* d = dst + size_t(y) * bpr;
      for (int x = 0; x < img.width(); ++x, s += 4)
        d[x] = uint8_t((s[0] * 299 + s[1] * 587 + s[2] * 114 + 500) / 1000);
    }
    return;
  } else if (l.bytesPerPixel == 3) {
    img = src.convertToFormat(QImage::Format_RGB888);
  } else {
    img = src.convertToFormat(l.hasAlpha ? (l.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888)
                                         : QImage::Format_RGBX8888);
  }
  for (int y = 0; y < img.height(); ++y) {
    const uint8_t* s = img.constScanLine(y);
    uint8_t* d = dst + size_t(y) * bpr;
    if (l.bytesPerPixel != 4) {
      std::memcpy(d, s, size_t(img.width()) * l.bytesPerPixel);
      continue;
    }
    for (int x = 0; x < img.width(); ++x, s += 4, d += 4) {
      d[l.r] = s[0];
      d[l.g] = s[1];
      d[l.b] = s[2];
      d[l.a] = l.hasAlpha ? s[3] : 255;
    }
  }
}

// canonical must already be in the format canonicalFormat picks for l, and info must be the flags
// l was resolved from; neither is checked here. A null QImage, as from a failed allocation,
// becomes a null image.
CGImageRef makeImage(QImage canonical, size_t bpp, const CGColorSpaceRef& space, CGBitmapInfo info,
                     const CGPixelLayout& l) {
  if (canonical.isNull()) return nullptr;
  auto impl = std::make_shared<CGImage::Impl>();
  impl->width = size_t(canonical.width());
  impl->height = size_t(canonical.height());
  impl->bitsPerComponent = 8;
  impl->bitsPerPixel = bpp;
  // The reported stride is tight and can be smaller than the QImage's, which pads rows to 4 bytes:
  // a 24-bit image 5 pixels wide reports 15, while its stored rows take 16.
  impl->bytesPerRow = impl->width * (bpp / 8);
  impl->bitmapInfo = info;
  impl->space = l.alphaOnly ? nullptr : space;
  impl->layout = l;
  impl->pixels = std::move(canonical);
  return std::make_shared<const CGImage>(std::move(impl));
}

// Gray and straight RGBA keep their format; anything else becomes premultiplied RGBA. The flags
// passed to CGPixelLayoutResolve are fixed, supported combinations, so its result needs no test.
CGImageRef imageFromQImage(const QImage& img) {
  CGPixelLayout l;
  if (img.format() == QImage::Format_Grayscale8) {
    CGPixelLayoutResolve(8, 8, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone, false, &l);
    return makeImage(img, 8, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone, l);
  }
  if (img.format() == QImage::Format_RGBA8888) {
    CGPixelLayoutResolve(8, 32, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast | kCGBitmapByteOrder32Big, false, &l);
    return makeImage(img, 32, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaLast | kCGBitmapByteOrder32Big, l);
  }
  const CGBitmapInfo info = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;
  CGPixelLayoutResolve(8, 32, CGColorSpaceCreateDeviceRGB(), info, false, &l);
  return makeImage(img.convertToFormat(QImage::Format_RGBA8888_Premultiplied), 32, CGColorSpaceCreateDeviceRGB(), info, l);
}

QImage drawable(const CGImageRef& image) {
  if (!image) return QImage();
  const auto& im = image->impl();
  if (!im.isMask) return im.pixels;
  QImage out(im.pixels.width(), im.pixels.height(), QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < out.height(); ++y) {
    const uint8_t* s = im.pixels.constScanLine(y);
    uint8_t* d = out.scanLine(y);
    // A mask sample is inverse alpha: 0 paints fully and 255 not at all. Black has zero components
    // at any alpha, so the pixel is validly premultiplied.
    for (int x = 0; x < out.width(); ++x, d += 4) d[0] = d[1] = d[2] = 0, d[3] = uint8_t(255 - s[x]);
  }
  return out;
}

// Both types use the row-vector convention, so the six numbers carry over in the same order.
QTransform toQt(const CGAffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

QColor toQColor(const CGFloat rgba[4]) {
  // Components are clamped to 0…1 before they reach QColor, so 1.2 counts as 1.
  auto c = [](CGFloat v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
  return QColor::fromRgbF(float(c(rgba[0])), float(c(rgba[1])), float(c(rgba[2])), float(c(rgba[3])));
}
QColor toQColor(const CGColorRef& c) {
  if (!c) return QColor(0, 0, 0, 0);
  CGFloat rgba[4];
  c->getRGBA(rgba);
  return toQColor(rgba);
}

}  // namespace gfx

CGImageRef CGImageCreate(size_t w, size_t h, size_t bpc, size_t bpp, size_t bpr, const CGColorSpaceRef& space,
                         CGBitmapInfo info, const CGDataProviderRef& provider, const CGFloat*, bool,
                         CGColorRenderingIntent) {
  CGPixelLayout l;
  // These limits come first because later code casts the sides to int and multiplies them by the
  // pixel size.
  if (!provider || w == 0 || h == 0 || w > gfx::kMaxSide || h > gfx::kMaxSide || w * h > gfx::kMaxPixels) return nullptr;
  if (!CGPixelLayoutResolve(bpc, bpp, space, info, false, &l)) return nullptr;
  if (bpr < w * l.bytesPerPixel) return nullptr;
  // The rows' span, unless it wraps around (then no provider holds it).
  size_t span = 0;
  // The last row needs only its pixels, not a full stride: 10 pixels of 4 bytes with a stride of
  // 64 and 3 rows need 2 × 64 + 40 = 168 bytes.
  if (__builtin_mul_overflow(bpr, h - 1, &span) || __builtin_add_overflow(span, w * l.bytesPerPixel, &span))
    return nullptr;
  if (provider->size() < span) return nullptr;
  return gfx::makeImage(gfx::toCanonical(provider->data(), bpr, w, h, l), bpp, space, info, l);
}

CGImageRef CGImageMaskCreate(size_t w, size_t h, size_t bpc, size_t bpp, size_t bpr, const CGDataProviderRef& provider,
                             const CGFloat*, bool) {
  if (bpc != 8 || bpp != 8) return nullptr;
  CGImageRef gray = CGImageCreate(w, h, 8, 8, bpr, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone, provider);
  if (!gray) return nullptr;
  // The gray image's Impl is copied because images are const once made. The samples stay
  // uninverted; drawable and CGImageCreateWithMask do the inversion.
  auto impl = std::make_shared<CGImage::Impl>(gray->impl());
  impl->isMask = true;
  impl->space = nullptr;
  return std::make_shared<const CGImage>(std::move(impl));
}

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect) {
  if (!image) return nullptr;
  const auto& im = image->impl();
  // Rounding outward comes before clipping: x = 10.5 with width 5 covers columns 10 to 15, six in
  // all. Row 0 of the stored pixels is y = 0.
  CGRect r = CGRectIntersection(CGRectIntegral(rect), CGRectMake(0, 0, CGFloat(im.width), CGFloat(im.height)));
  // A rect that only touches the image's edge intersects as zero-sized rather than null, so both
  // cases have to be refused.
  if (CGRectIsNull(r) || CGRectIsEmpty(r)) return nullptr;
  // A NaN rect survives the intersection, and NaN into int is undefined.
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height))
    return nullptr;
  auto impl = std::make_shared<CGImage::Impl>(im);
  // Always a copy: a view into the source's rows keeps the source's stride,
  // and Qt's format conversion of such an image writes whole source rows
  // into the converted one (a heap overflow on a large crop).
  impl->pixels = im.pixels.copy(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height));
  if (impl->pixels.isNull()) return nullptr;
  impl->width = size_t(r.size.width);
  impl->height = size_t(r.size.height);
  impl->bytesPerRow = impl->width * (im.bitsPerPixel / 8);
  return std::make_shared<const CGImage>(std::move(impl));
}

CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask) {
  if (!image || !mask || CGImageIsMask(image)) return nullptr;
  const auto& mi = mask->impl();
  if (!mi.isMask && !mi.layout.gray) return nullptr;
  // Premultiplied form lets one factor scale all four components alike. If the format already
  // matches, Qt shares the data, and the non-const scanLine below detaches it before writing.
  QImage src = image->impl().pixels.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  QImage m = mi.pixels;
  if (m.size() != src.size()) m = m.scaled(src.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (int y = 0; y < src.height(); ++y) {
    uint8_t* d = src.scanLine(y);
    const uint8_t* s = m.constScanLine(y);
    for (int x = 0; x < src.width(); ++x, d += 4) {
      const unsigned a = mi.isMask ? 255u - s[x] : s[x];
      // Adding 127 rounds the division by 255 to the nearest value: 200 at a = 128 gives 25727 /
      // 255 = 100. At a = 255 the component is unchanged.
      for (int c = 0; c < 4; ++c) d[c] = uint8_t((d[c] * a + 127) / 255);
    }
  }
  return gfx::imageFromQImage(src);
}

CGImageRef CGImageCreateCopy(const CGImageRef& image) {
  return image ? std::make_shared<const CGImage>(std::make_shared<CGImage::Impl>(image->impl())) : nullptr;
}

size_t CGImageGetWidth(const CGImageRef& i) { return i ? i->impl().width : 0; }
size_t CGImageGetHeight(const CGImageRef& i) { return i ? i->impl().height : 0; }
size_t CGImageGetBitsPerComponent(const CGImageRef& i) { return i ? i->impl().bitsPerComponent : 0; }
size_t CGImageGetBitsPerPixel(const CGImageRef& i) { return i ? i->impl().bitsPerPixel : 0; }
size_t CGImageGetBytesPerRow(const CGImageRef& i) { return i ? i->impl().bytesPerRow : 0; }
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& i) { return i ? i->impl().bitmapInfo : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& i) {
  return i ? CGImageAlphaInfo(i->impl().bitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& i) { return i ? i->impl().space : nullptr; }
bool CGImageIsMask(const CGImageRef& i) { return i && i->impl().isMask; }

bool CGImageGetPixelView(const CGImageRef& image, CGImagePixelView* view) {
  if (!image || !view || image->impl().pixels.isNull()) return false;
  const QImage& px = image->impl().pixels;
  // The layout is derived from the stored format, not taken from the Impl, whose layout describes
  // the caller's byte order. Each case changes only what differs from the default layout.
  CGPixelLayout l;
  switch (px.format()) {
    case QImage::Format_Alpha8: l.bytesPerPixel = 1, l.alphaOnly = true, l.r = l.g = l.b = -1, l.a = 0; break;
    case QImage::Format_Grayscale8: l.bytesPerPixel = 1, l.gray = true, l.hasAlpha = false, l.r = l.g = l.b = 0, l.a = -1; break;
    case QImage::Format_RGB888: l.bytesPerPixel = 3, l.hasAlpha = false, l.a = -1; break;
    case QImage::Format_RGBX8888: l.hasAlpha = false; break;
    case QImage::Format_RGBA8888: l.premultiplied = false; break;
    case QImage::Format_RGBA8888_Premultiplied: break;
    default: return false;
  }
  // The pointer is borrowed from the image's own pixels, so the view must not outlive the image.
  // The stride is QImage's, padding included.
  view->data = px.constBits();
  view->bytesPerRow = static_cast<size_t>(px.bytesPerLine());
  view->layout = l;
  return true;
}

CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image) {
  if (!image) return nullptr;
  const auto& im = image->impl();
  // Converts back to the declared layout in tightly packed rows, so the bytes match what the
  // CGImageGet functions report, not the stride the image was created with.
  NSData bytes(im.bytesPerRow * im.height);
  gfx::fromImage(im.pixels, im.layout, bytes.data(), im.bytesPerRow);
  return CGDataProviderCreateWithCFData(std::move(bytes));
}
