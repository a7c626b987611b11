// Failure paths of the controls, the skin kit, the registry, the logging
// set-up and the reflection helpers, each driven from outside: files that
// are missing, broken or of the wrong kind, calls in the wrong state or
// twice, values out of range or no numbers.

#include "app/foundation/HClassManager.h"
#include "app/foundation/NSObject+Reflection.h"
#include "app/foundation/QVPageControl.h"
#include "app/foundation/RQCenterCustomSlider.h"
#include "app/foundation/RQLogUtils.h"
#include "app/foundation/tests/LogFixture.h"
#include "app/foundation/tests/SkinFixture.h"
#include "app/foundation/tests/SliderFixture.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/services/UIFeedbackGenerator.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/testing/UITestDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// ---------------------------------------------------------------- skins

class SkinFailure : public SkinTest {
 protected:
  // Gives the red channel as 0 to 255, or -1 for no colour or one without readable components, so
  // a missing colour differs from black. Rounding is needed because a stored fraction such as
  // 17/255 may not scale back to exactly 17.
  static int grey(const UIColor::Ref& c) {
    CGFloat r, g, b, a;
    return c && c->getRed(&r, &g, &b, &a) ? int(std::lround(r * 255)) : -1;
  }
};

// Property lists hand the kit values of any kind; only texts name colours,
// and only numbers are sizes, texts family names.
TEST_F(SkinFailure, ValuesOfTheWrongKindLeaveTheirRolesEmpty) {
  // Each role gets a value of another kind, among them some that look usable: the number 0xFF0000
  // and an array holding a valid colour text. Neither may be converted or unwrapped into a colour.
  const Value::Dictionary wrong = {
      {"txt1", Value(int64_t(0xFF0000))},
      {"txt2", Value(true)},
      {"txt3", Value(2.5)},
      {"link", Value(Value::Array{"0xFF0000"})},
      {"error", Value(Value::Dictionary{{"red", 255}})},
      {"gold", Value(NSData{0xFF, 0, 0})},
      {"hover", Value(NSDate::dateWithTimeIntervalSince1970(1000))},
      {"stress", Value("")},
      {"rq_line", Value("0xFF0000")},  // the one good value
  };
  const std::string path = makeSkin(builtIn(), "Odd.bundle", wrong);
  auto font = NSPropertyListSerialization::dataWithPropertyList(
      Value::Dictionary{{"familyName", 12},
                        {"largeSize", "eighteen"},
                        {"middleSize", Value::Array{14}},
                        {"smallSize", Value::Dictionary{{"pt", 12}}},
                        {"headerSize", 20}},
      NSPropertyListXMLFormat_v1_0);
  // The font list has to lie in the bundle before the manager is asked for its skin below, so that
  // the skin can find both lists.
  ASSERT_TRUE(font && NSData_writeToFile(*font, path + "/font.plist", true));

  auto skin = ZSkinManager::instance()->skin();
  ASSERT_NE(skin, nullptr);
  // Reads each role by its name through key-value access, so the check covers the same names as
  // the map above without a second list.
  for (const auto& [role, value] : wrong) {
    if (role == "rq_line") continue;
    EXPECT_EQ(NSObject_valueForKey(*skin->color(), role), Value()) << role << " from " << value.description();
  }
  EXPECT_EQ(grey(skin->color()->rq_line()), 255) << "the good entry beside them is read";
  EXPECT_EQ(skin->font()->familyName(), std::nullopt) << "a number is no family name";
  EXPECT_EQ(skin->font()->largeSize(), std::nullopt);
  EXPECT_EQ(skin->font()->middleSize(), std::nullopt);
  EXPECT_EQ(skin->font()->smallSize(), std::nullopt);
  // The one usable size beside the wrong ones is still read, so a bad entry does not spoil its
  // whole list.
  EXPECT_EQ(skin->font()->headerSize(), 20.0);
}

