/*
 * Declares the five organ classes by name on top of QVUPointsSet, so that their points can be
 * reached as properties. Each objcClass() builds its description on the first call and returns the
 * same one from then on. The array at namespace scope makes those calls during static
 * initialisation, and QVUFaceFeature::objcClass() makes them again before it declares the face
 * record. Single points are bound straight to their accessors, while point lists pass through the
 * pointListGetter and pointListSetter adapters.
 */
#include "app/face/QVUFaceOrgans.h"

namespace {

// Filling this array is what triggers the declarations, in the order written. An organ class added
// later needs an entry here and one in the loop of QVUFaceFeature::objcClass().
const Class kRegistered[] = {QVUEye::objcClass(), QVUEyeBrow::objcClass(), QVUNose::objcClass(), QVUMouth::objcClass(),
                             QVUFaceContour::objcClass()};

}  // namespace

QVUEye::QVUEye() = default;
// The size goes to the base set, which keeps it for the whole organ; the lists start as their
// type's default.
QVUEye::QVUEye(CGSize imageSize) : QVUPointsSet(imageSize) {}

// The result sits in a function-local static, so it does not matter which source file is
// initialised first: whoever calls first builds it, and C++ makes other threads wait until it is
// ready.
Class QVUEye::objcClass() {
  // The superclass description is an argument of the builder, so QVUPointsSet is declared before
  // the eye is. The strings are the names by which values are found; renaming one breaks the match
  // with data written under the old name.
  static Class cls = declareClass(ClassBuilder<QVUEye>("QVUEye", QVUPointsSet::objcClass())
                                      .property("left", &QVUEye::left, &QVUEye::setLeft)
                                      .property("right", &QVUEye::right, &QVUEye::setRight)
                                      .property("top", &QVUEye::top, &QVUEye::setTop)
                                      .property("bottom", &QVUEye::bottom, &QVUEye::setBottom)
                                      .property("pupil", &QVUEye::pupil, &QVUEye::setPupil)
                                      .rawProperty("TPoints", "@\"NSArray\"", pointListGetter(&QVUEye::TPoints),
                                                   pointListSetter(&QVUEye::setTPoints))
                                      .rawProperty("BPoints", "@\"NSArray\"", pointListGetter(&QVUEye::BPoints),
                                                   pointListSetter(&QVUEye::setBPoints)));
  return cls;
}

QVUEyeBrow::QVUEyeBrow() = default;
QVUEyeBrow::QVUEyeBrow(CGSize imageSize) : QVUPointsSet(imageSize) {}

// Works like the eye's, with two single points and three lists. A field added to the class stays
// out of name-based operations until it gets a line in this chain.
Class QVUEyeBrow::objcClass() {
  // Lists use rawProperty because the type text has to be given by hand and the value converted by
  // an adapter; property() takes just the accessors.
  static Class cls = declareClass(ClassBuilder<QVUEyeBrow>("QVUEyeBrow", QVUPointsSet::objcClass())
                                      .property("left", &QVUEyeBrow::left, &QVUEyeBrow::setLeft)
                                      .property("right", &QVUEyeBrow::right, &QVUEyeBrow::setRight)
                                      .rawProperty("HPoints", "@\"NSArray\"", pointListGetter(&QVUEyeBrow::HPoints),
                                                   pointListSetter(&QVUEyeBrow::setHPoints))
                                      .rawProperty("TPoints", "@\"NSArray\"", pointListGetter(&QVUEyeBrow::TPoints),
                                                   pointListSetter(&QVUEyeBrow::setTPoints))
                                      .rawProperty("BPoints", "@\"NSArray\"", pointListGetter(&QVUEyeBrow::BPoints),
                                                   pointListSetter(&QVUEyeBrow::setBPoints)));
  return cls;
}

QVUNose::QVUNose() = default;
QVUNose::QVUNose(CGSize imageSize) : QVUPointsSet(imageSize) {}

