// Assets Library representations: one picture of the library with its
// metadata, read from a file.
//
//   auto rep = ALAssetRepresentation::representationWithContentsOfFile(path);   // nullptr: no image
//   CGImageRef px = rep->fullResolutionImage();      // pixels as stored
//   ALAssetOrientation o = rep->orientation();       // from the file's EXIF orientation
//   const Value& meta = rep->metadata();             // the file's properties ("PixelWidth", …)
//
// Saved edits travel in the metadata under "AdjustmentXMP" (XMP text); a
// representation made in code can carry any metadata.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/CGImage.h"

#include <memory>
#include <string>

// The same values as UIImageOrientation.
enum ALAssetOrientation {
  ALAssetOrientationUp = 0,
  ALAssetOrientationDown = 1,
  ALAssetOrientationLeft = 2,
  ALAssetOrientationRight = 3,
  ALAssetOrientationUpMirrored = 4,
  ALAssetOrientationDownMirrored = 5,
  ALAssetOrientationLeftMirrored = 6,
  ALAssetOrientationRightMirrored = 7,
};

class ALAssetRepresentation : public NSObject {
 public:
  static std::shared_ptr<ALAssetRepresentation> representationWithContentsOfFile(const std::string& path);
  ALAssetRepresentation(CGImageRef image, Value metadata, ALAssetOrientation orientation, std::string filename = "");

  CGImageRef fullResolutionImage() const { return image_; }
  const Value& metadata() const { return metadata_; }
  ALAssetOrientation orientation() const { return orientation_; }
  float scale() const { return 1.f; }
  const std::string& filename() const { return filename_; }

 private:
  CGImageRef image_;
  Value metadata_;
  ALAssetOrientation orientation_;
  std::string filename_;
};