// The walk through the skin places meets files, empty folders and links that
// lead back up; it ends, and a skin that is no folder has empty parts.
TEST_F(SkinFailure, OddItemsInTheSkinPlacesAreWalkedSafely) {
  auto fm = NSFileManager::defaultManager();
  ASSERT_TRUE(fm->createDirectoryAtPath(extended(), true));
  ASSERT_TRUE(fm->createFileAtPath(extended() + "/Flat.bundle", NSData{'x'}));
  ASSERT_TRUE(fm->createDirectoryAtPath(extended() + "/Empty.bundle", true));
  std::error_code ec;
  // Neither link may be entered, as both lead to the folder being walked. "Loop" has no bundle
  // suffix and gives no skin, while "Back.bundle" is taken as a skin by its name alone.
  std::filesystem::create_directory_symlink(extended(), extended() + "/Loop", ec);
  ASSERT_FALSE(ec) << ec.message();
  std::filesystem::create_directory_symlink(extended(), extended() + "/Back.bundle", ec);
  ASSERT_FALSE(ec) << ec.message();

  auto skins = ZSkinLoader::loadSkinsFromPath(extended());
  std::vector<std::string> names;
  for (const auto& s : skins) names.push_back(s->name());
  // Sorted because the order in which a folder lists its items is not part of the check. Had a
  // link been followed, names would appear more than once.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Back", "Empty", "Flat"})) << "links are not followed";
  for (const auto& s : skins) {
    for (size_t i = 0; i < ZColorSkin::RoleCount; ++i)
      EXPECT_EQ(s->color()->color(ZColorSkin::Role(i)), nullptr) << s->name();
    EXPECT_EQ(s->font()->largeSize(), std::nullopt) << s->name();
    EXPECT_EQ(s->image()->imageNamed("nothing"), nullptr) << s->name();
  }

  // A skin place that is a file, or missing: no skins.
  ASSERT_TRUE(fm->createDirectoryAtPath(home_ + "/bundle", true));
  // Puts a plain file where the built-in skin folder is expected; its parent has to be made first.
  ASSERT_TRUE(fm->createFileAtPath(builtIn(), NSData{'x'}));
  EXPECT_TRUE(ZSkinLoader::loadSkinsFromPath(builtIn()).empty());
  EXPECT_TRUE(ZSkinLoader::loadSkinsFromPath(home_ + "/nowhere").empty());
}

TEST_F(SkinFailure, ChoosingSkinsThatAreNotThere) {
  makeSkin(builtIn(), "Light.bundle", {{"txt1", "0x111111"}});
  auto m = ZSkinManager::instance();
  ASSERT_EQ(m->skins().size(), 1u);
  // Taken before the bad indexes are tried, so the count of one more further down also proves that
  // none of them sent a notification.
  const int before = notifications_;
  // With one skin only index 0 is valid, so -1 and 1 lie just outside on either side. The last
  // value does not fit in 32 bits and would turn into 0 if it were cut to them.
  for (NSInteger index : {NSInteger(-1), NSInteger(1), NSInteger(1) << 40}) m->setSkinIndexed(index);
  EXPECT_EQ(m->skin()->name(), "Light") << "an index outside the list is ignored";
  m->setSkinNamed("");
  EXPECT_EQ(m->skin(), nullptr) << "no skin has the empty name";
  EXPECT_EQ(notifications_, before + 1);
  m->setSkinNamed("");
  EXPECT_EQ(notifications_, before + 1) << "nil again: no news";
  // An index chooses a skin again from the state without one, so clearing the choice does not
  // empty the list of skins.
  m->setSkinIndexed(0);
  EXPECT_EQ(m->skin()->name(), "Light");
}

// Key paths into the skin that lead nowhere, a skin value of another kind
// than the property takes, and targets that are gone or were never there.
TEST_F(SkinFailure, BindingsThatFindNothingLeaveTheTargetAsItWas) {
  makeSkin(builtIn(), "Light.bundle", {{"txt1", "0x111111"}});
  makeSkin(builtIn(), "Night.bundle", {{"txt1", "0xEEEEEE"}});
  // The starting colour is one that neither skin defines, so both a wrongly applied skin colour
  // and a cleared colour would show.
  auto label = std::make_shared<UILabel>();
  label->setTextColor(UIColor::blueColor());
  // The paths fail in different places: an unknown role, an unknown first part, empty parts at the
  // start, the end and the middle, and a step into the skin's name, which has no parts.
  for (const char* path : {"color.no_such_role", "nothing.at.all", "", ".", "color.", "color..txt1", "name.txt1"})
    bindTo(label, "textColor", path);
  EXPECT_TRUE(label->textColor()->isEqual(UIColor::blueColor()));
  ZSkinManager::instance()->setSkinNamed("Night");
  // No skin has this name, so the bindings also meet a change that leaves no skin at all.
  ZSkinManager::instance()->setSkinNamed("None");
  EXPECT_TRUE(label->textColor()->isEqual(UIColor::blueColor())) << "after the skin changed too";

  // A text or a part where a colour is wanted is passed over, not stored as no colour.
  ZSkinManager::instance()->setSkinNamed("Light");
  bindTo(label, "textColor", "name");
  EXPECT_TRUE(label->textColor()->isEqual(UIColor::blueColor())) << "the skin's name is no colour";
  bindTo(label, "textColor", "font");
  EXPECT_TRUE(label->textColor()->isEqual(UIColor::blueColor())) << "the font part is no colour";
  // The wanted kind depends on the property: the path that would suit a text colour gives nothing
  // for a text, and the skin's name, refused as a colour above, is taken as a text below.
  bindTo(label, "text", "color.txt1");
  EXPECT_EQ(label->text(), "") << "a colour is no text";
  bindTo(label, "text", "name");
  EXPECT_EQ(label->text(), "Light") << "a text where a text is wanted is set";

  // An unknown property of the target, and no target at all.
  bindTo(label, "noSuchProperty", "color.txt1");
  int runs = 0;
  bindTo(nullptr, "textColor", "color.txt1");
  bindBlock(nullptr, [&](const std::shared_ptr<NSObject>& target, const std::shared_ptr<ZSkin>&) {
    EXPECT_EQ(target, nullptr);
    ++runs;
  });
  EXPECT_EQ(runs, 1) << "the callback still runs once, with no target";
  ZSkinManager::instance()->setSkinNamed("Night");
  EXPECT_EQ(runs, 1) << "a binding without a target is cleared away before the callbacks run";
  EXPECT_EQ(bindInfo(nullptr, "textColor"), std::nullopt);
  // Unbinding without a target, or a path that was not bound, has to pass without effect.
  unBind(nullptr, "textColor", "color.txt1");
  unBind(label, "textColor", "color.never_bound");
  auto lone = std::make_shared<UILabel>();
  // The path is recorded though it finds nothing at present, so what a target is bound to can't be
  // used to tell whether a value was applied.
  bindTo(lone, "textColor", "color.no_such_role");
  EXPECT_EQ(bindInfo(lone, "textColor"), "color.no_such_role") << "bound all the same";
}

