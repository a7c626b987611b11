// The face-point model: the property walk, the dictionary form, copies,
// archives, the four geometric operations and flattening, on small sets
// whose results are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "app/face/QVUFaceFeature.h"
#include "app/face/QVUFaceOrgans.h"

namespace {

// A set with one property of every kind the walk tells apart.
class PSSample : public QVUPointsSet {
 public:
  using QVUPointsSet::QVUPointsSet;
  static Class objcClass();
  // The list goes through a getter and a setter, the form that pointListGetter and pointListSetter
  // are given in the property table.
  const QVUPointListRef& list() const { return list_; }
  void setList(QVUPointListRef l) { list_ = std::move(l); }

  CGPoint at;
  CGRect box;
  CGSize extent;
  int64_t count = 0;
  double ratio = 0;
  std::shared_ptr<QVUEye> eye;
  std::shared_ptr<QVFaceState> state;
  Value numbers;   // an array of numbers
  Value anything;  // a plain object reference

 private:
  QVUPointListRef list_;
};

// Builds the property table the walk reads. The order of the entries is the order of the visits,
// so moving one changes the expected lists in the walk and flattening tests. A raw property states
// its type text by hand, and that text decides how the walk classes it.
Class PSSample::objcClass() {
  using S = PSSample;
  // The local static declares the class on the first call and returns the same Class afterwards.
  // The superclass is fetched inside the initialiser, so it is declared before its subclass.
  static Class cls = declareClass(
      ClassBuilder<S>("PSSample", QVUPointsSet::objcClass())
          .property("at", &S::at, [](S& s, CGPoint v) { s.at = v; })
          .property("box", &S::box, [](S& s, CGRect v) { s.box = v; })
          .property("extent", &S::extent, [](S& s, CGSize v) { s.extent = v; })
          .property("count", &S::count, [](S& s, int64_t v) { s.count = v; })
          .property("ratio", &S::ratio, [](S& s, double v) { s.ratio = v; })
          .property("eye", &S::eye, [](S& s, std::shared_ptr<QVUEye> v) { s.eye = std::move(v); })
          .property("state", &S::state, [](S& s, std::shared_ptr<QVFaceState> v) { s.state = std::move(v); })
          .rawProperty("list", "@\"NSArray\"", pointListGetter(&S::list), pointListSetter(&S::setList))
          .rawProperty(
              "numbers", "@\"NSArray\"", [](S& s) { return s.numbers; }, [](S& s, const Value& v) { s.numbers = v; })
          .rawProperty(
              "anything", "@", [](S& s) { return s.anything; }, [](S& s, const Value& v) { s.anything = v; }));
  return cls;
}

class PSChild : public PSSample {
 public:
  using PSSample::PSSample;
  // Declares just the added "tip"; the walk reaches the inherited properties through the
  // superclass given here.
  static Class objcClass() {
    static Class cls = declareClass(ClassBuilder<PSChild>("PSChild", PSSample::objcClass())
                                        .property("tip", &PSChild::tip, [](PSChild& s, CGPoint v) { s.tip = v; }));
    return cls;
  }
  CGPoint tip;
};

// An attribute text with "<" and no ">" ends the walk there.
class PSBroken : public PSSample {
 public:
  static Class objcClass() {
    // The malformed entry sits between two good ones, so the walk test can tell stopping at it
    // from skipping over it.
    static Class cls = declareClass(
        ClassBuilder<PSBroken>("PSBroken", PSSample::objcClass())
            .property("first", &PSBroken::first, [](PSBroken& s, CGPoint v) { s.first = v; })
            .rawProperty("broken", "@\"NSArray<Open\"", [](PSBroken&) { return Value(); })
            .property("after", &PSBroken::after, [](PSBroken& s, CGPoint v) { s.after = v; }));
    return cls;
  }
  CGPoint first, after;
};

// Filling this array calls each objcClass(), which declares the three classes during static
// initialisation, before a test runs.
const Class kClasses[] = {PSSample::objcClass(), PSChild::objcClass(), PSBroken::objcClass()};

QVUPointListRef list(QVUPointList points) { return std::make_shared<QVUPointList>(std::move(points)); }

// Fills every property, so that a test can tell what an operation leaves out from what was merely
// unset.
std::shared_ptr<PSSample> sample() {
  auto s = std::make_shared<PSSample>(CGSizeMake(200, 100));
  s->at = {200, 50};
  s->box = CGRectMake(0, 0, 100, 20);
  s->extent = {7, 8};
  s->count = 3;
  s->ratio = 0.5;
  // The nested eye has its own 100 × 100 image, different from the outer 200 × 100. An operation
  // that used the outer size for the eye's points would give wrong numbers.
  s->eye = QVUEye::initWithImageSize(CGSizeMake(100, 100));
  s->eye->setPupil({100, 50});
  s->eye->setTPoints(list({{10, 20}}));
  s->state = std::make_shared<QVFaceState>();
  s->setList(list({{1, 2}, {3, 4}}));
  s->numbers = Value::Array{1, 2};
  s->anything = Value(std::make_shared<QVFaceState>());
  return s;
}

// A face record with fractions such as 0.875 and 0.125 that binary floating point holds exactly,
// so a trip through float or text can be compared with ==.
std::shared_ptr<QVUFaceFeature> record() {
  auto f = QVUFaceFeature::initWithImageSize(CGSizeMake(750, 1000));
  f->setFaceId(7);
  f->setConfidence(0.875f);
  f->setFaceRect(CGRectMake(1, 2, 3, 4));
  auto state = std::make_shared<QVFaceState>();
  state->setHeadYaw(-0.25);
  f->setFaceState(state);
  auto points = list({{0.25, 0.5}, {0.75, 0.125}});
  // Both properties get the same list object, which is why the flattened record has each landmark
  // twice.
  f->setAllOrgPoints(points);
  f->setAllSmoothPoints(points);
  return f;
}

// With the default tolerance of 0, EXPECT_NEAR asks for exact equality.
void expectPoint(CGPoint got, CGPoint want, double tolerance = 0) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
}

