/*
 * Loads the first picture of a file with its properties and packs both into one object. The
 * factory does the reading and stops with nullptr when a step yields no image; the constructor
 * only moves the finished parts into place.
 */
#include "platform/services/ALAssetRepresentation.h"

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

std::shared_ptr<ALAssetRepresentation> ALAssetRepresentation::representationWithContentsOfFile(
    const std::string& path) {
  CGImageSourceRef source = CGImageSourceCreateWithURL(path);
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
  if (!image) return nullptr;
  Value props = CGImageSourceCopyPropertiesAtIndex(source, 0);
  const Value* o = props.objectForKey(kCGImagePropertyOrientation);
  // Worked out before the return moves `props` away, since `o` points into it. Without the
  // property the value is 1, EXIF's upright.
  const ALAssetOrientation orientation = ALAssetOrientation(UIImage_orientationFromExif(o ? o->integerValue() : 1));
  const size_t slash = path.find_last_of('/');
  return std::make_shared<ALAssetRepresentation>(std::move(image), std::move(props), orientation,
                                                 slash == std::string::npos ? path : path.substr(slash + 1));
}

ALAssetRepresentation::ALAssetRepresentation(CGImageRef image, Value metadata, ALAssetOrientation orientation,
                                             std::string filename)
    : image_(std::move(image)), metadata_(std::move(metadata)), orientation_(orientation),
      filename_(std::move(filename)) {}