// Callbacks that bind, unbind or let their target go while a skin change runs.
TEST_F(SkinFailure, CallbacksThatChangeTheBindingsDuringAChange) {
  makeSkin(builtIn(), "Light.bundle", {{"txt1", "0x111111"}});
  makeSkin(builtIn(), "Night.bundle", {{"txt1", "0xEEEEEE"}});
  auto holder = std::make_shared<UILabel>();
  auto kept = std::make_shared<UILabel>();
  std::shared_ptr<UILabel> doomed = std::make_shared<UILabel>();
  int keptRuns = 0, doomedRuns = 0;
  // A callback runs once as soon as it is bound. So this one has already let go of doomed and
  // bound a callback to kept before the next statement is reached, and it does the same again at
  // each skin change.
  bindBlock(holder, [&](auto&, auto&) {
    doomed.reset();  // the next binder's target goes while the change runs
    bindBlock(kept, [&](auto&, auto&) { ++keptRuns; });
    unBind(kept, "textColor", "color.txt1");
  });
  // The pointer is already null here, so the callback counts only runs that have a target, and
  // that count has to stay at zero.
  bindBlock(doomed, [&](const std::shared_ptr<NSObject>& target, auto&) {
    if (target) ++doomedRuns;
  });
  EXPECT_EQ(doomedRuns, 0) << "already gone when its binding was made";
  // Made after the first run of the holder's callback, whose unbinding therefore found nothing.
  // The binding is removed from inside the change to Night, while the bindings are being worked
  // through.
  bindTo(kept, "textColor", "color.txt1");
  ZSkinManager::instance()->setSkinNamed("Night");
  ZSkinManager::instance()->setSkinNamed("Light");
  EXPECT_EQ(doomedRuns, 0);
  // Only a lower bound is checked: each run of the holder's callback binds one more callback to
  // kept, so the exact count depends on how often and in what order they run.
  EXPECT_GE(keptRuns, 1);
  EXPECT_EQ(bindInfo(kept, "textColor"), std::nullopt) << "unbound from inside the callback";
}

// ---------------------------------------------------------------- class registry

class Plain : public NSObject {};
// Stands in as the protocol of the registry tests. Server derives from it and conforms, while
// Plain is an object that does not, which is what the check on a creator's result needs.
class Served {
 public:
  virtual ~Served() = default;
};
class Server : public NSObject, public Served {};
const HProtocol kServed = HProtocol::of<Served>("Served");

// The registry is reached through static calls and outlives a test, so it is emptied on both
// sides: before, against leftovers, and after, so that these classes don't reach other tests.
class RegistryFailure : public ::testing::Test {
 protected:
  void SetUp() override { HClassManager::resetForTests(); }
  void TearDown() override { HClassManager::resetForTests(); }
};

TEST_F(RegistryFailure, UnregisteredKeysAndProtocolsAnswerNothing) {
  int calls = 0;
  HClassManager::scanClassForKey("nobody", [&](const HClassRef&, const Value*) { ++calls; });
  HClassManager::scanClassNameForKey("nobody", [&](const std::string&, const Value*) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(HClassManager::getClassNameForKey("nobody"), std::nullopt);
  EXPECT_EQ(HClassManager::getClassNameForKey(""), std::nullopt);
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kServed), nullptr);
  HClassManager::removeClassForKey("nobody");  // nothing to remove
  // An empty callback is allowed here because the key has no entries for which it would have to be
  // called.
  HClassManager::scanClassForKey("nobody", nullptr);
  EXPECT_TRUE(HClassManager::sharedKit()->getClassesForKey("nobody").empty());
}