TEST(PointsSet, TheWalkVisitsOwnClassFirstWithClassNamesOrTypeTexts) {
  std::vector<std::string> seen;
  PSChild child;
  child.iterateProperty([&](objc_property_t p, const std::optional<std::string>& cls,
                            const std::optional<std::string>& type) {
    // Exactly one of the two texts must be set: a class name for an object property, a type text
    // for a structure or number.
    EXPECT_NE(cls.has_value(), type.has_value()) << property_getName(p);
    seen.push_back(property_getName(p) + "=" + (cls ? "class:" + *cls : *type));
  });
  // "tip" comes before the inherited entries. A property typed plain "@" counts as an object with
  // an empty class name, hence "class:" with nothing after it.
  EXPECT_EQ(seen, (std::vector<std::string>{"tip={CGPoint=dd}", "at={CGPoint=dd}",
                                            "box={CGRect={CGPoint=dd}{CGSize=dd}}", "extent={CGSize=dd}", "count=q",
                                            "ratio=d", "eye=class:QVUEye", "state=class:QVFaceState",
                                            "list=class:NSArray", "numbers=class:NSArray", "anything=class:"}));

  seen.clear();
  PSBroken broken;
  broken.iterateProperty([&](objc_property_t p, auto&, auto&) { seen.push_back(property_getName(p)); });
  EXPECT_EQ(seen, std::vector<std::string>{"first"});  // neither "after" nor the superclass

  // A bare set has nothing to visit; imageSize is never visited.
  QVUPointsSet bare(CGSizeMake(4, 6));
  int visits = 0;
  bare.iterateProperty([&](auto, auto&, auto&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_TRUE(bare.points().empty());
  // imageSize is written although the walk does not visit it, so the dictionary form adds it
  // separately.
  EXPECT_EQ(bare.getPropertyDictionary(), (NSDictionary{{"imageSize", "{4, 6}"}}));
  bare.scale(0.5f);
  // The geometric operations change the image size even when there are no points: 4 × 6 scaled by
  // 0.5 is 2 × 3.
  EXPECT_EQ(bare.imageSize(), CGSizeMake(2, 3));
  bare.translateToSize(CGSizeMake(9, 9));
  EXPECT_EQ(bare.imageSize(), CGSizeMake(9, 9));
}

TEST(PointsSet, DictionaryFormWritesTextsNumbersAndNestedSets) {
  auto s = sample();
  s->setList(list({}));
  NSDictionary d = s->getPropertyDictionary();
  // The whole dictionary is compared, so an extra key fails as well as a missing one. The eye's
  // zero points are written, while its unset lists have no key at all.
  EXPECT_EQ(d, (NSDictionary{
                   {"imageSize", "{200, 100}"},
                   {"at", "{200, 50}"},
                   {"box", "{{0, 0}, {100, 20}}"},
                   {"extent", "{7, 8}"},
                   {"count", 3},
                   {"ratio", 0.5},
                   {"eye", NSDictionary{{"imageSize", "{100, 100}"},
                                        {"left", "{0, 0}"},
                                        {"right", "{0, 0}"},
                                        {"top", "{0, 0}"},
                                        {"bottom", "{0, 0}"},
                                        {"pupil", "{100, 50}"},
                                        {"TPoints", Value::Array{"{10, 20}"}}}},
                   {"list", Value::Array{}},  // empty lists are written; lists of numbers and objects are not
               }));

  // A face record: its state and its numbers stay out.
  NSDictionary f = record()->getPropertyDictionary();
  EXPECT_EQ(f.count("faceState"), 0u);
  EXPECT_EQ(f.count("allOrgPointNumbers"), 0u);
  EXPECT_EQ(f.count("leftEye"), 0u);  // nil
  EXPECT_EQ(f["faceId"], Value(7));
  // The float is compared as a double; 0.875 is the same number in both.
  EXPECT_EQ(f["confidence"], Value(0.875));
  EXPECT_EQ(f["faceRect"], Value("{{1, 2}, {3, 4}}"));
  EXPECT_EQ(f["allOrgPoints"], (Value::Array{"{0.25, 0.5}", "{0.75, 0.125}"}));
  EXPECT_EQ(f["allSmoothPoints"], f["allOrgPoints"]);
}

TEST(PointsSet, DictionaryFormReadsBack) {
  auto original = record();
  original->setLeftEye(QVUEye::initWithImageSize(CGSizeMake(10, 10)));
  // A third has no finite binary or decimal form, so a text cut to a few digits would come back as
  // a different double.
  original->leftEye()->setPupil({1.0 / 3, 2});
  // The class is named by the template argument and the size comes from the dictionary's
  // "imageSize".
  auto back = QVUPointsSet::instanceFromPropertyDictionary<QVUFaceFeature>(original->getPropertyDictionary());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->className(), "QVUFaceFeature");
  EXPECT_EQ(back->imageSize(), CGSizeMake(750, 1000));
  EXPECT_EQ(back->faceId(), 7);
  EXPECT_EQ(back->confidence(), 0.875f);
  EXPECT_EQ(back->faceRect(), CGRectMake(1, 2, 3, 4));
  // The lists are compared by content through the pointers, because the import builds new ones.
  EXPECT_EQ(*back->allOrgPoints(), *original->allOrgPoints());
  EXPECT_EQ(*back->allSmoothPoints(), *original->allSmoothPoints());
  ASSERT_TRUE(back->leftEye());
  EXPECT_EQ(back->leftEye()->pupil(), CGPointMake(1.0 / 3, 2));  // the texts keep every digit
  // The state was not written to the dictionary, so it cannot come back; the right eye was not set
  // in the first place.
  EXPECT_FALSE(back->faceState());
  EXPECT_FALSE(back->rightEye());
}

TEST(PointsSet, DictionaryImportChecksTheSizeAndSkipsWhatDoesNotFit) {
  const Class face = QVUFaceFeature::objcClass();
  const struct {
    Value size;
    bool made;
  } sizes[] = {{Value(), false}, {" \n", false}, {"{0, 0}", false}, {" {0, 5}\n", true}, {5, false}};
  // A missing size, blank text, a number and 0 × 0 are each refused. A size with a single side of
  // 0 passes, and so does white space around the text.
  for (const auto& c : sizes) {
    NSDictionary d;
    // A null Value stands for the key being absent.
    if (!c.size.isNull()) d["imageSize"] = c.size;
    EXPECT_EQ(bool(QVUPointsSet::instanceFromPropertyDictionary(face, d)), c.made) << c.size.description();
  }
  // The size is good here, but the class is no points set, so null comes back.
  EXPECT_FALSE(QVUPointsSet::instanceFromPropertyDictionary(NSObject_class(), {{"imageSize", "{1, 1}"}}));

  // "allFeaturePoints" stands in for "allOrgPoints"; the real key wins.
  auto older = QVUPointsSet::instanceFromPropertyDictionary<QVUFaceFeature>(
      {{"imageSize", "{1, 1}"}, {"allFeaturePoints", Value::Array{"{1, 2}"}}});
  EXPECT_EQ(*older->allOrgPoints(), (QVUPointList{{1, 2}}));
  auto both = QVUPointsSet::instanceFromPropertyDictionary<QVUFaceFeature>(
      {{"imageSize", "{1, 1}"}, {"allFeaturePoints", Value::Array{"{1, 2}"}}, {"allOrgPoints", Value::Array{"{3, 4}"}}});
  EXPECT_EQ(*both->allOrgPoints(), (QVUPointList{{3, 4}}));

  auto s = QVUPointsSet::instanceFromPropertyDictionary<PSSample>({
      {"imageSize", "{10, 10}"},
      {"at", 5},                                 // a number for a point: skipped
      {"box", "{{1, 2}, {3, 4}}"},
      {"extent", "{5, 6}"},
      {"count", "12"},                           // a text for a number: skipped
      {"ratio", 0.25},
      {"eye", "{1, 1}"},                         // not a dictionary: skipped
      {"state", NSDictionary{{"imageSize", "{1, 1}"}}},  // no points set: skipped
      {"list", Value::Array{"{1, 2}", "", "junk", 7}},   // unreadable elements are (0, 0)
      {"numbers", "{1, 2}"},                     // not an array: skipped
  });
  // Entries of the wrong kind are passed over one by one; they do not make the whole import fail.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->at, CGPointMake(0, 0));
  EXPECT_EQ(s->box, CGRectMake(1, 2, 3, 4));
  EXPECT_EQ(s->extent, CGSizeMake(5, 6));
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->ratio, 0.25);
  EXPECT_FALSE(s->eye);
  EXPECT_FALSE(s->state);
  // Unreadable elements keep their places, so four entries in give four points out and later
  // indexes do not shift.
  EXPECT_EQ(*s->list(), (QVUPointList{{1, 2}, {0, 0}, {0, 0}, {0, 0}}));
  EXPECT_TRUE(s->numbers.isNull());

  // The nested dictionary is read in the same way as the outer one and has its own imageSize, 2 ×
  // 2 here against 10 × 10 outside.
  auto nested = QVUPointsSet::instanceFromPropertyDictionary<PSSample>(
      {{"imageSize", "{10, 10}"}, {"eye", NSDictionary{{"imageSize", "{2, 2}"}, {"pupil", "{1, 1}"}}}, {"list", Value::Array{}}});
  ASSERT_TRUE(nested->eye);
  EXPECT_EQ(nested->eye->imageSize(), CGSizeMake(2, 2));
  EXPECT_EQ(nested->eye->pupil(), CGPointMake(1, 1));
  ASSERT_TRUE(nested->list());
  EXPECT_TRUE(nested->list()->empty());  // an empty list is assigned too
}

