// Face points that remember the size of the image their coordinates refer
// to. Subclasses (the organ sets, QVUFaceFeature) declare properties only;
// copying, archiving, the dictionary form, scaling, moving, rotating,
// re-sizing and flattening walk those properties.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"

// A list of boxed points; shared, so that two properties may hold the very
// same list.
using QVUPointList = std::vector<CGPoint>;
using QVUPointListRef = std::shared_ptr<QVUPointList>;

class QVUPointsSet : public NSObject {
 public:
  QVUPointsSet() = default;
  explicit QVUPointsSet(CGSize imageSize) : imageSize_(imageSize) {}

  static std::shared_ptr<QVUPointsSet> init() { return initWithImageSize(CGSizeZero); }
  static std::shared_ptr<QVUPointsSet> initWithImageSize(CGSize size) { return std::make_shared<QVUPointsSet>(size); }

  CGSize imageSize() const { return imageSize_; }
  // Every point of the set, in property order.
  virtual QVUPointList points() const { return {}; }

 protected:
  CGSize imageSize_{};
};
