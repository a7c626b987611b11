// Views turned by transforms written out exactly (no rounding in the
// cosines, so the diagonal is exactly zero) still take the touches they cover.
#include "platform/ui/UIView.h"
#include "platform/ui/testing/UITestFixture.h"

namespace {

class HitTestTurns : public UITest {};

TEST_F(HitTestTurns, ExactQuarterAndHalfTurnsTakeTheirTouches) {
  // A 100 x 40 view centred at (100, 100): turned a quarter it covers
  // x 80..120, y 50..150.
  struct Case {
    const char* what;
    CGAffineTransform t;
    CGPoint point;
    bool hit;
  } cases[] = {
      {"a quarter turn, inside the turned frame", CGAffineTransformMake(0, 1, -1, 0, 0, 0), {100, 60}, true},
      {"a quarter turn, outside it", CGAffineTransformMake(0, 1, -1, 0, 0, 0), {60, 100}, false},
      {"a quarter turn back, inside", CGAffineTransformMake(0, -1, 1, 0, 0, 0), {110, 140}, true},
      {"a quarter turn and a mirror, inside", CGAffineTransformMake(0, 1, 1, 0, 0, 0), {90, 145}, true},
      {"a half turn, inside", CGAffineTransformMake(-1, 0, 0, -1, 0, 0), {140, 110}, true},
  };
  auto v = std::make_shared<UIView>(CGRectMake(50, 80, 100, 40));
  rootView->addSubview(v);
  for (const auto& c : cases) {
    v->setTransform(c.t);
    EXPECT_EQ(window->hitTest(c.point, nullptr), c.hit ? v : rootView) << c.what;
  }
}

}  // namespace