TEST(PointsSet, CopiesStructuresNumbersNestedSetsAndPointListsOnly) {
  auto s = sample();
  // copy() returns a more general pointer; the cast succeeds because the copy has the original's
  // runtime class.
  auto c = std::dynamic_pointer_cast<PSSample>(s->copy());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->imageSize(), s->imageSize());
  EXPECT_EQ(c->at, s->at);
  EXPECT_EQ(c->box, s->box);
  EXPECT_EQ(c->extent, s->extent);
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(c->ratio, 0.5);
  ASSERT_TRUE(c->eye);
  EXPECT_NE(c->eye, s->eye);  // deep
  EXPECT_EQ(c->eye->pupil(), s->eye->pupil());
  EXPECT_EQ(*c->eye->TPoints(), *s->eye->TPoints());
  EXPECT_EQ(*c->list(), *s->list());
  // Equal content in a different list object, so replacing or editing one set's list leaves the
  // other's alone.
  EXPECT_NE(c->list(), s->list());
  EXPECT_FALSE(c->state);
  EXPECT_TRUE(c->numbers.isNull());
  EXPECT_TRUE(c->anything.isNull());

  s->setList(list({}));
  // This differs from the dictionary import, which assigns an empty list. Callers have to allow
  // for a null list on a copy.
  EXPECT_FALSE(std::dynamic_pointer_cast<PSSample>(s->copy())->list());  // an empty list stays nil

  // A face record: the state stays behind, the numbers are rebuilt on the copy's first read.
  auto f = record();
  // This read makes the original build and keep its numbers, so that there is something the copy
  // could wrongly take along.
  f->allOrgPointNumbers();
  auto g = std::dynamic_pointer_cast<QVUFaceFeature>(f->copy());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->faceId(), 7);
  EXPECT_EQ(g->confidence(), 0.875f);
  EXPECT_EQ(g->faceRect(), f->faceRect());
  EXPECT_EQ(g->imageSize(), f->imageSize());
  EXPECT_EQ(*g->allOrgPoints(), *f->allOrgPoints());
  EXPECT_EQ(*g->allSmoothPoints(), *f->allSmoothPoints());
  EXPECT_FALSE(g->faceState());
  g->setAllOrgPoints(list({{9, 9}}));
  // Had the copy carried the kept numbers, this read would give the old four values in place of 9,
  // 9.
  EXPECT_EQ(*g->allOrgPointNumbers(), (std::vector<double>{9, 9}));
}