// The longest chain, five points and five lists. The getter and the setter on a line must belong
// to the same field: the compiler accepts a mixed pair, since the lists share one type.
Class QVUNose::objcClass() {
  static Class cls = declareClass(ClassBuilder<QVUNose>("QVUNose", QVUPointsSet::objcClass())
                                      .property("left", &QVUNose::left, &QVUNose::setLeft)
                                      .property("right", &QVUNose::right, &QVUNose::setRight)
                                      .property("top", &QVUNose::top, &QVUNose::setTop)
                                      .property("bottom", &QVUNose::bottom, &QVUNose::setBottom)
                                      .property("tip", &QVUNose::tip, &QVUNose::setTip)
                                      .rawProperty("LPoints", "@\"NSArray\"", pointListGetter(&QVUNose::LPoints),
                                                   pointListSetter(&QVUNose::setLPoints))
                                      .rawProperty("RPoints", "@\"NSArray\"", pointListGetter(&QVUNose::RPoints),
                                                   pointListSetter(&QVUNose::setRPoints))
                                      .rawProperty("TPoints", "@\"NSArray\"", pointListGetter(&QVUNose::TPoints),
                                                   pointListSetter(&QVUNose::setTPoints))
                                      .rawProperty("BPoints", "@\"NSArray\"", pointListGetter(&QVUNose::BPoints),
                                                   pointListSetter(&QVUNose::setBPoints))
                                      .rawProperty("VPoints", "@\"NSArray\"", pointListGetter(&QVUNose::VPoints),
                                                   pointListSetter(&QVUNose::setVPoints)));
  return cls;
}

QVUMouth::QVUMouth() = default;
QVUMouth::QVUMouth(CGSize imageSize) : QVUPointsSet(imageSize) {}

// The four lip lists have similar names that differ in upper or lower and T or B, so check the
// string, the getter and the setter together when changing a line.
Class QVUMouth::objcClass() {
  static Class cls = declareClass(ClassBuilder<QVUMouth>("QVUMouth", QVUPointsSet::objcClass())
                                      .property("left", &QVUMouth::left, &QVUMouth::setLeft)
                                      .property("right", &QVUMouth::right, &QVUMouth::setRight)
                                      .property("upperLipTip", &QVUMouth::upperLipTip, &QVUMouth::setUpperLipTip)
                                      .rawProperty("upperLipTPoints", "@\"NSArray\"", pointListGetter(&QVUMouth::upperLipTPoints),
                                                   pointListSetter(&QVUMouth::setUpperLipTPoints))
                                      .rawProperty("upperLipBPoints", "@\"NSArray\"", pointListGetter(&QVUMouth::upperLipBPoints),
                                                   pointListSetter(&QVUMouth::setUpperLipBPoints))
                                      .rawProperty("lowerLipTPoints", "@\"NSArray\"", pointListGetter(&QVUMouth::lowerLipTPoints),
                                                   pointListSetter(&QVUMouth::setLowerLipTPoints))
                                      .rawProperty("lowerLipBPoints", "@\"NSArray\"", pointListGetter(&QVUMouth::lowerLipBPoints),
                                                   pointListSetter(&QVUMouth::setLowerLipBPoints)));
  return cls;
}

QVUFaceContour::QVUFaceContour() = default;
QVUFaceContour::QVUFaceContour(CGSize imageSize) : QVUPointsSet(imageSize) {}

// The outline has three points and a single list. Its left and right are separate from those of
// the other organs, as each description binds to its own class.
Class QVUFaceContour::objcClass() {
  static Class cls = declareClass(ClassBuilder<QVUFaceContour>("QVUFaceContour", QVUPointsSet::objcClass())
                                      .property("left", &QVUFaceContour::left, &QVUFaceContour::setLeft)
                                      .property("right", &QVUFaceContour::right, &QVUFaceContour::setRight)
                                      .property("chin", &QVUFaceContour::chin, &QVUFaceContour::setChin)
                                      .rawProperty("HPoints", "@\"NSArray\"", pointListGetter(&QVUFaceContour::HPoints),
                                                   pointListSetter(&QVUFaceContour::setHPoints)));
  return cls;
}
