// The hue slider under a drag of a single move: the pan begins and ends on
// that move, and the hue and the thumb still follow the finger.
#include "app/screens/HVPalettePickerSlider.h"

#include "app/screens/tests/ScreenFixture.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIView+Masonry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A delegate that logs hues and a slider laid out 200 points wide are driven by injected touches;
// each case then compares the logged hue, the slider's own hue and the thumb's centre.
class HueLog : public HVPalettePickerSliderDelegate {
 public:
  void hueChanged(double hue) override { hues.push_back(hue); }
  std::vector<double> hues;
};

class HueSliderDrag : public ScreenTest {};

TEST_F(HueSliderDrag, OneMoveDragSetsTheHueWhereTheFingerWent) {
  auto log = std::make_shared<HueLog>();
  // No case expects a hue of 0.25, so a slider that ignored the drag would fail.
  auto slider = HVPalettePickerSlider::make(log, 0.25);
  rootView->addSubview(slider);
  mas_makeConstraints(slider, [&](MASConstraintMaker& make) {
    make.left().top().equalTo(rootView).offset(20);
    make.width().equalTo(200);
  });
  rootView->layoutIfNeeded();
  const CGFloat W = 200, r = 10;
  // The hue is x / W, at most 1: 150 gives 0.75, while 230 gives 1 and a thumb held at 200 - 10 =
  // 190.
  struct Case {
    const char* name;
    CGFloat from, to;
    double hue;
    CGFloat thumb;
  } cases[] = {
      {"rightwards", 50, 150, 150 / W, 150},
      {"leftwards", 150, 40, 40 / W, 40},
      {"past the right end", 100, W + 30, 1, W - r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one log, so the count below needs it emptied first.
    log->hues.clear();
    UIEventInjector finger;
    finger.begin({slider->convertPointToView({c.from, 20}, nullptr)});
    driver.advance(0.02);
    finger.move({slider->convertPointToView({c.to, 20}, nullptr)});
    finger.end();
    driver.runUntilIdle();
    rootView->layoutIfNeeded();
    // Stops here on an empty log, before hues[0] is read.
    ASSERT_EQ(log->hues.size(), 1u) << "the move is told once";
    EXPECT_NEAR(log->hues[0], c.hue, 1e-9);
    EXPECT_NEAR(slider->currentHue, c.hue, 1e-9);
    EXPECT_NEAR(slider->hueThumb->center().x, c.thumb, 1e-9);
    driver.advance(1);
  }
}

}  // namespace