TEST(PointsSet, ArchivesThroughTheKeyedArchiver) {
  auto f = record();
  // The mouth has an image size of its own, 5 × 5, and must come back with that and not the
  // record's 750 × 1000.
  f->setMouth(QVUMouth::initWithImageSize(CGSizeMake(5, 5)));
  f->mouth()->setUpperLipTip({0.1, 0.2});
  f->mouth()->setLowerLipBPoints(list({{1, 1}, {2, 2}}));
  NSData data = NSKeyedArchiver::archivedDataWithRootObject(*f);
  auto back = std::dynamic_pointer_cast<QVUFaceFeature>(NSKeyedUnarchiver::unarchiveObjectWithData(data));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->imageSize(), CGSizeMake(750, 1000));
  EXPECT_EQ(back->faceId(), 7);
  EXPECT_EQ(back->confidence(), 0.875f);
  EXPECT_EQ(back->faceRect(), CGRectMake(1, 2, 3, 4));
  EXPECT_EQ(*back->allOrgPoints(), *f->allOrgPoints());
  EXPECT_EQ(*back->allSmoothPoints(), *f->allSmoothPoints());
  // Two points flatten to four numbers, x before y for each point.
  EXPECT_EQ(*back->allOrgPointNumbers(), (std::vector<double>{0.25, 0.5, 0.75, 0.125}));
  ASSERT_TRUE(back->mouth());
  EXPECT_EQ(back->mouth()->imageSize(), CGSizeMake(5, 5));
  EXPECT_EQ(back->mouth()->upperLipTip(), CGPointMake(0.1, 0.2));
  EXPECT_EQ(*back->mouth()->lowerLipBPoints(), (QVUPointList{{1, 1}, {2, 2}}));
  // A list that was not set comes back null, not empty.
  EXPECT_FALSE(back->mouth()->upperLipTPoints());
  ASSERT_TRUE(back->faceState());  // the state goes with its record
  EXPECT_EQ(back->faceState()->headYaw(), -0.25);
  EXPECT_FALSE(back->nose());
}

