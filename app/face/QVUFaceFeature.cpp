/*
 * Describes the face record by property name and flattens its landmarks into plain numbers. The
 * class description is built once, inside the first objcClass() call, which the namespace constant
 * makes during static initialisation. The number list is a cache: replacing the landmarks leaves
 * it as it was, so clear it with a null list afterwards.
 */
#include "app/face/QVUFaceFeature.h"

namespace {

const Class kRegistered = QVUFaceFeature::objcClass();

}  // namespace

QVUFaceFeature::QVUFaceFeature() = default;
QVUFaceFeature::QVUFaceFeature(CGSize imageSize) : QVUPointsSet(imageSize) {}

Class QVUFaceFeature::objcClass() {
  static Class cls = [] {
    // The organ sets and the state must be known by name for the walk.
    for (const Class& c : {QVUEye::objcClass(), QVUEyeBrow::objcClass(), QVUNose::objcClass(), QVUMouth::objcClass(),
                           QVUFaceContour::objcClass(), QVFaceState::objcClass()})
      (void)c;
    using F = QVUFaceFeature;
    // The calls follow the property order given in the header; put a new property where it belongs
    // in that order.
    return declareClass(
        ClassBuilder<F>("QVUFaceFeature", QVUPointsSet::objcClass())
            .property("faceId", &F::faceId, &F::setFaceId)
            .property("confidence", &F::confidence, &F::setConfidence)
            .property("faceRect", &F::faceRect, &F::setFaceRect)
            .property("leftEye", &F::leftEye, &F::setLeftEye)
            .property("leftEyeBrow", &F::leftEyeBrow, &F::setLeftEyeBrow)
            .property("rightEye", &F::rightEye, &F::setRightEye)
            .property("rightEyeBrow", &F::rightEyeBrow, &F::setRightEyeBrow)
            .property("nose", &F::nose, &F::setNose)
            .property("mouth", &F::mouth, &F::setMouth)
            .property("faceContour", &F::faceContour, &F::setFaceContour)
            .property("faceState", &F::faceState, &F::setFaceState)
            .rawProperty("allOrgPoints", "@\"NSMutableArray\"", pointListGetter(&F::allOrgPoints),
                         pointListSetter(&F::setAllOrgPoints))
            // Read by name, as every other property, through the lazy getter.
            .rawProperty(
                "allOrgPointNumbers", "@\"NSMutableArray\"",
                [](F& f) { return ObjCValueCodec<std::vector<double>>::toValue(*f.allOrgPointNumbers()); },
                [](F& f, const Value& v) {
                  // Anything but an array clears the cache, so the next read rebuilds it from the
                  // landmarks.
                  if (!v.isArray()) return f.setAllOrgPointNumbers(nullptr);
                  auto numbers = std::make_shared<std::vector<double>>();
                  // Entries that are not numbers are dropped and later ones move up: 1, "a", 2
                  // gives 1, 2. An empty array still counts as a set list.
                  for (const Value& e : v.array())
                    if (e.isNumber()) numbers->push_back(e.doubleValue());
                  f.setAllOrgPointNumbers(numbers);
                })
            .rawProperty("allSmoothPoints", "@\"NSArray\"", pointListGetter(&F::allSmoothPoints),
                         pointListSetter(&F::setAllSmoothPoints)));
  }();
  return cls;
}

const std::shared_ptr<std::vector<double>>& QVUFaceFeature::allOrgPointNumbers() {
  if (!allOrgPointNumbers_) {
    auto numbers = std::make_shared<std::vector<double>>();
    // Without landmarks an empty list is stored and kept, so set them before the first read.
    if (allOrgPoints_)
      for (const CGPoint& p : *allOrgPoints_) {
        // Point i lands at 2i and 2i + 1: (0.25, 0.5), (0.75, 0.1) gives 0.25, 0.5, 0.75, 0.1.
        numbers->push_back(p.x);
        numbers->push_back(p.y);
      }
    allOrgPointNumbers_ = numbers;
  }
  return allOrgPointNumbers_;
}
