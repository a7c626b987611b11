/*
 * Checks the controls in three ways. Placement tests ask a control for its rects, or lay it out,
 * and compare the result with arithmetic written out beside it. Interaction tests put the control
 * into the fixture's root view and send touches or typed text through the driver or an event
 * injector, then read back the value and the events. Animation tests step the driver's clock and
 * look at the presentation layer or count redraws. The root view and clock are shared by all cases
 * of a test, so loops that add a view to it take the view out again before the next case.
 */
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIControls.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/testing/UITestFixture.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

class ControlsTest : public UITest {};

// Returns a filled square measured in points but drawn at scale 2: a side of 20 gives 40 by 40
// pixels and a size of 20 by 20, which is what the button's layout works with.
std::shared_ptr<UIImage> square(CGFloat side, UIColor::Ref colour) {
  UIGraphicsBeginImageContextWithOptions({side, side}, false, 2);
  colour->setFill();
  UIRectFill(CGRectMake(0, 0, side, side));
  // The image has to be taken before the context ends, because ending it removes the bitmap being
  // read.
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

TEST_F(ControlsTest, ButtonPlacesImageAndTitleWithItsInsets) {
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setFrame(CGRectMake(0, 0, 100, 100));
  b->setImage(square(24, UIColor::redColor()), UIControlStateNormal);
  b->setTitle("拍照", UIControlStateNormal);
  b->titleLabel()->setFont(UIFont::systemFontOfSize(12));
  // The expected positions are built from the measured title size, so they hold for whatever font
  // metrics the platform gives.
  const CGSize t = b->titleLabel()->intrinsicContentSize();
  ASSERT_GT(t.width, 0);
  // Side by side and centred as one block.
  const CGRect content = b->contentRectForBounds(b->bounds());
  CGRect image = b->imageRectForContentRect(content), title = b->titleRectForContentRect(content);
  // Image and title form one block of 24 + t.width. With a title 24 wide the block is 48, so the
  // image starts at (100 - 48) / 2 = 26 and the title at 50.
  EXPECT_DOUBLE_EQ(image.origin.x, (100 - 24 - t.width) / 2);
  EXPECT_DOUBLE_EQ(title.origin.x, image.origin.x + 24);
  EXPECT_DOUBLE_EQ(image.origin.y, 38);
  EXPECT_DOUBLE_EQ(title.origin.y, (100 - t.height) / 2);
  EXPECT_EQ(b->intrinsicContentSize(), CGSizeMake(24 + t.width, std::max(24.0, t.height)));

  // Title below the image, spacing s: the insets of the camera bar's buttons.
  const double s = 30, iw = 24, ih = 24;
  // The negative left inset gives the title back the 24 points the image takes beside it, and the
  // large top inset pushes it below the image.
  b->setTitleEdgeInsets(UIEdgeInsetsMake(ih + t.height + s, -iw, 0, 0));
  // Widens the image's space by the title's width, so that the image is centred as if the title
  // were not beside it.
  b->setImageEdgeInsets(UIEdgeInsetsMake(0, 0, 0, -t.width));
  // The equal side insets of -12 widen the content without moving its centre from 50; the bottom
  // inset shortens it, which lifts the image to make room for the title.
  b->setContentEdgeInsets(UIEdgeInsetsMake(0, -iw / 2, t.height + s / 2, -iw / 2));
  // The frames read next come from a layout pass, so this also checks that layout applies the same
  // insets as the rect methods.
  b->layoutIfNeeded();
  image = b->imageView()->frame();
  title = b->titleLabel()->frame();
  EXPECT_DOUBLE_EQ(image.origin.x + image.size.width / 2, 50) << "image centred";
  EXPECT_DOUBLE_EQ(title.origin.x + title.size.width / 2, 50) << "title centred";
  EXPECT_DOUBLE_EQ(title.size.width, t.width) << "the title keeps its whole width";
  const double ch = 100 - t.height - s / 2;
  EXPECT_DOUBLE_EQ(image.origin.y, (ch - ih) / 2);
  // Centring halves a top inset, so the gap comes out as s / 2 and not s. With t.height = 14, ch
  // is 71 and the image starts at 23.5 and ends at 47.5. The title has 71 - 68 = 3 points left for
  // its 14, so it starts at 68 - 5.5 = 62.5, which is 15 below the image.
  EXPECT_DOUBLE_EQ(title.origin.y, (ih + t.height + s) + (ch - (ih + t.height + s) - t.height) / 2);
  EXPECT_DOUBLE_EQ(title.origin.y - (image.origin.y + ih), s / 2);
  // A left-aligned control puts the block at the content's left edge.
  b->setTitleEdgeInsets(UIEdgeInsetsZero);
  b->setImageEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 0));
  b->setContentEdgeInsets(UIEdgeInsetsMake(0, 5, 0, 0));
  b->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
  // The content's left inset of 5 plus the image's own 10.
  EXPECT_DOUBLE_EQ(b->imageRectForContentRect(b->contentRectForBounds(b->bounds())).origin.x, 15);
  // The image's own inset moves the image alone: the title still starts right after the 24 points
  // reserved for it.
  EXPECT_DOUBLE_EQ(b->titleRectForContentRect(b->contentRectForBounds(b->bounds())).origin.x, 5 + 24);
}