// A second registration keeps the first entry as it was, its information included.
TEST_F(RegistryFailure, RegisteringTwiceKeepsTheFirstEntry) {
  // Four registrations under one key follow: with information, with other information, with none,
  // and through a second record of the same name. The last shows that the name decides, not the
  // identity of the record.
  auto server = HClass::make<Server>("Server");
  HClassManager::registerClass(server, "k", Value(Value::Dictionary{{"v", 1}}));
  HClassManager::registerClass(server, "k", Value(Value::Dictionary{{"v", 2}}));
  HClassManager::registerClass(server, "k");
  HClassManager::registerClass(HClass::make<Server>("Server"), "k");  // another record of the same name
  std::vector<int> seen;
  HClassManager::scanClassNameForKey("k", [&](const std::string& name, const Value* info) {
    EXPECT_EQ(name, "Server");
    // An entry without information would be noted as 0, so the single 1 proves both that one entry
    // is left and that it kept its first dictionary.
    seen.push_back(info ? info->objectForKey("v")->intValue() : 0);
  });
  EXPECT_EQ(seen, (std::vector<int>{1}));

  HClassManager::registerClass(server, kServed);
  // The record has no creator called "made". Had this second registration replaced the first,
  // there would be nothing to call, so the object obtained below comes from the plain maker.
  HClassManager::registerClass(server, kServed, "made");
  EXPECT_EQ(HClassManager::sharedKit()->getClassesForKey(HClassManager::keyForProtocol(kServed)).size(), 1u);
  EXPECT_NE(HClassManager::getObjectOfProtocal(kServed), nullptr) << "the first entry, without a creator";
}

// Makers that give nothing, or something of another kind: nil, never a crash.
TEST_F(RegistryFailure, MakersThatFailGiveNil) {
  // Filled in by hand, not through HClass::make, so that the record has a name but nothing that
  // builds an object.
  auto none = std::make_shared<HClass>();
  none->name = "NoMaker";
  HClassManager::registerClass(none, kServed);
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kServed), nullptr) << "no plain maker";

  // The key is emptied between the cases, so that the entry of the case before can't answer for
  // the next one.
  HClassManager::removeClassForKey(HClassManager::keyForProtocol(kServed));
  // Two creators that fail in different ways: one runs and returns an empty pointer, the other has
  // no function to run.
  auto empty = HClass::make<Server>("Empty", {{"make", [] { return std::shared_ptr<NSObject>(); }}, {"null", nullptr}});
  HClassManager::registerClass(empty, kServed, "make");
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kServed), nullptr) << "a creator that answers nil";
  HClassManager::removeClassForKey(HClassManager::keyForProtocol(kServed));
  HClassManager::registerClass(empty, kServed, "null");
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kServed), nullptr) << "a creator without code";

  HClassManager::removeClassForKey(HClassManager::keyForProtocol(kServed));
  // The record is made for Server, but its creator builds a Plain. Conformance therefore has to be
  // checked on the object that comes back, not concluded from the class that was registered.
  auto plain = HClass::make<Server>("Plain", {{"make", [] { return std::static_pointer_cast<NSObject>(std::make_shared<Plain>()); }}});
  HClassManager::registerClass(plain, kServed, "make");
  EXPECT_EQ(HClassManager::getObjectOfProtocal(kServed), nullptr) << "the creator's object does not conform";

  HClassManager::removeClassForKey(HClassManager::keyForProtocol(kServed));
  // Registers under the protocol's key directly, so that the information can hold a creator of the
  // wrong kind. The number 7 is passed over and the plain maker is used.
  HClassManager::registerClass(HClass::make<Server>("Odd"), HClassManager::keyForProtocol(kServed),
                               Value(Value::Dictionary{{HClassCreatorKey, 7}}));
  EXPECT_NE(HClassManager::getObjectOfProtocal(kServed), nullptr) << "a creator that is no text is no creator";
}

