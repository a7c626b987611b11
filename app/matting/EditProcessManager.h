#pragma once
// The preparation of a raw photo for a photo spec: orientation fixed, the
// widest face found, the person matted, photo and matte cropped around the
// face to the spec's aspect and brought to its pixel size (at most
// 1100 x 1500).
//
//   EditProcessManager::defaultManager()->starProcessImage(photo, product, [](auto photo, auto matte) {
//     if (!photo || !matte) return;   // too large, no face, or no matte
//     ...                             // on the main queue
//   });
//
// The three steps are also called on their own (synchronously):
// getMaxFaceWithImage, mattingImage, getCropRect (which rewrites the face's
// faceRect to a normalised, enlarged box).
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

class QVUFaceFeature;
class VantorProduct;

class EditProcessManager : public NSObject {
 public:
  using Image = std::shared_ptr<UIImage>;
  using Face = std::shared_ptr<QVUFaceFeature>;
  using Callback = std::function<void(Image photo, Image matte)>;

  static constexpr CGFloat kMaxPhotoSide = 6000;
  static constexpr CGFloat kOutputMaxWidth = 1100, kOutputMaxHeight = 1500;
  static constexpr double kFaceWidening = 0.025;
  static constexpr double kFaceHeightGrowth = 0.1;
  static constexpr double kFaceShareOfCrop = 0.4383333333333333;  // 263 / 600
  static constexpr double kCropInset = 12;

  static std::shared_ptr<EditProcessManager> defaultManager();

  // The callback always runs on the main queue: (nil, nil) for a nil or too
  // large photo, a spec without a positive pixel size, or no face; (photo,
  // nil) when matting fails.
  void starProcessImage(const Image& image, const std::shared_ptr<VantorProduct>& product, Callback callback);
  Image mattingImage(const Image& image);
  Face getMaxFaceWithImage(const Image& image);
  CGRect getCropRect(const Face& face, const std::shared_ptr<VantorProduct>& product, CGSize imageSize);
  // The photo and its matte (nil stays nil) cut to rect, enlarged to the
  // spec's pixel size when smaller and kept within the output cap; the two
  // are made side by side on OpenMP threads.
  static std::pair<Image, Image> cropAndScale(const Image& photo, const Image& matte, CGRect rect,
                                              const std::shared_ptr<VantorProduct>& product);

  // The widest face; the earliest of equally wide ones; nullptr for none.
  static Face widestFace(const std::vector<Face>& faces);
};