// Constraints on a button's image view or title label win for what they
// decide; whatever they leave open keeps the button's own placement, and a
// size alone stays centred on the rect the button computed (here raised by
// a bottom image inset, so not the button's centre).
TEST_F(ControlsTest, ButtonSubviewConstraintsOverrideItsPlacement) {
  using Button = std::shared_ptr<UIButton>;
  struct Case {
    const char* name;
    std::function<void(const Button&)> constrain;
    // Each takes the rect the button computed without constraints and returns the frame expected
    // with them, so a case states just what its constraints change.
    std::function<CGRect(CGRect placed)> image, title;
  };
  // For a view whose frame the constraints must leave alone.
  auto same = [](CGRect r) { return r; };
  const std::vector<Case> cases = {
      {"no constraints", [](const Button&) {}, same, same},
      {"image size smaller than the picture",
       [](const Button& b) {
         // The size says nothing about position. The bottom inset of 20 leaves 60 points of
         // height, so the placed image is centred on y = 30 and the smaller one runs from 20 to
         // 40; centred on the button it would run from 30 to 50.
         mas_makeConstraints(b->imageView(), [](MASConstraintMaker& make) { make.size().equalTo(CGSizeMake(20, 20)); });
       },
       [](CGRect p) { return CGRectMake(CGRectGetMidX(p) - 10, CGRectGetMidY(p) - 10, 20, 20); }, same},
      {"image width only",
       [](const Button& b) {
         mas_makeConstraints(b->imageView(), [](MASConstraintMaker& make) { make.width().equalTo(30); });
       },
       [](CGRect p) { return CGRectMake(CGRectGetMidX(p) - 15, p.origin.y, 30, p.size.height); }, same},
      {"image edges on the button",
       [](const Button& b) {
         // Four edges decide the whole rect, which is why the expected frame ignores the placed
         // one.
         mas_makeConstraints(b->imageView(), [&](MASConstraintMaker& make) { make.edges().equalTo(b); });
       },
       [](CGRect) { return CGRectMake(0, 0, 100, 80); }, same},
      {"image centred across the button",
       [](const Button& b) {
         mas_makeConstraints(b->imageView(), [&](MASConstraintMaker& make) {
           make.size().equalTo(CGSizeMake(24, 24));
           // Only the horizontal position is tied to the button: x = 100 / 2 - 24 / 2 = 38. The
           // vertical centre stays where the button put it.
           make.centerX().equalTo(b);
         });
       },
       [](CGRect p) { return CGRectMake(38, CGRectGetMidY(p) - 12, 24, 24); }, same},
      {"title full width along the bottom",
       [](const Button& b) {
         // The height is left open, so the title keeps its own and its top is 80 minus that
         // height.
         mas_makeConstraints(b->titleLabel(), [&](MASConstraintMaker& make) { make.left().right().bottom().equalTo(b); });
       },
       same, [](CGRect p) { return CGRectMake(0, 80 - p.size.height, 100, p.size.height); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setFrame(CGRectMake(0, 0, 100, 80));
    b->setImage(square(40, UIColor::redColor()), UIControlStateNormal);
    b->setTitle("拍照", UIControlStateNormal);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    b->setImageEdgeInsets(UIEdgeInsetsMake(0, 0, 20, 0));
    const CGRect content = b->contentRectForBounds(b->bounds());
    // Taken before the constraints are added, as the expected frames are derived from the button's
    // own placement.
    const CGRect image = b->imageRectForContentRect(content), title = b->titleRectForContentRect(content);
    ASSERT_EQ(image.size, CGSizeMake(40, 40));
    ASSERT_GT(title.size.width, 0);
    c.constrain(b);
    // A second pass starts again from the button's placement, so nothing drifts.
    for (int pass = 0; pass < 2; ++pass) {
      // Without this the second pass would find nothing to lay out and prove nothing.
      b->setNeedsLayout();
      b->layoutIfNeeded();
      expectRect(b->imageView()->frame(), c.image(image), "image");
      expectRect(b->titleLabel()->frame(), c.title(title), "title");
    }
  }
}

TEST_F(ControlsTest, ButtonStatesFallBackToNormal) {
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setTitle("普通", UIControlStateNormal);
  b->setTitle("选中", UIControlStateSelected);
  b->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  // No title was set for the highlighted state, so the lookup ends at the normal one.
  EXPECT_EQ(b->titleForState(UIControlStateHighlighted), "普通");
  b->setSelected(true);
  EXPECT_EQ(b->currentTitle(), "选中");
  EXPECT_EQ(b->titleLabel()->text(), "选中");
  // A combined state without an entry of its own falls back to the selected title, not straight to
  // the normal one.
  EXPECT_EQ(b->titleForState(UIControlStateSelected | UIControlStateHighlighted), "选中");
  // The button is still selected here, so this is the fallback for colours: black was set for the
  // normal state alone.
  EXPECT_TRUE(b->currentTitleColor()->isEqual(UIColor::blackColor()));
  auto sys = UIButton::buttonWithType(UIButtonTypeSystem);
  EXPECT_TRUE(sys->currentTitleColor()->isEqual(sys->tintColor())) << "system titles take the tint";
}

// A black picture with a green tint on a white background tells the outcomes apart: an untinted
// image fails the green check, and a missing one shows white and fails the blue and red checks.
TEST_F(ControlsTest, SystemButtonDrawsItsImageAsATemplate) {
  auto b = UIButton::buttonWithType(UIButtonTypeSystem);
  b->setFrame(CGRectMake(0, 100, 40, 40));
  b->setImage(square(20, UIColor::blackColor()), UIControlStateNormal);
  b->setTintColor(UIColor::colorWithRed(0, 1, 0, 1));
  rootView->setBackgroundColor(UIColor::whiteColor());
  rootView->addSubview(b);
  auto shot = driver.snapshotImage(b);
  ASSERT_TRUE(shot);
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  // Rows may be padded, so the row stride is asked for and not worked out from the width.
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
  const uint8_t* mid = px.data() + 40 * bpr + 40 * 4;  // BGRA, the centre at scale 2
  EXPECT_LT(mid[0], 10);
  EXPECT_GT(mid[1], 245);
  EXPECT_LT(mid[2], 10);
}

// Delegate calls and control events go into one log, which makes their order relative to each
// other testable.
struct Recorder : public NSObject, public UITextFieldDelegate {
  std::vector<std::string> log;
  bool acceptDigitsOnly = false;
  bool textFieldShouldChangeCharactersInRange(UITextField*, NSRange r, const std::string& s) override {
    // Logged before the decision, so refused edits appear too. The format is
    // location,length:replacement, and a deletion has nothing after the colon.
    log.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + ":" + s);
    // An empty replacement is a deletion and must pass, or the field could not be emptied. Looking
    // at the first byte is enough for typed text that arrives a character at a time; the bytes of
    // a multi-byte UTF-8 character lie outside '0' to '9'.
    if (acceptDigitsOnly) return s.empty() || (s[0] >= '0' && s[0] <= '9');
    return true;
  }
  bool textFieldShouldReturn(UITextField*) override {
    log.push_back("return");
    return true;
  }
  void began() { log.push_back("began"); }
  void changed() { log.push_back("changed"); }
  void exit() { log.push_back("exit"); }
};

TEST_F(ControlsTest, TextFieldTakesTypedTextWithUTF16Ranges) {
  auto rec = std::make_shared<Recorder>();
  auto f = std::make_shared<UITextField>(CGRectMake(20, 100, 200, 40));
  f->setPlaceholder("请输入宽度");
  f->setBorderStyle(UITextBorderStyleRoundedRect);
  f->setDelegate(rec);
  f->addTarget(rec, &Recorder::began, UIControlEventEditingDidBegin);
  f->addTarget(rec, &Recorder::exit, UIControlEventEditingDidEndOnExit);
  rootView->addSubview(f);

  driver.typeText("x");
  EXPECT_EQ(f->text(), "") << "not editing before a tap";
  // While the field is empty it is found by its placeholder.
  ASSERT_TRUE(driver.tap(driver.findByLabel("请输入宽度")));
  EXPECT_TRUE(f->isFirstResponder());
  EXPECT_TRUE(f->isEditing());
  driver.typeText("6寸😀a");
  EXPECT_EQ(f->text(), "6寸😀a");
  driver.pressDelete();
  driver.pressDelete();
  EXPECT_EQ(f->text(), "6寸");
  // Ranges count UTF-16 units. The emoji is a surrogate pair, so it goes in at 2 and the "a" after
  // it at 4; deleting the "a" covers 4,1 and deleting the emoji covers 2,2, both halves at once.
  EXPECT_EQ(rec->log, (std::vector<std::string>{"began", "0,0:6", "1,0:寸", "2,0:😀", "4,0:a", "4,1:", "2,2:"}));
  rec->log.clear();
  rec->acceptDigitsOnly = true;
  driver.typeText("1x2");
  // The "x" was refused without ending the edit, so the "2" after it still arrives.
  EXPECT_EQ(f->text(), "6寸12");
  driver.pressReturn();
  EXPECT_EQ(rec->log.back(), "exit");
  // The delegate is asked first, and the exit event follows its consent.
  EXPECT_EQ(rec->log[rec->log.size() - 2], "return");
  EXPECT_TRUE(f->resignFirstResponder());
  EXPECT_FALSE(f->isEditing());
  // The units add up to 1 + 1 + 2 = 4, which is the end of the string at byte 1 + 3 + 4 = 8.
  EXPECT_EQ(UTF16_byteOffset("6寸😀", 4), std::string("6寸😀").size());
  // This string has two units, so an offset of 5 lies past its end and gives npos, not the length.
  EXPECT_EQ(UTF16_byteOffset("6寸", 5), std::string::npos);
}

TEST_F(ControlsTest, SegmentedControlAndSlider) {
  auto seg = std::make_shared<UISegmentedControl>(std::vector<std::string>{"高清", "标清"});
  seg->setFrame(CGRectMake(20, 100, 200, 32));
  seg->setSelectedSegmentIndex(0);
  int changes = 0;
  seg->addAction([&](UIControl*) { ++changes; }, UIControlEventValueChanged);
  rootView->addSubview(seg);
  // In the control's own coordinates this is x = 150, inside the second of two segments 100 points
  // wide.
  driver.tap({170, 116});
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  EXPECT_EQ(changes, 1);
  driver.tap({170, 116});
  EXPECT_EQ(changes, 1) << "tapping the selected segment changes nothing";
  // An index past the last segment clears the selection; it is not clamped to the last one.
  seg->setSelectedSegmentIndex(5);
  EXPECT_EQ(seg->selectedSegmentIndex(), UISegmentedControlNoSegment);

  auto slider = std::make_shared<UISlider>(CGRectMake(20, 300, 300, 31));
  slider->setMinimumValue(1);
  slider->setMaximumValue(100);
  slider->setValue(500);
  EXPECT_EQ(slider->value(), 100) << "clamped";
  // Puts the thumb back at the left end, over x = 20 to 48, so that the drag below starts on it at
  // 36.
  slider->setValue(1);
  std::vector<float> values;
  slider->addAction([&](UIControl* c) { values.push_back(static_cast<UISlider*>(c)->value()); },
                    UIControlEventValueChanged);
  rootView->addSubview(slider);
  // The finger ends 80 points past the slider's right edge at 320, so the value has to stop at the
  // maximum.
  driver.drag({{36, 315}, {400, 315}});
  // An empty list counts as sorted, so without this a slider that sent no events would pass the
  // order check.
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(slider->value(), 100);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// Segments share the width equally; a point belongs to the one it falls in
// and none lies outside the bounds.
TEST_F(ControlsTest, SegmentUnderAPointSplitsTheWidthEqually) {
  auto seg = std::make_shared<UISegmentedControl>(std::vector<std::string>{"一寸", "二寸", "护照"});
  seg->setFrame(CGRectMake(20, 100, 300, 32));
  struct Case {
    CGFloat x;
    NSInteger segment;
  };
  // Each segment is 100 wide and owns its left edge but not its right: 99.9 belongs to the first,
  // 100 to the second, and 300, the right bound itself, to none.
  const Case cases[] = {{0, 0},   {60, 0},  {99.9, 0}, {100, 1},  {160, 1},
                        {299, 2}, {300, UISegmentedControlNoSegment}, {-1, UISegmentedControlNoSegment}};
  for (const auto& c : cases) EXPECT_EQ(seg->segmentAtPoint({c.x, 16}), c.segment) << c.x;
  seg->removeAllSegments();
  EXPECT_EQ(seg->segmentAtPoint({10, 16}), UISegmentedControlNoSegment);
}

// A value or bound that is not a number (a ratio of nothing to nothing)
// leaves the slider as it was; a bound past the other one takes it along.
TEST_F(ControlsTest, SliderKeepsItsValueWithinItsBounds) {
  struct Case {
    const char* name;
    std::function<void(UISlider&)> set;
    float value, min, max;
  };
  // Every case starts from 40 within 10…50. Raising the minimum to 60 takes the maximum along to
  // 60, and the value is then clamped up to 60 as well.
  const std::vector<Case> cases = {
      {"value not a number", [](UISlider& s) { s.setValue(NAN); }, 40, 10, 50},
      {"minimum not a number", [](UISlider& s) { s.setMinimumValue(NAN); }, 40, 10, 50},
      {"maximum not a number", [](UISlider& s) { s.setMaximumValue(NAN); }, 40, 10, 50},
      {"minimum above the maximum", [](UISlider& s) { s.setMinimumValue(60); }, 60, 60, 60},
      {"maximum below the minimum", [](UISlider& s) { s.setMaximumValue(5); }, 5, 5, 5},
      {"maximum below the value", [](UISlider& s) { s.setMaximumValue(20); }, 20, 10, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<UISlider>(CGRectMake(0, 0, 300, 31));
    s->setMinimumValue(10);
    s->setMaximumValue(50);
    s->setValue(40);
    c.set(*s);
    // Not-a-number equals nothing, itself included, so these checks would also fail if one had
    // been stored.
    EXPECT_EQ(s->value(), c.value);
    EXPECT_EQ(s->minimumValue(), c.min);
    EXPECT_EQ(s->maximumValue(), c.max);
  }
}

// The track runs 2 points in from each side, 4 high and centred; the
// 28-point thumb travels from the bounds' left edge to their right edge.
TEST_F(ControlsTest, SliderTrackAndThumbRectsFollowTheValue) {
  struct Case {
    const char* name;
    CGRect bounds;
    float min, max, value;
    CGRect track, thumb;
  };
  // The thumb's left edge is the bounds' left edge plus the value's share of the travel, which is
  // the width less 28. A quarter gives 0.25 × (300 - 28) = 68, and 3 within 2…6 is a quarter too.
  // In the shifted bounds, x = 5 + 0.5 × 72 = 41 and y = 7 + (20 - 28) / 2 = 3, so the thumb
  // sticks out above and below. With no range there is no share to compute, and the thumb rests at
  // the left.
  const Case cases[] = {
      {"at the minimum", {{0, 0}, {300, 31}}, 0, 10, 0, {{2, 13.5}, {296, 4}}, {{0, 1.5}, {28, 28}}},
      {"a quarter", {{0, 0}, {300, 31}}, 0, 10, 2.5, {{2, 13.5}, {296, 4}}, {{68, 1.5}, {28, 28}}},
      {"at the maximum", {{0, 0}, {300, 31}}, 0, 10, 10, {{2, 13.5}, {296, 4}}, {{272, 1.5}, {28, 28}}},
      {"from a shifted origin", {{5, 7}, {100, 20}}, 0, 10, 5, {{7, 15}, {96, 4}}, {{41, 3}, {28, 28}}},
      {"from a minimum above zero", {{0, 0}, {300, 31}}, 2, 6, 3, {{2, 13.5}, {296, 4}}, {{68, 1.5}, {28, 28}}},
      {"no range", {{0, 0}, {300, 31}}, 3, 3, 3, {{2, 13.5}, {296, 4}}, {{0, 1.5}, {28, 28}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<UISlider>(CGRectMake(0, 0, 300, 31));
    s->setMaximumValue(c.max);
    s->setMinimumValue(c.min);
    // The value goes last because it is clamped to the bounds in force when it is set.
    s->setValue(c.value);
    const CGRect track = s->trackRectForBounds(c.bounds);
    EXPECT_EQ(track, c.track);
    // The rects follow the bounds passed in, not the slider's frame, which is the same for each
    // case.
    EXPECT_EQ(s->thumbRectForBounds(c.bounds, track, s->value()), c.thumb);
  }
}

// A touch on the track moves the thumb's centre under the finger; one that
// takes the thumb (or lands within 10 points of it) keeps the thumb where
// it was taken, so the value does not jump.
TEST_F(ControlsTest, SliderValueFollowsTheFingerAlongTheTrack) {
  struct Case {
    const char* name;
    float start;
    CGFloat down;                 // view x of the touch
    std::optional<CGFloat> move;  // and where it goes
    float value;
  };
  // The thumb's centre travels from x = 14 to 286, 272 points for a range of 10. A tap at 150
  // gives (150 - 14) / 272 × 10 = 5, and taps beyond either end are clamped. A drag counts from
  // where the thumb was taken: 6 to 142 and 36 to 172 are both 136 points, half the travel, so
  // both give 5. The touch at 36 is 8 points past the thumb's edge at 28 and still takes it.
  const Case cases[] = {
      {"tap at the middle of the travel", 0, 150, {}, 5},
      {"tap before the track", 10, 5, {}, 0},
      {"tap past the end", 0, 299, {}, 10},
      {"thumb taken left of its centre", 0, 6, 142, 5},
      {"taken just beside the thumb", 0, 36, {}, 0},
      {"taken beside the thumb and dragged", 0, 36, 172, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_shared<UISlider>(CGRectMake(20, 300, 300, 31));
    s->setMaximumValue(10);
    s->setValue(c.start);
    rootView->addSubview(s);
    UIEventInjector f;
    // Adds the slider's left edge of 20 to turn the case's x into a window position; y = 315 lies
    // within its height.
    f.begin({{20 + c.down, 315}});
    if (c.move) f.move({{20 + *c.move, 315}});
    f.end();
    driver.runUntilIdle();
    EXPECT_NEAR(s->value(), c.value, 1e-4);
    s->removeFromSuperview();
  }
}

// The bar shows the progress clamped to 0…1; a value that is not a number
// (a ratio of nothing to nothing) leaves the bar as it was, so that an
// animated change never moves from or to a width that cannot be drawn.
TEST_F(ControlsTest, ProgressViewKeepsItsBarWithinTheTrack) {
  struct Case {
    const char* name;
    float set;
    float want;  // progress after 0.4
  };
  const Case cases[] = {
      {"inside", 0.25f, 0.25f},         {"below zero", -1, 0},       {"above one", 2, 1},
      {"infinite", INFINITY, 1},        {"minus infinite", -INFINITY, 0}, {"not a number", NAN, 0.4f},
  };
  // Each value is set both ways, since the result must be the same once an animation is over.
  for (const bool animated : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (animated ? ", animated" : ""));
      auto p = std::make_shared<UIProgressView>();
      p->setFrame(CGRectMake(0, 0, 200, 4));
      rootView->addSubview(p);
      p->setProgress(0.4f);
      p->layoutIfNeeded();
      p->setProgress(c.set, animated);
      // The new progress is reported at once, while an animated bar has yet to get there.
      EXPECT_EQ(p->progress(), c.want);
      const auto bar = p->subviews().at(0);
      driver.advance(0.1);
      // The presentation layer has the width on show in mid-animation; the view's own frame would
      // not reveal a width that is not finite on the way.
      const CGFloat shown = bar->layer()->presentationLayer()->bounds().size.width;
      EXPECT_TRUE(std::isfinite(shown)) << shown;
      // A value that is not a number keeps 0.4, so there is no movement to see in that case.
      if (animated && c.want != 0.4f) {
        EXPECT_GT(std::abs(shown - 200 * c.want), 1) << "still moving";
      }
      // Makes 0.4 seconds in all, by which time the animation must have ended and the shown width
      // must agree with the frame.
      driver.advance(0.3);
      p->layoutIfNeeded();
      EXPECT_NEAR(bar->layer()->presentationLayer()->bounds().size.width, 200 * c.want, 1e-4);
      EXPECT_NEAR(bar->frame().size.width, 200 * c.want, 1e-4);
      p->removeFromSuperview();
    }
  }
}

// An animated change moves the bar's end only: the bar has the track's
// height from the start, also before the view was first laid out.
TEST_F(ControlsTest, AnimatedProgressMovesOnlyTheEndOfTheBar) {
  auto p = std::make_shared<UIProgressView>();
  rootView->addSubview(p);
  p->setFrame(CGRectMake(20, 100, 300, 10));
  // Set before any layout pass, when the bar may not have been given its height yet.
  p->setProgress(0.5f, true);
  const auto bar = p->subviews().at(0);
  for (double t : {0.0, 0.1, 0.2}) {
    SCOPED_TRACE(t);
    // Here t is the time since the change: the first turn looks at the starting frame, and the
    // others each add 0.1.
    driver.advance(t == 0 ? 0 : 0.1);
    const auto shown = bar->layer()->presentationLayer();
    EXPECT_NEAR(shown->bounds().size.height, 10, 1e-9);
    EXPECT_NEAR(shown->frame().origin.x, 0, 1e-9);
    EXPECT_NEAR(shown->frame().origin.y, 0, 1e-9);
  }
  driver.advance(0.1);
  // After 0.3 seconds the bar has reached its end, 0.5 × 300 = 150.
  EXPECT_NEAR(bar->layer()->presentationLayer()->bounds().size.width, 150, 1e-9);
}

// The indicator turns a step each twelfth of a second while it animates,
// however often it was started and stopped before, and (by default) hides
// when stopped.
TEST_F(ControlsTest, ActivityIndicatorTurnsAtItsPaceAndHidesWhenStopped) {
  // Counts the redraws and still draws, so the indicator behaves as it would without the counter.
  struct Counting : UIActivityIndicatorView {
    int draws = 0;
    void drawRect(CGRect r) override {
      ++draws;
      UIActivityIndicatorView::drawRect(r);
    }
  };
  struct Case {
    const char* name;
    std::function<void(UIActivityIndicatorView&)> start;
    int steps;  // redraws in a second
    bool hidden;
  };
  const Case cases[] = {
      {"started", [](UIActivityIndicatorView& a) { a.startAnimating(); }, 12, false},
      {"started twice", [](UIActivityIndicatorView& a) { a.startAnimating(), a.startAnimating(); }, 12, false},
      {"started and stopped in a row",
       [](UIActivityIndicatorView& a) {
         // If a stop left its timer running, the six starts would add up and the indicator would
         // turn several times too fast.
         for (int i = 0; i < 5; ++i) a.startAnimating(), a.stopAnimating();
         a.startAnimating();
       },
       12, false},
      {"restarted half a step later",
       [this](UIActivityIndicatorView& a) {
         a.startAnimating();
         // Half a step apart, a timer left over from the first start would fall between the steps
         // of the second and double the count to about 24.
         driver.advance(1.0 / 24);
         a.stopAnimating(), a.startAnimating();
       },
       12, false},
      {"stopped", [](UIActivityIndicatorView& a) { a.startAnimating(), a.stopAnimating(); }, 0, true},
      {"stopped, kept showing",
       [](UIActivityIndicatorView& a) {
         a.setHidesWhenStopped(false);
         a.startAnimating(), a.stopAnimating();
       },
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = std::make_shared<Counting>();
    a->setCenter({100, 100});
    rootView->addSubview(a);
    c.start(*a);
    // Lets the first drawing happen before the counter is cleared, so that the count holds the
    // turning steps alone.
    UIScreen_update();
    a->draws = 0;
    // Sixty frames make one second, with a step due every fifth frame. Updating the screen in each
    // frame keeps two steps from being merged into one redraw.
    for (int frame = 0; frame < 60; ++frame) {
      driver.advance(1.0 / 60);
      UIScreen_update();
    }
    // One step either way is allowed, as a step may fall on the edge of the second.
    EXPECT_NEAR(a->draws, c.steps, 1);
    EXPECT_EQ(a->isHidden(), c.hidden);
    // Stopped before it is taken out, so that it does not go on ticking while the next case runs
    // on the same clock.
    a->stopAnimating();
    a->removeFromSuperview();
  }
}

}  // namespace