// Callbacks that change the registry while it is being scanned.
TEST_F(RegistryFailure, ScansSurviveChangesMadeByTheirCallbacks) {
  HClassManager::registerClass(HClass::make<Server>("A"), "k");
  HClassManager::registerClass(HClass::make<Server>("B"), "k");
  std::vector<std::string> seen;
  // The callback removes the key and registers C while the scan is under way. B is still visited
  // after its entry has gone, and C is not visited; each of the two runs leaves C as the only
  // entry, which the last check reads.
  HClassManager::scanClassForKey("k", [&](const HClassRef& cls, const Value*) {
    seen.push_back(cls ? cls->name : "nil");
    HClassManager::removeClassForKey("k");
    HClassManager::registerClass(HClass::make<Server>("C"), "k");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"})) << "the entries as they were when the scan began";
  EXPECT_EQ(HClassManager::getClassNameForKey("k"), "C");
}

// ---------------------------------------------------------------- page control

class PageControlFailure : public ::testing::Test {
 protected:
  void SetUp() override { UIKit_resetForTests(); }
  void TearDown() override { UIKit_resetForTests(); }
};

TEST_F(PageControlFailure, PagesAndIndexesOutOfRange) {
  QVPageControl pc(CGRectMake(0, 0, 100, 10));
  int events = 0;
  // Counts the value-changed events; one is expected from the choice made below before there are
  // pages.
  pc.addAction([&](UIControl*) { ++events; }, UIControlEventValueChanged);
  // Without pages every index falls to the one before the first.
  pc.setCurrentPage(3, true);
  EXPECT_EQ(pc.currentPage(), -1);
  EXPECT_TRUE(pc.indicatorViews().empty());
  EXPECT_EQ(events, 1);
  pc.setNumberOfPages(3);
  ASSERT_EQ(pc.indicatorViews().size(), 3u);
  for (const auto& dot : pc.indicatorViews()) EXPECT_EQ(dot->frame().size.width, 2) << "no dot is current";

  // Only the upper end is bounded. With three pages the largest index becomes 2, but the smallest
  // one is stored as it is, so no dot is current.
  struct Case {
    NSInteger page;
    NSInteger current;
  } cases[] = {{std::numeric_limits<NSInteger>::max(), 2},
               {1, 1},
               {std::numeric_limits<NSInteger>::min(), std::numeric_limits<NSInteger>::min()},
               {0, 0}};
  for (const auto& c : cases) {
    pc.setCurrentPage(c.page);
    EXPECT_EQ(pc.currentPage(), c.current) << c.page;
    for (size_t i = 0; i < 3; ++i) {
      // The current dot is 12 wide and the others 2. For the smallest index no position matches,
      // so all three must have the narrow width.
      EXPECT_EQ(pc.indicatorViews()[i]->frame().size.width, NSInteger(i) == c.current ? 12 : 2) << c.page;
      // A huge negative index must not leak into the layout as an infinite or undefined position.
      EXPECT_TRUE(std::isfinite(pc.indicatorViews()[i]->frame().origin.x)) << c.page;
    }
  }

  // Back to no pages: the dots go, and a page can no longer be chosen.
  pc.setNumberOfPages(std::numeric_limits<NSInteger>::min());
  EXPECT_EQ(pc.numberOfPages(), 0);
  EXPECT_TRUE(pc.indicatorViews().empty());
  EXPECT_TRUE(pc.contentView()->subviews().empty());
  // The bound is the last index, which is -1 without pages, so 1 ends there just as 3 did at the
  // start.
  pc.setCurrentPage(1);
  EXPECT_EQ(pc.currentPage(), -1);
}

// ---------------------------------------------------------------- slider

class SliderFailure : public SliderScreenTest {
 protected:
  std::shared_ptr<RQCenterCustomSlider> slider(RQSliderLayout layout, double defaultValue) {
    return showSlider(layout, defaultValue);
  }
  // An infinite or undefined number in any of the four frame values fails here; position and size
  // are not compared with expected ones.
  static bool drawable(const std::shared_ptr<UIView>& v) {
    const CGRect f = v->frame();
    return std::isfinite(f.origin.x) && std::isfinite(f.origin.y) && std::isfinite(f.size.width) &&
           std::isfinite(f.size.height);
  }
  // Lets pending layout and animation finish first, as frames read earlier could be those from
  // before the change. The mark is checked only while it has a superview, because for some
  // defaults it is taken out of the view.
  void expectDrawable(const std::shared_ptr<RQCenterCustomSlider>& s, const std::string& what) {
    driver.runUntilIdle();
    EXPECT_TRUE(drawable(s->mThumbView())) << what;
    EXPECT_TRUE(drawable(s->trackView())) << what;
    if (s->hasInitialValueFlagView() && s->initialValueFlagView()->superview()) {
      EXPECT_TRUE(drawable(s->initialValueFlagView())) << what;
    }
    EXPECT_TRUE(std::isfinite(s->innerValue())) << what;
  }
};

// A default that is no number, or far outside the range: the mark does not
// poison the layout, damping does not catch every touch and no haptic plays.
TEST_F(SliderFailure, DefaultsThatAreNoNumbers) {
  // 1e308 is a finite number, so a test for finiteness alone would let it through; it is here
  // because it lies far outside the range.
  for (double def : {double(NAN), double(INFINITY), -double(INFINITY), 1e308}) {
    const std::string what = std::to_string(def);
    auto s = slider({true, true, false, false}, def);
    s->enableDefaultDamping = true;
    s->setEnableImpactFeedback(true);
    expectDrawable(s, what);
    EXPECT_FALSE(s->initialValueFlagView()->superview()) << what << ": no place for the mark";
    // The same value is set again on a slider that is already on screen, which takes the setter's
    // path and not that of construction.
    s->setDefaultValue(def);
    expectDrawable(s, what + " set again");
    // The track starts at x = 12 and is 351 points wide, so the drag ends at 12 + 0.7 * 351 =
    // 257.7 and should give 0.7. The tolerance of 0.006 is about two points.
    driver.drag({{12, 322}, {12 + 0.7 * 351, 322}});
    expectDrawable(s, what + " dragged");
    EXPECT_NEAR(s->innerValue(), 0.7, 0.006) << what << ": the drag is not damped onto the default";
    EXPECT_TRUE(UIFeedbackGenerator_recorded().empty()) << what;
    // A usable default has to undo the state left by the unusable one, without a new slider being
    // built.
    s->setDefaultValue(30);
    driver.runUntilIdle();
    EXPECT_TRUE(s->initialValueFlagView()->superview()) << what << ": a placeable default brings the mark back";
    s->removeFromSuperview();
  }
}

// A lower end that is no number, or ends crossed the other way round.
TEST_F(SliderFailure, EndsThatAreNoNumbersOrCrossed) {
  auto s = slider({true, true, false, false}, 50);
  // A lower end that is no number turns each calculation with the range into no number as well,
  // unless it is caught. So the slider is then driven in three ways, by the setter, a drag and a
  // tap, and checked after each.
  s->setMinimumValue(NAN);
  s->setValue(30);
  expectDrawable(s, "no lower end");
  driver.drag({{12, 322}, {12 + 0.6 * 351, 322}});
  expectDrawable(s, "no lower end, dragged");
  driver.tap({12 + 0.95 * 351, 322});
  expectDrawable(s, "no lower end, tapped");

  // With the ends crossed, the value is still held between the smaller and the larger of them, so
  // 150 becomes 100 and -5 becomes 0.
  s->setMinimumValue(100);
  s->setMaximumValue(0);
  s->setValue(150);
  EXPECT_EQ(s->value(), 100) << "crossed ends still bound the value";
  s->setValue(-5);
  EXPECT_EQ(s->value(), 0);
  // The inner value runs from the minimum to the maximum even when they are crossed: (0 - 100) /
  // (0 - 100) = 1.
  EXPECT_EQ(s->innerValue(), 1);
  expectDrawable(s, "crossed");
  EXPECT_FALSE(s->initialValueFlagView()->superview()) << "no mark on a range that is not positive";
  // The default is 50 and would lie halfway, but a range that is not positive has no place for it
  // and gives 0.
  EXPECT_EQ(s->normalizedDefault(), 0);
}

// ---------------------------------------------------------------- logging set-up

using LoggingFailure = LogTest;

// A Library that is a file: the folder cannot be made, messages are dropped,
// and once the way is clear the logger writes again.
TEST_F(LoggingFailure, AFolderThatCannotBeMadeDropsMessagesWithoutHarm) {
  auto fm = NSFileManager::defaultManager();
  // The folder has to be replaced by a file before the loggers are set up, so that making the log
  // folder fails from the start.
  fm->removeItemAtPath(home_ + "/Library");
  ASSERT_TRUE(fm->createFileAtPath(home_ + "/Library", NSData{'x'}));
  RQLogUtils::setupLoggers();
  EXPECT_EQ(RQLogUtils::levelMask(), 7u) << "set up all the same";
  EXPECT_EQ(DDLog::allLoggers().size(), 2u);
  RQLogUtils::log(DDLogFlagError, "/src/Foo.m", 1, "m", "lost %d", 1);
  // Messages may still be on their way when log returns. Flushing makes sure that what is checked
  // next is the final result and not one that was read too early.
  DDLog::flush();
  EXPECT_TRUE(RQLogUtils::logFilesPaths().empty());
  EXPECT_EQ(text(home_ + "/Library"), "x") << "what was in the way is left alone";

  fm->removeItemAtPath(home_ + "/Library");
  // No second set-up is made here: the logger that failed before has to try for its folder again
  // by itself.
  RQLogUtils::log(DDLogFlagError, "/src/Foo.m", 2, "m", "kept %d", 2);
  DDLog::flush();
  const std::string written = text(RQLogUtils::logFileLocation());
  EXPECT_NE(written.find("kept 2"), std::string::npos) << written;
  EXPECT_EQ(written.find("lost 1"), std::string::npos);
}

// At 1 MiB the file rolls: no file grows past the limit and no line is lost
// or torn across two files.
TEST_F(LoggingFailure, AFileAtItsSizeLimitRolls) {
  const std::string filler(1000, 'z');
  // The count is chosen to roll once and only once: 1300 lines of 1007 characters of text are
  // 1309100, above the limit of 1048576 and, with their prefixes, still well below twice that.
  constexpr int kLines = 1300;  // about 1.3 MiB of lines
  // The number is padded to six digits, so it can be read back from a fixed place and each message
  // has the same length.
  for (int i = 0; i < kLines; ++i) RQLogUtils::log(DDLogFlagInfo, "/src/Foo.m", i, "m", "%06d %s", i, filler.c_str());
  DDLog::flush();
  const auto paths = RQLogUtils::logFilesPaths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], RQLogUtils::logFileLocation()) << "the current file first";
  std::vector<int> seen;
  // The list starts with the newest file, so it is walked backwards to meet the numbers in the
  // order in which they were logged.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    const std::string t = text(*it);
    EXPECT_LE(t.size(), 1024u * 1024u) << *it;
    size_t start = 0;
    while (start < t.size()) {
      size_t end = t.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "a torn last line in " << *it;
      const std::string line = t.substr(start, end - start);
      // This separator ends the prefix, and the message starts three characters after it.
      const size_t at = line.find("]: ");
      ASSERT_NE(at, std::string::npos) << line.substr(0, 80);
      // A message is six digits, one blank and 1000 filler characters, 1007 in all. A shorter or
      // longer one would mean a cut line or two lines run together.
      EXPECT_EQ(line.size() - at - 3, 7 + filler.size());
      seen.push_back(std::stoi(line.substr(at + 3, 6)));
      start = end + 1;
    }
  }
  ASSERT_EQ(seen.size(), size_t(kLines));
  // Comparing by position, after the count, finds lost, doubled and reordered lines alike.
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(seen[size_t(i)], i);
}

