// Image I/O: decoding image files and data without applying their EXIF
// orientation, and reading their properties.
//
//   CGImageSourceRef src = CGImageSourceCreateWithData(bytes);
//   Value props = CGImageSourceCopyPropertiesAtIndex(src, 0);   // {"PixelWidth": 3000, "Orientation": 6, …}
//   CGImageRef raw = CGImageSourceCreateImageAtIndex(src, 0);    // pixels as stored
//
// Properties: "PixelWidth", "PixelHeight" (pixels as stored), "Depth" (8),
// "HasAlpha", "ColorModel" ("RGB" or "Gray"), and "Orientation" (EXIF 1…8)
// when the file states one other than 1; for GIF frames "{GIF}" with
// "DelayTime" (seconds). Formats: PNG, JPEG, GIF (every frame), BMP. Data
// larger than the decoder's limits, and a plain BMP shorter than its rows,
// give nullptr for the pixels.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/CGImage.h"

#include <cstdint>
#include <memory>
#include <string>

inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";
inline constexpr const char* kCGImagePropertyDepth = "Depth";
inline constexpr const char* kCGImagePropertyHasAlpha = "HasAlpha";
inline constexpr const char* kCGImagePropertyColorModel = "ColorModel";
inline constexpr const char* kCGImagePropertyGIFDictionary = "{GIF}";
inline constexpr const char* kCGImagePropertyGIFDelayTime = "DelayTime";

// The EXIF orientation values.
enum CGImagePropertyOrientation : uint32_t {
  kCGImagePropertyOrientationUp = 1,
  kCGImagePropertyOrientationUpMirrored = 2,
  kCGImagePropertyOrientationDown = 3,
  kCGImagePropertyOrientationDownMirrored = 4,
  kCGImagePropertyOrientationLeftMirrored = 5,
  kCGImagePropertyOrientationRight = 6,
  kCGImagePropertyOrientationRightMirrored = 7,
  kCGImagePropertyOrientationLeft = 8,
};

class CGImageSource {
 public:
  NSData data;
  std::string type;  // "public.png", "public.jpeg", "com.compuserve.gif", "com.microsoft.bmp"
  size_t count = 1;  // frames
  // Of the first frame, from the header.
  CGImagePropertyOrientation orientation = kCGImagePropertyOrientationUp;
};
using CGImageSourceRef = std::shared_ptr<const CGImageSource>;

// nullptr when the data is not an image this decoder knows.
CGImageSourceRef CGImageSourceCreateWithData(const NSData& data);
CGImageSourceRef CGImageSourceCreateWithURL(const std::string& path);
size_t CGImageSourceGetCount(const CGImageSourceRef& source);
std::string CGImageSourceGetType(const CGImageSourceRef& source);
// A Null value when the index is out of range or the header cannot be read.
Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index);
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index);
