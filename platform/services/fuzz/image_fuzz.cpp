// libFuzzer target: image data from outside (photos, artwork, GIF guides)
// through Image I/O (header, properties, frames), UIImage (EXIF orientation)
// and the animated image (GIF frames and delays). Nothing may crash, hang or
// trip a sanitizer, and what the readers answer must agree.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/AnimatedImageView.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {

// Inputs larger than photos re-encoded small are not worth the time; images
// declaring more pixels than this are only read up to their header, which
// is where a hostile size must be stopped.
constexpr size_t kMaxInput = 256 * 1024;
constexpr int64_t kMaxDecodePixels = 1 << 20;
constexpr size_t kMaxFrames = 4;

// From the header alone: reading the properties decodes the frame, which
// for a large picture would take the run past its time.
int64_t declaredPixels(const uint8_t* data, size_t size) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize s = reader.size();
  int64_t pixels = s.isValid() ? int64_t(s.width()) * int64_t(s.height()) : 0;
  // A GIF's frames are decoded at the size of its logical screen, which the
  // reader reports only in part (and a side of which may be 0): each side
  // is the larger of the two.
  if (size >= 10 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F') {
    const int64_t w = std::max<int64_t>(data[6] | data[7] << 8, s.isValid() ? s.width() : 0);
    const int64_t h = std::max<int64_t>(data[8] | data[9] << 8, s.isValid() ? s.height() : 0);
    pixels = std::max(pixels, w * h);
  }
  return pixels;
}

int64_t integer(const Value& props, const char* key) {
  const Value* v = props.isDictionary() ? props.objectForKey(key) : nullptr;
  return v ? v->integerValue() : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  const NSData bytes(data, data + size);
  CGImageSourceRef source = CGImageSourceCreateWithData(bytes);
  if (!source) return 0;
  const size_t frames = CGImageSourceGetCount(source);
  if (frames < 1) fault("a source without frames");
  if (source->orientation < 1 || source->orientation > 8) fault("orientation out of range");
  if (declaredPixels(data, size) > kMaxDecodePixels) return 0;

  Value first = CGImageSourceCopyPropertiesAtIndex(source, 0);
  const int64_t w = integer(first, kCGImagePropertyPixelWidth), h = integer(first, kCGImagePropertyPixelHeight);
  if (first.isDictionary() && (w < 0 || h < 0)) fault("negative size in the properties");
  if (!first.isDictionary() || w * h > kMaxDecodePixels) return 0;
  if (!CGImageSourceCopyPropertiesAtIndex(source, frames).isNull()) fault("properties past the last frame");

  for (size_t i = 0; i < frames && i < kMaxFrames; ++i) {
    CGImageRef frame = CGImageSourceCreateImageAtIndex(source, i);
    Value props = CGImageSourceCopyPropertiesAtIndex(source, i);
    if (frame && props.isDictionary() &&
        (int64_t(CGImageGetWidth(frame)) != integer(props, kCGImagePropertyPixelWidth) ||
         int64_t(CGImageGetHeight(frame)) != integer(props, kCGImagePropertyPixelHeight)))
      fault("a frame's pixels disagree with its properties");
    if (const Value* gif = props.isDictionary() ? props.objectForKey(kCGImagePropertyGIFDictionary) : nullptr)
      if (const Value* delay = gif->objectForKey(kCGImagePropertyGIFDelayTime); delay && delay->doubleValue() < 0)
        fault("a negative frame delay");
  }

  if (auto image = UIImage::imageWithData(bytes, 2)) {
    const CGSize s = image->size();
    if (!(s.width >= 0 && s.height >= 0)) fault("an image of negative size");
    // Drawing applies the orientation.
    UIGraphicsBeginImageContextWithOptions({8, 8}, false, 1);
    image->drawInRect(CGRectMake(0, 0, 8, 8));
    UIGraphicsEndImageContext();
  }

  std::string error;
  if (auto animated = AnimatedImage::imageWithData(bytes, &error)) {
    if (animated->frameCount() == 0 || animated->delays().size() != animated->frameCount())
      fault("frames and delays disagree");
    for (double d : animated->delays())
      if (!(d > 0)) fault("a frame that never shows");
  } else if (error.empty()) {
    fault("a refused animation without a message");
  }
  return 0;
}