TEST_F(LoggingFailure, MessagesWithoutTextOrPlace) {
  // File, method and format may all be null, and the place may have a line number of -1; the call
  // has to return and the flush has to finish.
  RQLogUtils::log(DDLogFlagError, nullptr, -1, nullptr, nullptr);
  RQLogUtils::log(DDLogFlagError, "", 0, "", "%s", "");
  RQLogUtils::log(0, "/src/Foo.m", 1, "m", "no flag");
  RQLogUtils::log(~0u, "/src/Foo.m", 1, "m", "every flag");
  DDLog::flush();
  const std::string t = text(RQLogUtils::logFileLocation());
  // Both texts above contain this word, so one search shows that neither a message without a flag
  // nor one with all bits set was written.
  EXPECT_EQ(t.find("flag"), std::string::npos) << t;
}

// ---------------------------------------------------------------- reflection

class RNode : public NSObject {
 public:
  static Class objcClass();
  // Starts with a known text, so that a call that should do nothing can be seen to have left it
  // alone.
  std::string label = "n";
  std::shared_ptr<RNode> next;
};
// The function-local static registers the class once, on the first call, and later calls return
// the same record. Reflection reaches the two members only through the names and accessors given
// here.
Class RNode::objcClass() {
  static Class cls =
      ClassBuilder<RNode>("RNode", NSObject_class())
          .property("label", [](RNode& n) { return n.label; }, [](RNode& n, std::string v) { n.label = v; })
          .property("next", [](RNode& n) { return n.next; }, [](RNode& n, std::shared_ptr<RNode> v) { n.next = v; })
          .registerClass();
  return cls;
}
class RBare : public NSObject {
 public:
  static Class objcClass() {
    static Class cls = ClassBuilder<RBare>("RBare", NSObject_class()).registerClass();
    return cls;
  }
};
// Names the parent through its own objcClass, which makes sure that the parent is registered
// before the child.
class RBareChild : public RBare {
 public:
  static Class objcClass() {
    static Class cls = ClassBuilder<RBareChild>("RBareChild", RBare::objcClass()).registerClass();
    return cls;
  }
};
// The calls matter here, not the array: they register the three classes at start-up, so that
// method texts that name a class can find it before a test has asked for it.
const Class kReflected[] = {RNode::objcClass(), RBare::objcClass(), RBareChild::objcClass()};