// Each head-pose and attribute number goes out and comes back under its own
// name, and each organ's named points go through the dictionary form to
// their own fields.
TEST(PointsSet, EveryFaceStateNumberAndOrganPointKeepsItsName) {
  // Every number is different, so two names swapped on either side of the archive would show in
  // the comparison.
  QVFaceState state;
  state.setHeadPitch(0.1), state.setHeadYaw(0.2), state.setHeadRoll(0.3), state.setToScreenDistance(40);
  state.setFemaleRate(0.6), state.setMaleRate(0.4), state.setAge(31);
  auto back = std::dynamic_pointer_cast<QVFaceState>(
      NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(state)));
  ASSERT_TRUE(back);
  // Gathered in the order the setters were called above, which is the order of the expected
  // values.
  const double got[] = {back->headPitch(), back->headYaw(),    back->headRoll(), back->toScreenDistance(),
                        back->femaleRate(), back->maleRate(), back->age()};
  EXPECT_EQ(std::vector<double>(std::begin(got), std::end(got)), (std::vector<double>{0.1, 0.2, 0.3, 40, 0.6, 0.4, 31}));

  const CGSize size = CGSizeMake(10, 10);
  // Takes any points set out to a dictionary and back. The class is read from the object at run
  // time, so the one lambda serves contour, nose and brow, and each caller casts the result.
  auto again = [&](const std::shared_ptr<QVUPointsSet>& set) {
    return QVUPointsSet::instanceFromPropertyDictionary(object_getClass(set.get()), set->getPropertyDictionary());
  };
  auto contour = QVUFaceContour::initWithImageSize(size);
  contour->setLeft({1, 1}), contour->setRight({2, 2}), contour->setChin({3, 3});
  auto c = std::dynamic_pointer_cast<QVUFaceContour>(again(contour));
  ASSERT_TRUE(c);
  EXPECT_EQ((QVUPointList{c->left(), c->right(), c->chin()}), (QVUPointList{{1, 1}, {2, 2}, {3, 3}}));
  auto nose = QVUNose::initWithImageSize(size);
  nose->setLeft({1, 1}), nose->setRight({2, 2}), nose->setTop({3, 3}), nose->setBottom({4, 4}), nose->setTip({5, 5});
  auto n = std::dynamic_pointer_cast<QVUNose>(again(nose));
  ASSERT_TRUE(n);
  EXPECT_EQ((QVUPointList{n->left(), n->right(), n->top(), n->bottom(), n->tip()}),
            (QVUPointList{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
  auto brow = QVUEyeBrow::initWithImageSize(size);
  brow->setHPoints(list({{1, 1}})), brow->setTPoints(list({{2, 2}})), brow->setBPoints(list({{3, 3}}));
  auto b = std::dynamic_pointer_cast<QVUEyeBrow>(again(brow));
  ASSERT_TRUE(b);
  // Checked before at(0) is used, so a lost list ends the test here instead of dereferencing null.
  ASSERT_TRUE(b->HPoints() && b->TPoints() && b->BPoints());
  EXPECT_EQ((QVUPointList{b->HPoints()->at(0), b->TPoints()->at(0), b->BPoints()->at(0)}),
            (QVUPointList{{1, 1}, {2, 2}, {3, 3}}));
}

TEST(PointsSet, GeometryRewritesPointsRectanglesAndListsAndHandsNestedSetsOn) {
  // scale() takes a float, and 0.1f widened to double is about 0.1000000015. The expected values
  // use that same number, which lets them match with a tolerance of 0.
  const double tenth = static_cast<double>(0.1f);
  // The same for the resize factor, which is rounded to 32 bits: (200 / 3) / 200 becomes 1/3 as a
  // float.
  const double third = static_cast<double>(1.0f / 3);
  const struct {
    const char* name;
    std::function<void(QVUPointsSet&)> op;
    CGSize size;
    CGPoint at;
    CGRect box;
    CGPoint first;        // of the list
    CGSize eyeSize;
    CGPoint pupil;        // the nested set, in its own image
    double tolerance;
  } cases[] = {
      {"scale", [](QVUPointsSet& s) { s.scale(0.1f); }, {200 * tenth, 100 * tenth}, {200 * tenth, 50 * tenth},
       {{0, 0}, {100 * tenth, 20 * tenth}}, {tenth, 2 * tenth}, {100 * tenth, 100 * tenth}, {100 * tenth, 50 * tenth}, 0},
      {"move", [](QVUPointsSet& s) { s.move({-1, 2}); }, {200, 100}, {199, 52}, {{-1, 2}, {100, 20}}, {0, 4},
       {100, 100}, {99, 52}, 0},
      // (200, 50) in 200 × 100 turns a quarter about the centre to (100, 100);
      // the box (0, 0, 100, 20) becomes the box of its turned corners.
      {"rotate", [](QVUPointsSet& s) { s.rotate(static_cast<float>(M_PI / 2)); }, {200, 100}, {100, 100},
       {{160, 0}, {40, 50}}, {(0.5 - (2 / 100.0 - 0.5)) * 200, (1 / 200.0 - 0.5 + 0.5) * 100}, {100, 100}, {50, 100},
       1e-5},
      {"translateToSize", [](QVUPointsSet& s) { s.translateToSize({200.0 / 3, 100.0 / 3}); }, {200.0 / 3, 100.0 / 3},
       {200 * third, 50 * third}, {{0, 0}, {100 * third, 20 * third}}, {third, 2 * third}, {200.0 / 3, 100.0 / 3},
       {100 * static_cast<double>(static_cast<float>(2.0 / 3)), 50 * third}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The operations rewrite the set in place, so each case starts from a fresh sample.
    auto s = sample();
    c.op(*s);
    EXPECT_EQ(s->imageSize(), c.size);
    expectPoint(s->at, c.at, c.tolerance);
    // For the quarter turn, corner (0, 0) goes to (200, 0) and (100, 20) goes to (160, 50). The
    // bounds are therefore x from 160 to 200 and y from 0 to 50.
    EXPECT_NEAR(s->box.origin.x, c.box.origin.x, c.tolerance);
    EXPECT_NEAR(s->box.origin.y, c.box.origin.y, c.tolerance);
    EXPECT_NEAR(s->box.size.width, c.box.size.width, c.tolerance);
    EXPECT_NEAR(s->box.size.height, c.box.size.height, c.tolerance);
    // Coordinates are turned as fractions of the sides about the centre. (1, 2) is (-0.495,
    // -0.48), turns to (0.48, -0.495), and lands at (196, 0.5).
    expectPoint((*s->list())[0], c.first, c.tolerance);
    EXPECT_EQ(s->list()->size(), 2u);
    EXPECT_NEAR(s->eye->imageSize().width, c.eyeSize.width, 1e-12);
    // The eye turns about the centre of its own square image: (100, 50) goes to (50, 100), where
    // the outer image sends (200, 50) to (100, 100).
    expectPoint(s->eye->pupil(), c.pupil, c.tolerance);
    // Sizes, numbers and other objects stay as they were.
    EXPECT_EQ(s->extent, CGSizeMake(7, 8));
    EXPECT_EQ(s->count, 3);
    EXPECT_EQ(s->numbers, (Value::Array{1, 2}));
  }

  // The rounding is the 32-bit one: not 1/3 exactly.
  auto s = std::make_shared<PSSample>(CGSizeMake(3, 3));
  s->at = {3, 1.5};
  s->translateToSize({1, 1});
  EXPECT_EQ(s->at.x, 3 * third);
  // Three times the float nearest to 1/3 is about 1.00000003 in double arithmetic.
  EXPECT_NE(s->at.x, 1.0);
  // The centre stays in place under any turn.
  s = std::make_shared<PSSample>(CGSizeMake(200, 100));
  s->at = {100, 50};
  // (100, 50) is (0, 0) measured from the centre, and a turn leaves that where it is.
  s->rotate(0.7f);
  expectPoint(s->at, {100, 50}, 1e-12);
  // An eighth of a turn: a box's bounds take all four turned corners. The
  // 10 × 10 box at the centre of 100 × 100 has corners at 0, (±7.07, 7.07)
  // and the far one at (0, 14.14) from the centre.
  s = std::make_shared<PSSample>(CGSizeMake(100, 100));
  s->box = CGRectMake(50, 50, 10, 10);
  s->rotate(static_cast<float>(M_PI / 4));
  // Half the diagonal of a 10 × 10 square, about 7.07. The turned box spans x from 42.93 to 57.07
  // and y from 50 to 64.14.
  const double half = 5 * std::sqrt(2.0);
  EXPECT_NEAR(s->box.origin.x, 50 - half, 1e-5);
  EXPECT_NEAR(s->box.origin.y, 50, 1e-5);
  EXPECT_NEAR(s->box.size.width, 2 * half, 1e-5);
  EXPECT_NEAR(s->box.size.height, 2 * half, 1e-5);
}

TEST(PointsSet, GeometryLeavesEmptyListsAndSidesOfZeroAlone) {
  auto s = sample();
  s->setList(list({}));
  // The unary plus turns each lambda into a plain function pointer. Without it the four have four
  // different types and cannot share one initialiser list.
  for (auto op : {+[](QVUPointsSet& p) { p.scale(2); }, +[](QVUPointsSet& p) { p.move({1, 1}); },
                  +[](QVUPointsSet& p) { p.rotate(1); }, +[](QVUPointsSet& p) { p.translateToSize({5, 5}); }}) {
    op(*s);
    // An empty list must stay an empty list; turning it into null would change what the dictionary
    // form writes.
    ASSERT_TRUE(s->list());
    EXPECT_TRUE(s->list()->empty());
  }
  // Coordinates of a side of 0 cannot be normalised or re-scaled: they stay finite and unchanged.
  for (const CGSize side : {CGSizeMake(0, 5), CGSizeMake(5, 0)}) {
    SCOPED_TRACE(side.width);
    auto turned = std::make_shared<PSSample>(side);
    turned->at = {3, 4};
    turned->box = CGRectMake(1, 2, 3, 4);
    // One side of 0 is enough to leave both coordinates alone, since a turn mixes x and y and
    // needs both as fractions.
    turned->rotate(1);
    EXPECT_EQ(turned->at, CGPointMake(3, 4));
    EXPECT_EQ(turned->box, CGRectMake(1, 2, 3, 4));
  }
  auto flat = std::make_shared<PSSample>(CGSizeMake(0, 5));
  flat->at = {3, 4};
  flat->translateToSize({10, 10});
  // Resizing treats the axes apart: y goes from 4 to 4 × 10 / 5 = 8, while x has no old width to
  // scale by and stays 3.
  EXPECT_EQ(flat->at, CGPointMake(3, 8));
  // The new size is taken on even though one axis could not be scaled.
  EXPECT_EQ(flat->imageSize(), CGSizeMake(10, 10));
  flat = std::make_shared<PSSample>(CGSizeMake(5, 0));
  flat->at = {3, 4};
  flat->translateToSize({10, 10});
  // The other way round: x becomes 3 × 10 / 5 = 6 and y stays 4.
  EXPECT_EQ(flat->at, CGPointMake(6, 4));
}

TEST(PointsSet, FlatteningFollowsTheWalk) {
  auto s = sample();
  // First "at", then the eye's four unset points, its pupil and its list, then the set's own list.
  // The rectangle, the size and the numbers add nothing.
  EXPECT_EQ(s->points(), (QVUPointList{{200, 50}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}, {1, 2}, {3, 4}}));
  auto child = std::make_shared<PSChild>(CGSizeMake(1, 1));
  child->tip = {9, 9};
  EXPECT_EQ(child->points().front(), CGPointMake(9, 9));  // own class first
  // A record of the front end: its landmarks twice.
  EXPECT_EQ(record()->points(), (QVUPointList{{0.25, 0.5}, {0.75, 0.125}, {0.25, 0.5}, {0.75, 0.125}}));
}

TEST(PointsSet, RecordNumbersKeepTheirFirstReadThroughGeometry) {
  auto f = record();
  // The first read builds the numbers from the points and keeps them.
  const auto before = f->allOrgPointNumbers();
  f->scale(2);
  EXPECT_EQ((*f->allOrgPoints())[0], CGPointMake(0.5, 1));
  // This compares pointers: the same number list comes back although the points have been scaled
  // since.
  EXPECT_EQ(f->allOrgPointNumbers(), before);
  EXPECT_EQ(*f->allOrgPointNumbers(), (std::vector<double>{0.25, 0.5, 0.75, 0.125}));
  // Setting null drops the kept numbers, so the next read builds them from the current points:
  // 0.25 × 2 = 0.5. Code that needs numbers matching changed points has to do this first.
  f->setAllOrgPointNumbers(nullptr);
  EXPECT_EQ(*f->allOrgPointNumbers(), (std::vector<double>{0.5, 1, 1.5, 0.25}));
}

}  // namespace