TEST(ReflectionFailure, ObjectsWithoutProperties) {
  auto bare = std::make_shared<RBareChild>();
  EXPECT_TRUE(NSObject_ppListOfClass(RBareChild::objcClass()).empty());
  EXPECT_TRUE(NSObject_depPPListOfClass(RBareChild::objcClass()).empty());
  EXPECT_TRUE(NSObject_depPPListOfClass(nullptr).empty());
  EXPECT_TRUE(NSObject_ppListOfClass(nullptr).empty());
  EXPECT_TRUE(ppList(*bare).empty());
  // An object without properties gives its class name and not an empty dictionary, and an empty
  // pointer gives the null value.
  EXPECT_EQ(serialization(Value(bare)), Value("RBareChild"));
  EXPECT_EQ(serialization(Value(std::shared_ptr<NSObject>())), Value());
  initWithSerializedData(*bare, Value(Value::Dictionary{{"label", "x"}}));  // nothing to set
  initWithSerializedData(*bare, Value("not a dictionary"));
  EXPECT_TRUE(NSObject_hInstanceMethodNames(RBareChild::objcClass()).empty());
  EXPECT_TRUE(NSObject_hClassMethodNames(nullptr).empty());
  EXPECT_EQ(NSObject_annotations(RBareChild::objcClass(), "anything"), Value());
  EXPECT_EQ(NSObject_annotations(nullptr, "anything"), Value());
}

// Model objects that lead back to themselves serialise without end on the
// platform; here a repeat on the path stops at the class name.
TEST(ReflectionFailure, ObjectsThatLeadBackToThemselves) {
  auto a = std::make_shared<RNode>();
  a->label = "a";
  a->next = a;
  EXPECT_EQ(serialization(Value(a)), Value(Value::Dictionary{{"label", "a"}, {"next", "RNode"}}));

  auto b = std::make_shared<RNode>();
  b->label = "b";
  a->next = b;
  b->next = a;
  // The walk goes from a to b and back to a. That second visit to a finds it on the current path,
  // so b's "next" holds the class name instead of another dictionary.
  EXPECT_EQ(serialization(Value(a)),
            Value(Value::Dictionary{{"label", "a"}, {"next", Value::Dictionary{{"label", "b"}, {"next", "RNode"}}}}));

  // A chain without a way back is written out in full.
  auto shared = std::make_shared<RNode>();
  shared->label = "s";
  auto holder = std::make_shared<RNode>();
  holder->next = shared;
  // The chain runs from twice to holder to shared, and each is met once in spite of the names.
  auto twice = std::make_shared<RNode>();
  twice->next = holder;
  holder->label = "h";
  const Value out = serialization(Value(twice));
  const Value* inner = out.objectForKey("next") ? out.objectForKey("next")->objectForKey("next") : nullptr;
  ASSERT_NE(inner, nullptr) << out.description();
  // The last node has no next, and its dictionary has no such key: an empty property is left out,
  // not written as null.
  EXPECT_EQ(*inner, Value(Value::Dictionary{{"label", "s"}}));
  // The two nodes own each other through shared pointers, so neither would be released while both
  // links stand.
  a->next = nullptr;  // let the pair go
  b->next = nullptr;
}

TEST(ReflectionFailure, MalformedMethodTextsInvokeNothing) {
  auto receiver = std::make_shared<RNode>();
  const Value arg("x");
  // The texts lack a part or have one too many: brackets, class, method, the leading sign or an
  // extra blank. One is well formed but names a class that is not registered.
  for (const char* text : {"", " ", "-", "-[", "-[RNode", "-[RNode ]", "+[NoSuchClass m]", "-[] m]", "-[RNode  label]",
                           "[RNode label]", "-[RNode label"})
    extendInvoke(receiver, text, "", {&arg, nullptr});
  EXPECT_EQ(receiver->label, "n");
  // Here the text is complete and the receiver is missing, which also has to be passed over.
  extendInvoke(nullptr, "-[RNode label]", "", {});

  // Exchanging with a method that is not there changes nothing.
  NSObject_methodSwizzleWithClass(RNode::objcClass(), "label", "noSuchMethod");
  NSObject_methodSwizzleWithClass(RNode::objcClass(), "noSuchMethod", "label");
  NSObject_methodSwizzleWithClass(nullptr, "label", "next");
  // The getter still answers under its own name, so the half-valid exchanges above did not move
  // one side.
  EXPECT_EQ(objc_msgSend(receiver.get(), "label"), Value("n"));

  // A pointer sign decodes what follows it and adds " *", so "^^i" becomes "int", then "int *",
  // then "int * *", and a lone sign gives just " *". A struct encoding comes back unchanged, and
  // an object encoding with a broken class name gives an empty text.
  struct Case {
    const char* encoding;
    const char* name;
  } cases[] = {{"", ""}, {"@x", ""}, {"@\"", ""}, {"^", " *"}, {"^^i", "int * *"}, {"^@?", "@? *"}, {"{CGRect=dd}", "{CGRect=dd}"}};
  for (const auto& c : cases) EXPECT_EQ(NSString_decodeType(c.encoding), c.name) << c.encoding;
}

}  // namespace
